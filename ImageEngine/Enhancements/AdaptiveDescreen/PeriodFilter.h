// The filter of one band of rows for a known screen period: a separable
// kernel made of two boxes one period wide (zeros on the screen's frequency
// and its harmonics at every angle but the diagonal, where it is tiny), or
// for a screen of a single angle one box turned to it (TurnedBoxKernel),
// applied twice where the result is flat and sharpened by that second pass
// at edges (2 S - S S; with the two boxes, at strong edges, by a third pass
// too: 3 S - 3 S S + S S S), smoothed once more with two boxes two periods
// wide (WidePeriod) where E stays low over a period around (E counts half
// where the first smoothing leaves the ripple of a harmonic that the
// sampling folds, which the wide one nulls), wider still where E stays
// lower over a wider reach, and a per-pixel choice between that smoothing
// and the scanned pixel.
//
// The choice compares two measures of the pixel's surroundings, both on the
// luminance: E, how much the smoothed image still changes across one period
// (a real edge survives the smoothing, a screen does not), widened by half a
// period so that thin strokes are covered to their middle; and R, how far the
// scan departs from its smoothing on average (large in a screen, at an edge
// too). A low E / R is halftone and takes the smoothing, a high one keeps
// the scan; in between they are mixed. A low E alone is no edge: it takes
// the smoothing too. The same weight goes to all three colour channels, so
// text edges get no colour fringes.
#ifndef ADAPTIVE_DESCREEN_PERIOD_FILTER_H
#define ADAPTIVE_DESCREEN_PERIOD_FILTER_H

#include "ColumnWindow.h"
#include "FlagRing.h"
#include "KernelSmoothing.h"
#include "RowRing.h"
#include "TriangleSmoothing.h"
#include "TurnedBoxKernel.h"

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
    // Where an output row goes, by its row number.
    using RowTarget = std::function<unsigned char*(long row)>;

    // Writes rows [first, end) to output(row) for a screen of the given
    // period (pixels, SHORTEST_PERIOD … LONGEST_PERIOD) at a resolution. A
    // screen of a single angle (degrees, 0 … 90) is smoothed with a box turned
    // to it; NO_ANGLE, for several screens, smooths with two axis-aligned boxes.
    static constexpr double NO_ANGLE = -1.0;
    // Rows that follow the last ones written, of the same screen and shape,
    // continue where those left off (the same bytes, without measuring the
    // rows between them again).
    void Run(double period, double angle, unsigned dpi, std::size_t width, unsigned channels, long first, long end,
             const RowSource& input, const RowTarget& output);
    // The next Run starts afresh (another image, or other rows of it).
    void Forget();

    // The working memory held, in bytes.
    std::size_t Bytes() const;

private:
    // Sets the stages up for rows from `first` on.
    void Start(double period, double angle, unsigned dpi, std::size_t width, unsigned channels, long first);
    // Each stage's rows in order; a stage first advances the ones it reads.
    void SmoothRow(long row, const RowSource& input);
    void FlatRow(long row, const RowSource& input);
    void FlatBlocks(long block, long row, unsigned char* flat);
    void ChangeRow(long row, const RowSource& input);
    void MeasureRow(long row, const RowSource& input);
    void RatioRow(long row, ColumnWindow& departure_sum, bool start);
    void ScreenedRow(long row, const RowSource& input);
    void FarRow(long row, const RowSource& input);
    void WriteRow(long row, const RowSource& input, unsigned char* destination);
    void BlendSharpenedRow(long row, const signed char* steps, unsigned char* destination);
    int SecondRadius() const;
    void AdvanceTwice(long row, const RowSource& input);
    void AdvanceSmoothed(long row, const RowSource& input);
    void AdvanceFlat(long row, const RowSource& input);
    void AdvanceChange(long row, const RowSource& input);
    void AdvanceMeasured(long row, const RowSource& input);
    void AdvanceScreened(long row, const RowSource& input);
    void AdvanceFar(long row, const RowSource& input);
    // The rows [first, end), compiled for each instruction set.
    void WriteRowsPortable(long first, long end, const RowSource& input, const RowTarget& output);
    void WriteRowsAvx2(long first, long end, const RowSource& input, const RowTarget& output);
    void WriteRows(long first, long end, const RowSource& input, const RowTarget& output);

    // The screen and the rows the stages continue from.
    double m_period = 0.0, m_angle = 0.0;
    unsigned m_dpi = 0;
    long m_end = 0;
    bool m_continuable = false;
    // The band's shape and distances.
    std::size_t m_width = 0;
    unsigned m_channels = 1;
    long m_first = 0;
    long m_step = 1, m_block = 1, m_near = 0, m_core = 0, m_zone = 0;
    long m_ground = 1;     // period-wide flat blocks this near are ground beside a stroke
    long m_wide_reach = 1; // E stays low this far around where the wide smoothing is taken
    long m_wider_reach = 1; // E stays lower this far around where the wider one is
    int m_wide_change_shift = 0; // E counts 1 / 2^shift there: more where a folded harmonic ripples
    std::int32_t m_screened_least = 1; // cores near a pixel that make it screened
    long m_close = 0; // the screened areas are closed over this distance
    long m_lead = 1;  // E, E / R and the cores run this many rows ahead of the written row
    // The next row each stage computes.
    long m_next_smoothed = 0, m_next_twice = 0, m_next_luma = 0, m_next_flat = 0, m_next_change = 0;
    long m_next_measured = 0, m_next_screened = 0, m_next_far = 0;

    KernelSmoothing m_smoothing, m_wide;
    TriangleSmoothing m_wider;
    TurnedBoxKernel m_turned; // unset for screens of several angles or too fine for it
    std::vector<const unsigned char*> m_kernel_rows;
    // Rows by stage: the smoothing, the second smoothing, the first one's
    // luminance and the scan's departure from it; E before widening; E
    // widened and the screened cores; the scan's luminance and its flat
    // blocks.
    RowRing<unsigned char> m_smoothed, m_twice, m_smoothed_luma, m_departure;
    RowRing<unsigned char> m_change;
    RowRing<unsigned char> m_widest;
    FlagRing m_cores;
    // Whether a pixel is screened, and whether no screened pixel lies within
    // `close` of it (the closing's two halves).
    FlagRing m_screened, m_far;
    RowRing<unsigned char> m_scan_luma;
    FlagRing m_flat_small, m_flat;
    FlagRing* m_flat_cores = nullptr; // m_flat, or m_flat_small where blocks are 3 x 3
    // Column sums over the vertical windows, moved one row at a time.
    ColumnWindow m_departure_sum, m_written_departure_sum, m_flat_count, m_near_count, m_core_count, m_ground_count,
        m_grown_count, m_far_count;
    // One row's scratch.
    std::vector<std::int32_t> m_box;
    std::vector<std::uint32_t> m_box_running;
    std::vector<std::uint16_t> m_box_padded, m_luma_sums;
    std::vector<unsigned char> m_padded, m_column_max, m_column_low, m_column_high;
    std::vector<unsigned char> m_thrice, m_wide_smoothed, m_near_flat, m_flat_near_core, m_ground_close;
    std::vector<unsigned char> m_keep, m_ground_flags, m_flat_steps, m_unscreened;
    std::vector<unsigned char> m_flags; // a row of flags before it goes into its ring
    std::vector<unsigned char> m_luma, m_any, m_wide_max, m_wide_steps, m_sharp;
    std::vector<unsigned char> m_wider_max, m_wider_steps, m_wider_smoothed, m_wide_needed;
    std::vector<signed char> m_steps;
    std::vector<float> m_weight;
    std::vector<float> m_ratio; // E / R of the row measured or written
};

// The two-box kernel of a period as 2K + 1 integer taps summing to 256.
std::vector<std::int32_t> PeriodKernel(double period);
// The period whose kernel smooths the flat areas of a screen: two periods,
// or, where the sampling folds a harmonic of a single-angle screen below the
// first zero of that kernel, the folded harmonic's period along an axis, up
// to four periods.
double WidePeriod(double period, double angle);

// The distances, in pixels, that the filter works with for a period and a
// resolution.
struct FilterGeometry
{
    long radius; // K, of the kernel
    long step;   // d: E's step, R's box, half a period
    long block;  // half the side of a flat block
    long near;   // unscreened ground counts this far
    long ground; // period-wide flat blocks this near are ground beside a stroke
    long core;   // screened cores lie this far from flat ground
    long close;  // the screened areas are closed over this distance
    // How many rows ahead of a written row E, E / R and the cores are measured.
    long Lead() const;
    // How many rows above or below a written row the filter reads.
    long Reach() const;
    // How many rows of the smoothed image lie above and below the written
    // rows; the wide smoothing of flat areas reads no further.
    long SmoothedMargin() const;
};
FilterGeometry GeometryOf(double period, unsigned dpi);
}

#endif
