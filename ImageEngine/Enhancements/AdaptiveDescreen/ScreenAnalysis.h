// Screen analysis: the ruling and angles of a halftone screen, measured from
// the power spectra of square patches of the luminance.
//
// Patches lie on a fixed grid of ANALYSIS_TILE x ANALYSIS_TILE pixels counted
// from the image's top-left corner. A screen shows as sharp peaks at one
// radius (its frequency) in pairs 90 degrees apart (its square lattice); the
// several screens of a colour page share the radius at different angles.
// Photos, text and noise spread their power over a ring instead, so the
// confidence is how far the peaks stand above the median of their ring.
// Standard headers only.
#ifndef ADAPTIVE_DESCREEN_SCREEN_ANALYSIS_H
#define ADAPTIVE_DESCREEN_SCREEN_ANALYSIS_H

#include <cstddef>
#include <vector>

namespace adaptive
{
class PatchFft;

const unsigned ANALYSIS_TILE = 128;
// Power spectrum of a patch: rows v = 0 … TILE - 1 (v ≥ TILE / 2 stand for
// v - TILE), columns u = 0 … TILE / 2; the other half mirrors it.
const std::size_t SPECTRUM_COLUMNS = ANALYSIS_TILE / 2 + 1;
const std::size_t SPECTRUM_SIZE = SPECTRUM_COLUMNS * ANALYSIS_TILE;

// Screen periods the analysis looks for, in pixels: finer screens are not
// resolved (a diagonal one down to 1.5 pixels per cell), coarser ones leave
// too few cells in a patch.
const double SHORTEST_PERIOD = 1.45;
const double LONGEST_PERIOD = 32.0;
// Screens from this period on are measured on the luminance halved (2 x 2
// means), in patches twice as wide: a coarse screen leaves too few cells in
// a patch, and the several screens of a colour page crowd one ring.
const double COARSE_FROM = 6.0;

struct ScreenEstimate
{
    bool screened = false;
    double period = 0.0;       // pixels per screen cell
    double confidence = 0.0;   // 0 … 1; screened needs at least SCREEN_CONFIDENCE (see below)
    std::vector<double> angles; // degrees in [0, 90), ascending
};
const double SCREEN_CONFIDENCE = 0.35;
// What the coarse spectrum needs for a screen of at least 2 x COARSE_FROM:
// this confidence, or a ruling whose harmonics account for this many peaks
// of lattices, however low they stand. A coarse screen spreads its power
// over many harmonics; a picture pairs no peaks 90 degrees apart at them.
const double FEW_CELLS_SCREEN_CONFIDENCE = 0.25;
const int FEW_CELLS_SCREEN_PEAKS = 12;

// Summed power spectra of patches, of the luminance or (scale 2) of the
// luminance halved; periods are reported in image pixels either way.
class ScreenSpectrum
{
public:
    explicit ScreenSpectrum(unsigned scale = 1);

    // Adds the patch whose top-left luminance sample is at luma, rows
    // luma_stride samples apart, ANALYSIS_TILE x ANALYSIS_TILE samples,
    // transformed with the caller's fft of that size.
    void AddPatch(PatchFft& fft, const float* luma, std::size_t luma_stride);
    void Add(const ScreenSpectrum& other); // of the same scale
    void Clear();
    unsigned Patches() const { return m_patches; }

    ScreenEstimate Estimate() const;

private:
    std::vector<double> m_power;
    unsigned m_scale;
    unsigned m_patches = 0;
};

// The screen of an area from its fine and its coarse (scale 2) estimate.
ScreenEstimate Combine(const ScreenEstimate& fine, const ScreenEstimate& coarse);
// Whether the fine estimate may have missed a coarse screen (it found none)
// or seen it less sharply (a period from about COARSE_FROM), so that the
// coarse spectrum is worth measuring.
bool NeedsCoarse(const ScreenEstimate& fine);
// 2 x 2 means of rows x width luminance samples (rows luma_stride apart)
// into (rows / 2) x (width / 2) samples, rows width / 2 apart.
void HalveLuma(const float* luma, std::size_t luma_stride, std::size_t width, std::size_t rows, float* halved);

// The luminance used for analysis and classification: grey as it is, RGB as
// (R + 2G + B) / 4.
void LumaRow(const unsigned char* pixels, std::size_t width, unsigned channels, float* luma);

// A whole image (8-bit grey or interleaved RGB): every patch of the grid,
// and where NeedsCoarse, every patch of twice the size on the grid of bands
// of 2 x ANALYSIS_TILE rows.
ScreenEstimate AnalyseImage(const unsigned char* pixels, std::size_t width, std::size_t height, std::size_t stride,
                            unsigned channels);

// Lines per inch of a period at a resolution.
inline double RulingOf(double period, double dpi)
{
    return period > 0.0 ? dpi / period : 0.0;
}
}

#endif
