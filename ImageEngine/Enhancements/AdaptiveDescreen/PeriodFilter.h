// The filter of one band of rows for a known screen period: a separable
// kernel made of two boxes one period wide (zeros on the screen's frequency
// and its harmonics at every angle but the diagonal, where it is tiny),
// applied twice where the result is flat, and a per-pixel choice between
// that smoothing and the scanned pixel.
//
// The choice compares two measures of the pixel's surroundings, both on the
// luminance: E, how much the smoothed image still changes across one period
// (a real edge survives the smoothing, a screen does not), widened by half a
// period so that thin strokes are covered to their middle; and R, how far the
// scan departs from its smoothing on average (large in a screen, at an edge
// too). A low E / R is halftone and takes the smoothing, a high one keeps
// the scan; in between they are mixed. The same weight goes to all three
// colour channels, so text edges get no colour fringes.
#ifndef ADAPTIVE_DESCREEN_PERIOD_FILTER_H
#define ADAPTIVE_DESCREEN_PERIOD_FILTER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace adaptive
{
// The filter reaches this many rows beyond the rows it writes, at most.
const unsigned FILTER_REACH = 127;

class PeriodFilter
{
public:
    // Input row of the image by its row number, already clamped to the rows
    // that exist; unpadded, width x channels bytes.
    using RowSource = std::function<const unsigned char*(long row)>;

    // Writes rows [first, end) to output(row) for a screen of the given
    // period (pixels, SHORTEST_PERIOD … LONGEST_PERIOD) at a resolution.
    void Run(double period, unsigned dpi, std::size_t width, unsigned channels, long first, long end, const RowSource& input,
             const std::function<unsigned char*(long row)>& output);

private:
    void FlatBlocks(long block, long count, std::size_t w, unsigned char* flat);
    void BoxCounts(const unsigned char* mask, std::size_t width, long r, long out_rows, std::int32_t* counts);
    void Smooth(std::size_t width, unsigned channels, long row, const RowSource& input, unsigned char* smoothed,
                std::int32_t* smoothed_luma);

    std::vector<std::int32_t> m_weights; // 2K + 1 taps summing to 256
    int m_radius = 0;
    std::vector<std::uint16_t> m_vertical; // one row, padded by K pixels each side
    std::vector<std::uint32_t> m_sums;
    std::vector<unsigned char> m_smoothed; // rows of the band and its margin
    std::vector<std::int32_t> m_smoothed_luma;
    std::vector<std::int32_t> m_departure;  // |Y - smoothed Y|
    std::vector<std::int32_t> m_change;     // E before widening
    std::vector<std::int32_t> m_column_sum; // vertical sums of one output row
    std::vector<std::int32_t> m_column_max;
    std::vector<std::int32_t> m_column_count;
    std::vector<std::int32_t> m_widest;
    std::vector<float> m_sample_weight;
    std::vector<std::int32_t> m_widest_rows; // E widened, the measured rows
    std::vector<unsigned char> m_smoothed2; // smoothed twice, one row
    std::vector<unsigned char> m_blend;
    std::vector<std::int32_t> m_luma2;
    std::vector<std::int32_t> m_box;       // R of one row, as sums over boxes
    std::vector<float> m_ratio;            // E / R
    std::vector<unsigned char> m_flat;       // flat period-sized blocks of the scan
    std::vector<unsigned char> m_flat_small; // flat 3 x 3 blocks
    std::vector<std::int32_t> m_scan_luma;   // the scan's luminance for the flat blocks
    long m_luma_margin = 0;
    std::vector<unsigned char> m_core;     // screened cores
    std::vector<std::int32_t> m_counts;
    std::vector<std::int32_t> m_flat_near; // flat blocks near each output pixel
    std::vector<std::int32_t> m_screened;  // screened cores near each output pixel
};

// The two-box kernel of a period as 2K + 1 integer taps summing to 256.
std::vector<std::int32_t> PeriodKernel(double period);

// The distances, in pixels, that the filter works with for a period and a
// resolution.
struct FilterGeometry
{
    long radius; // K, of the kernel
    long step;   // d: E's step, R's box, half a period
    long block;  // half the side of a flat block
    long near;   // unscreened ground counts this far
    long core;   // screened cores lie this far from flat ground
    // How many rows above or below a written row the filter reads.
    long Reach() const;
};
FilterGeometry GeometryOf(double period, unsigned dpi);
}

#endif
