/*
 * Decides for each device pixel whether it gets ink by comparing the wanted coverage with a
 * threshold table of one screen cell, filled once and only read afterwards.
 */
#include "HalftoneScreen.h"

#include <cmath>

namespace demo
{
namespace
{
const double PI = 3.14159265358979323846;
}

HalftoneScreen::HalftoneScreen(double cell, double angle)
    : m_cos(std::cos(angle * PI / 180.0) / cell), m_sin(std::sin(angle * PI / 180.0) / cell),
      m_thresholds(TABLE_SIZE * TABLE_SIZE)
{
    // The cosine spot: ink starts at the cell centre (phase 0) and spreads
    // outwards; a tiny ordering term breaks ties between equal thresholds.
    for (int j = 0; j < TABLE_SIZE; ++j)
        for (int i = 0; i < TABLE_SIZE; ++i)
        {
            const double u = 2.0 * PI * i / TABLE_SIZE;
            const double v = 2.0 * PI * j / TABLE_SIZE;
            // Before the tie term, the threshold is 0 at the centre, 0.5 at (128, 0) and 1 at
            // (128, 128), the point furthest from any centre.
            const double spot = (std::cos(u) + std::cos(v)) / 2.0;
            m_thresholds[static_cast<std::size_t>(j) * TABLE_SIZE + i] =
                static_cast<float>((1.0 - spot) / 2.0 + 1e-6 * std::cos(u));
        }
}

bool HalftoneScreen::Inked(int x, int y, float coverage) const
{
    if (coverage <= 0.0f)
        return false;
    if (coverage >= 1.0f)
        return true;
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double u = px * m_cos + py * m_sin;
    const double v = py * m_cos - px * m_sin;
    // For a tiny negative u the fraction can round to exactly 1.0, giving index 256; the mask
    // wraps it to 0.
    const int i = static_cast<int>((u - std::floor(u)) * TABLE_SIZE) & (TABLE_SIZE - 1);
    const int j = static_cast<int>((v - std::floor(v)) * TABLE_SIZE) & (TABLE_SIZE - 1);
    return m_thresholds[static_cast<std::size_t>(j) * TABLE_SIZE + i] < coverage;
}
}
