// The solid (unscreened) parts of a printed page at device resolution: text,
// rules and shapes, each device pixel holding the ink drawn there last.
// Coordinates are in page pixels; one page pixel spans `scale` device pixels.
#ifndef HOST_DEMO_SOLID_ARTWORK_H
#define HOST_DEMO_SOLID_ARTWORK_H

#include <cstdint>
#include <string>
#include <vector>

namespace demo
{
enum SolidInk : std::uint8_t
{
    NO_SOLID = 0,
    SOLID_BLACK,
    SOLID_RED,
    SOLID_BLUE,
    BARE_PAPER // knocked out of everything below it
};

class SolidArtwork
{
public:
    SolidArtwork(int page_width, int page_height, int scale);

    void FillRectangle(double x0, double y0, double x1, double y1, SolidInk ink);
    void FillDisk(double centre_x, double centre_y, double radius, SolidInk ink);
    void DrawLine(double x0, double y0, double x1, double y1, double width, SolidInk ink);
    // Capitals and digits of the block font, each font cell `cell` page pixels wide.
    void DrawText(double x, double y, double cell, const std::string& text, SolidInk ink);

    SolidInk At(int device_x, int device_y) const
    {
        return static_cast<SolidInk>(m_inks[static_cast<std::size_t>(device_y) * m_width + device_x]);
    }
    int Scale() const { return m_scale; }

private:
    // The device pixels whose centres lie in the page-pixel box, clipped.
    struct DeviceBox
    {
        int x0, y0, x1, y1;
    };
    DeviceBox Cover(double x0, double y0, double x1, double y1) const;
    double PageX(int device_x) const { return (device_x + 0.5) / m_scale; }
    double PageY(int device_y) const { return (device_y + 0.5) / m_scale; }
    void Set(int device_x, int device_y, SolidInk ink)
    {
        m_inks[static_cast<std::size_t>(device_y) * m_width + device_x] = ink;
    }

    int m_width;
    int m_height;
    int m_scale;
    std::vector<std::uint8_t> m_inks;
};
}

#endif
