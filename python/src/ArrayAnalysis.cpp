/*
 * Checks the resolution and the array under the interpreter lock, then packs the rows, measures
 * the screen and words the description with the lock released.
 */
#include "ArrayAnalysis.h"

#include "ArrayImage.h"
#include "BorrowedBitmap.h"
#include "ScreenDescription.h"

namespace pydescreen
{
ScreenAnalysis AnalyzeArray(const py::array& image, long long dpi)
{
    const std::uint32_t resolution = CheckedDpi(dpi);
    const ImageGeometry geometry = GeometryOf(image, "the image");
    PackedRows rows(image, geometry);
    adaptive::ScreenEstimate estimate;
    ScreenAnalysis analysis;
    {
        py::gil_scoped_release unlocked;
        rows.Fill();
        // The analysis only reads the pixels.
        BorrowedBitmap page(const_cast<unsigned char*>(rows.Data()), geometry, resolution);
        estimate = descreen::AnalysePage(page.Record());
        analysis.description = descreen::DescribeScreen(estimate, resolution);
    }
    analysis.screened = estimate.screened;
    analysis.confidence = estimate.confidence;
    // Without a screen, lpi and period stay empty and angles has no entries, while confidence is
    // handed over either way.
    if (estimate.screened)
    {
        analysis.lpi = adaptive::RulingOf(estimate.period, resolution);
        analysis.period = estimate.period;
        analysis.angles = estimate.angles;
    }
    return analysis;
}
}
