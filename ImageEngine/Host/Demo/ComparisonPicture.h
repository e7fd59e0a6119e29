// A before-and-after picture: the two images side by side under their
// labels, then enlarged details of both, each pair side by side.
#ifndef HOST_DEMO_COMPARISON_PICTURE_H
#define HOST_DEMO_COMPARISON_PICTURE_H

#include "DemoPage.h"
#include "ImageFile.h"

#include <string>
#include <vector>

namespace demo
{
const int DETAIL_ZOOM = 4;

// before and after must have the same size and be grey or RGB; the details
// are clipped to the image. The result is RGB at the images' resolution.
// Throws ImageFileError otherwise.
struct ComparisonLabels
{
    std::string before = "SCREENED";
    std::string after = "DESCREENED";
};

imagefiles::BitmapPtr ComparisonPicture(const BitmapData& before, const BitmapData& after,
                                        const std::vector<Region>& details,
                                        const ComparisonLabels& labels = ComparisonLabels());
}

#endif
