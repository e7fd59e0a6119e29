/*
 * Builds one RGB picture that sets two equally sized images next to each other, with enlarged
 * cut-outs of both stacked below. The layout is worked out twice from the same constants, once to
 * size the bitmap and again as a running top position while drawing, so the two sums must stay in
 * step. Image and label pixels alike go through one clipped write, so a label too long for the
 * picture is cut off at its edge.
 */
#include "ComparisonPicture.h"

#include "BitmapAllocation.h"
#include "GlyphFont.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace demo
{
namespace
{
const int MARGIN = 16;
const int LABEL_CELL = 3;
// Seven glyph rows of 3 pixels and a gap of 8 below them: 29 pixels.
const int LABEL_HEIGHT = GLYPH_ROWS * LABEL_CELL + MARGIN / 2;
const unsigned char BACKGROUND = 255;

class Canvas
{
public:
    explicit Canvas(BitmapData& bitmap) : m_bitmap(bitmap) {}

    // Writes three bytes, so the canvas bitmap has to be RGB; a position outside it is dropped
    // without an error.
    void Put(int x, int y, const unsigned char* rgb)
    {
        if (x < 0 || y < 0 || x >= static_cast<int>(m_bitmap.width) || y >= static_cast<int>(m_bitmap.height))
            return;
        std::memcpy(m_bitmap.pixels + static_cast<std::size_t>(y) * m_bitmap.stride + 3 * static_cast<std::size_t>(x),
                    rgb, 3);
    }

    // The part (x, y, width, height) of source, each pixel drawn zoom x zoom.
    void Draw(const BitmapData& source, const Region& part, int left, int top, int zoom)
    {
        for (std::uint32_t y = 0; y < part.height; ++y)
            for (std::uint32_t x = 0; x < part.width; ++x)
            {
                const unsigned char* pixel = source.pixels + static_cast<std::size_t>(part.y + y) * source.stride;
                unsigned char rgb[3];
                // A grey source has one byte per pixel, copied into all three channels so that it
                // stays neutral in the RGB picture.
                if (source.pixel_format == FORMAT_RGB)
                    std::memcpy(rgb, pixel + 3 * static_cast<std::size_t>(part.x + x), 3);
                else
                    rgb[0] = rgb[1] = rgb[2] = pixel[part.x + x];
                for (int dy = 0; dy < zoom; ++dy)
                    for (int dx = 0; dx < zoom; ++dx)
                        Put(left + static_cast<int>(x) * zoom + dx, top + static_cast<int>(y) * zoom + dy, rgb);
            }
    }

    // Character i starts i * 18 pixels to the right (6 cells of 3 pixels); a cell that is not
    // inked leaves the background as it is.
    void Label(int left, int top, const std::string& text)
    {
        const unsigned char ink[3] = {0, 0, 0};
        for (std::size_t i = 0; i < text.size(); ++i)
            for (int row = 0; row < GLYPH_ROWS; ++row)
                for (int column = 0; column < GLYPH_COLUMNS; ++column)
                    if (GlyphCellInked(text[i], column, row))
                        for (int dy = 0; dy < LABEL_CELL; ++dy)
                            for (int dx = 0; dx < LABEL_CELL; ++dx)
                                Put(left + (static_cast<int>(i) * GLYPH_ADVANCE + column) * LABEL_CELL + dx,
                                    top + row * LABEL_CELL + dy, ink);
    }

private:
    BitmapData& m_bitmap;
};

Region Clip(const Region& detail, const BitmapData& image)
{
    // Clamping the corner first keeps the unsigned subtractions below from wrapping: in an image
    // 200 wide, x 150 with width 120 becomes width 50, and x 300 becomes x 200 with width 0.
    const std::uint32_t x = std::min(detail.x, image.width);
    const std::uint32_t y = std::min(detail.y, image.height);
    return {x, y, std::min(detail.width, image.width - x), std::min(detail.height, image.height - y)};
}
}

imagefiles::BitmapPtr ComparisonPicture(const BitmapData& before, const BitmapData& after,
                                        const std::vector<Region>& details, const ComparisonLabels& labels)
{
    // One set of clipped parts and one width serve both images, so they have to agree before
    // anything is laid out.
    if (before.width != after.width || before.height != after.height || before.pixel_format != after.pixel_format)
        throw imagefiles::ImageFileError("the two images differ in size or format");
    if (before.pixel_format != FORMAT_RGB && before.pixel_format != FORMAT_GRAY)
        throw imagefiles::ImageFileError("only grey and RGB images can be compared");

    std::vector<Region> parts;
    int details_height = 0;
    int details_width = 0;
    for (const Region& detail : details)
    {
        parts.push_back(Clip(detail, before));
        // Must match how far top moves per detail when drawing: a detail of 90 rows takes 29 + 360
        // + 16 = 405 pixels.
        details_height += LABEL_HEIGHT + static_cast<int>(parts.back().height) * DETAIL_ZOOM + MARGIN;
        details_width = std::max(details_width, 2 * static_cast<int>(parts.back().width) * DETAIL_ZOOM + MARGIN);
    }
    const int width = static_cast<int>(before.width);
    const int height = static_cast<int>(before.height);
    // Two images 960 wide need 2 * 16 + 2 * 960 + 16 = 1968 pixels, unless a pair of details is
    // wider.
    const int picture_width = 2 * MARGIN + std::max(2 * width + MARGIN, details_width);
    const int picture_height = MARGIN + LABEL_HEIGHT + height + MARGIN + details_height;

    imagefiles::BitmapPtr picture = imagefiles::AllocateBitmap(static_cast<std::uint32_t>(picture_width),
                                                               static_cast<std::uint32_t>(picture_height),
                                                               FORMAT_RGB, before.resolution);
    std::memset(picture->pixels, BACKGROUND, static_cast<std::size_t>(picture->height) * picture->stride);
    Canvas canvas(*picture);
    const Region whole = {0, 0, before.width, before.height};
    canvas.Label(MARGIN, MARGIN, labels.before);
    canvas.Label(2 * MARGIN + width, MARGIN, labels.after);
    canvas.Draw(before, whole, MARGIN, MARGIN + LABEL_HEIGHT, 1);
    canvas.Draw(after, whole, 2 * MARGIN + width, MARGIN + LABEL_HEIGHT, 1);

    int top = MARGIN + LABEL_HEIGHT + height + MARGIN;
    for (const Region& part : parts)
    {
        const int zoomed_width = static_cast<int>(part.width) * DETAIL_ZOOM;
        canvas.Label(MARGIN, top, std::to_string(DETAIL_ZOOM) + "X DETAIL");
        top += LABEL_HEIGHT;
        canvas.Draw(before, part, MARGIN, top, DETAIL_ZOOM);
        canvas.Draw(after, part, 2 * MARGIN + zoomed_width, top, DETAIL_ZOOM);
        top += static_cast<int>(part.height) * DETAIL_ZOOM + MARGIN;
    }
    return picture;
}
}
