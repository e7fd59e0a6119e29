/*
 * Rasterises shapes given in page pixels onto a grid of ink values, without blending: a device
 * pixel belongs to a shape or not, judged by its centre. Each shape first gets a clipped device
 * box, then sets the pixels in it that pass its test; text is built from filled rectangles.
 */
#include "SolidArtwork.h"

#include "GlyphFont.h"

#include <algorithm>
#include <cmath>

namespace demo
{
SolidArtwork::SolidArtwork(int page_width, int page_height, int scale)
    : m_width(page_width * scale), m_height(page_height * scale), m_scale(scale),
      m_inks(static_cast<std::size_t>(m_width) * m_height, NO_SOLID)
{
}

SolidArtwork::DeviceBox SolidArtwork::Cover(double x0, double y0, double x1, double y1) const
{
    // The first device pixel whose centre is at or past the edge. At scale 4, a box from 1.0 to
    // 2.0 covers pixels 4 to 7 and one starting at 2.0 goes on at 8, so neighbours leave no gap
    // and share no pixel. A box outside the page comes out empty.
    auto first = [this](double page) { return static_cast<int>(std::ceil(page * m_scale - 0.5)); };
    return {std::max(0, first(x0)), std::max(0, first(y0)), std::min(m_width, first(x1)),
            std::min(m_height, first(y1))};
}

void SolidArtwork::FillRectangle(double x0, double y0, double x1, double y1, SolidInk ink)
{
    const DeviceBox box = Cover(x0, y0, x1, y1);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            Set(x, y, ink);
}

void SolidArtwork::FillDisk(double centre_x, double centre_y, double radius, SolidInk ink)
{
    const DeviceBox box = Cover(centre_x - radius, centre_y - radius, centre_x + radius, centre_y + radius);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
        {
            const double dx = PageX(x) - centre_x;
            const double dy = PageY(y) - centre_y;
            if (dx * dx + dy * dy <= radius * radius)
                Set(x, y, ink);
        }
}

void SolidArtwork::DrawLine(double x0, double y0, double x1, double y1, double width, SolidInk ink)
{
    const double half = width / 2.0;
    const DeviceBox box =
        Cover(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half);
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length_squared = dx * dx + dy * dy;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
        {
            const double px = PageX(x) - x0;
            const double py = PageY(y) - y0;
            // The nearest point of the segment, as a fraction of its length; clamping it gives
            // round ends that reach half the width beyond both points. A line of no length becomes
            // a disk.
            const double t = length_squared > 0.0 ? std::clamp((px * dx + py * dy) / length_squared, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx;
            const double ey = py - t * dy;
            if (ex * ex + ey * ey <= half * half)
                Set(x, y, ink);
        }
}

void SolidArtwork::DrawText(double x, double y, double cell, const std::string& text, SolidInk ink)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const double left = x + static_cast<double>(i) * GLYPH_ADVANCE * cell;
        // Cells may be fractional: neighbours compute their common edge the same way, so no seam
        // appears between them.
        for (int row = 0; row < GLYPH_ROWS; ++row)
            for (int column = 0; column < GLYPH_COLUMNS; ++column)
                if (GlyphCellInked(text[i], column, row))
                    FillRectangle(left + column * cell, y + row * cell, left + (column + 1) * cell,
                                  y + (row + 1) * cell, ink);
    }
}
}
