// An amplitude-modulated clustered-dot screen: round dots that grow with the
// coverage, meet in a checkerboard at 50 % and become round holes beyond.
#ifndef HOST_DEMO_HALFTONE_SCREEN_H
#define HOST_DEMO_HALFTONE_SCREEN_H

#include <vector>

namespace demo
{
class HalftoneScreen
{
public:
    // cell: the screen period in device pixels; angle in degrees.
    HalftoneScreen(double cell, double angle);

    // Whether ink goes on device pixel (x, y) for a coverage from 0 to 1.
    bool Inked(int x, int y, float coverage) const;

private:
    static const int TABLE_SIZE = 256;

    double m_cos;
    double m_sin;
    // Threshold by position inside the cell: the coverage at which ink arrives.
    std::vector<float> m_thresholds;
};
}

#endif
