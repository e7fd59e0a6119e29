#include "PeriodFilter.h"

#include "InstructionSet.h"
#include "RowSweeps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace adaptive
{
namespace
{
const int KERNEL_TOTAL = 256;
// E up to FLAT_CHANGE_LOW is flat: smoothed twice, with no edge to keep;
// from FLAT_CHANGE_HIGH on it is sharpened by the second smoothing (2 S - S S).
// In between the two mix in steps of 1 / 2^BLEND_SHIFT, which integers hold
// exactly.
const int FLAT_CHANGE_LOW = 16;
const int FLAT_CHANGE_HIGH = 32;
const int BLEND_SHIFT = 4;
static_assert(FLAT_CHANGE_HIGH - FLAT_CHANGE_LOW == 1 << BLEND_SHIFT, "blend steps of 1 / 2^BLEND_SHIFT");
// From FLAT_CHANGE_HIGH on, the two boxes' sharpening goes further, in the
// same steps, up to 3 S - 3 S S + S S S at SHARPEST_CHANGE: the edges of
// type and shapes screened on a tint stay steeper, and the smoothing's zeros
// stay where they were. The turned box passes more of the lower frequencies
// by itself; its residue tripled would show in photos.
const int SHARPEST_CHANGE = FLAT_CHANGE_HIGH + (1 << BLEND_SHIFT);
// Flat over a period around: smoothed wide too, fully where E stays up to
// WIDE_CHANGE_FULL, not from WIDE_CHANGE_NONE on, in steps of 1 / 2^WIDE_SHIFT.
const int WIDE_CHANGE_FULL = FLAT_CHANGE_LOW / 2;
const int WIDE_CHANGE_NONE = FLAT_CHANGE_LOW;
const int WIDE_SHIFT = 3;
static_assert(WIDE_CHANGE_NONE - WIDE_CHANGE_FULL == 1 << WIDE_SHIFT, "wide steps of 1 / 2^WIDE_SHIFT");
// Flat further around still, over WIDER_REACH times its width: smoothed
// wider too, by two boxes of an odd width near WIDER_FACTOR times the wide
// period (TriangleSmoothing), which take the last of the screen's moires and
// the scanner's noise out of flat tints; fully where E stays up to
// WIDER_CHANGE_FULL, not from WIDER_CHANGE_NONE on.
const double WIDER_FACTOR = 2.0;
const double WIDER_REACH = 0.5;
const int WIDER_CHANGE_FULL = 3;
const int WIDER_CHANGE_NONE = 11;
static_assert(WIDER_CHANGE_NONE - WIDER_CHANGE_FULL == 1 << WIDE_SHIFT, "wider steps of 1 / 2^WIDE_SHIFT");
// Where the sampling folds a harmonic of the screen below the first
// smoothing's zeros, that smoothing leaves its ripple in flat areas and E
// carries it; the wide smoothing, which nulls it, then counts E halved.
const int FOLDED_RIPPLE_SHIFT = 1;
// E / R below LOW_RATIO is halftone, above HIGH_RATIO an edge to keep.
const float LOW_RATIO = 0.5f;
const float HIGH_RATIO = 1.0f;
// Only pixels within NEAR_BASE + NEAR_SCALE / dpi pixels of unscreened flat
// paper or ink can be kept: text and rules lie on such ground, photo edges
// do not. Text is finer in pixels at low resolutions, so the reach grows there.
const long NEAR_BASE = 4;
const double NEAR_SCALE = 600.0;
// Flat blocks a period wide count as the ground beside a stroke within a
// period of it, and at low resolutions within GROUND_SCALE / dpi pixels: type
// is finer in pixels there, and its letters leave no such block within a
// period of most of their strokes.
const double GROUND_SCALE = 900.0;
// Screened cores lie at least this many periods from flat ground, and their
// E / R stays below CORE_RATIO: a bold word on a solid has no flat ground
// inside it either, but its strokes survive the smoothing.
const double CORE_PERIODS = 2.0;
const float CORE_RATIO = 2.0f;
// The screened areas are closed over this many periods (as far as the
// filter's reach allows): the tint between and around type knocked out of
// it lies within the reach of the type's paper and holds no cores, yet has
// screened areas on all sides. A closing does not grow an area's outline,
// so type on paper beside a screen stays as it was.
const double CLOSE_PERIODS = 4.0;
// A block of the scan whose luminance spreads over no more than this is
// flat: paper or solid ink with scanner noise only.
const std::int32_t FLAT_RANGE = 10;
// The same where the period-wide blocks are 3 x 3, a period under four
// pixels. The same noise spreads such a block less (about 3 standard
// deviations, against 4 and 4.5 in 5 x 5 and 7 x 7 blocks), and a fine screen
// that the scanner's optics have nearly erased spreads it little more: with
// FLAT_RANGE its photos and tints count as flat ground and keep the screen.
const std::int32_t FINE_FLAT_RANGE = 8;
// Departures of the order of the scanner's noise do not count as a screen.
const float NOISE_DEPARTURE = 2.0f;
// Beside the ground of paper or ink, a scan that departs from its smoothing
// by more than this on average is type, however flat the smoothing is there:
// small type at low resolutions smooths flat, while a screen that the optics
// have nearly erased departs by little more than the noise.
const std::int32_t STROKE_DEPARTURE = 24;
// The wide smoothing is two periods wide, and at most this many where it is
// as wide as the period of a harmonic that the sampling folds below it.
const double WIDE_PERIODS = 2.0;
const double WIDEST_PERIODS = 4.0;
// The screen's harmonics up to this order fold into the moire of a fine screen.
const int FOLDED_ORDER = 2;

// The distribution function of two boxes of width p convolved: a triangle on [-p, p].
double TriangleBelow(double x, double p)
{
    if (x <= -p)
        return 0.0;
    if (x >= p)
        return 1.0;
    if (x <= 0.0)
        return (x + p) * (x + p) / (2.0 * p * p);
    return 1.0 - (p - x) * (p - x) / (2.0 * p * p);
}

// What each pixel takes, from E, E's largest value a period around
// (wide_max), E / R and its surroundings. steps: how far, in
// 1 / 2^BLEND_SHIFT, the second smoothing takes over from the first, from -1
// (sharpened) to 1; wide_steps: how far, in 1 / 2^WIDE_SHIFT, the wide
// smoothing then takes over; weight: how far the smoothing takes over from
// the scan. `flat_steps`, `keep` and `ground` are the callee's scratch rows;
// wide_max is shifted right by `wide_change_shift` before its thresholds;
// departure_sums are R's box sums, stroke_sums those of STROKE_DEPARTURE.
// The sweeps stay free of branches so that they vectorise: the flags enter
// the float sweep as factors of 0 or 1 and the clamps are selects, which
// leave the values as branches would.
void PixelWeights(std::size_t width, const unsigned char* widest, const unsigned char* wide_max,
                  int wide_change_shift, const float* ratio, const std::int32_t* departure_sums,
                  std::int32_t stroke_sums, const unsigned char* near_flat, const unsigned char* ground_close,
                  const unsigned char* unscreened,
                  signed char* __restrict steps, unsigned char* __restrict wide_steps,
                  unsigned char* __restrict flat_steps, unsigned char* __restrict keep,
                  unsigned char* __restrict ground, float* __restrict weight)
{
    const int blend_steps = FLAT_CHANGE_HIGH - FLAT_CHANGE_LOW;
    for (std::size_t x = 0; x < width; ++x)
    {
        // How flat the smoothed image is by E: all steps up to
        // FLAT_CHANGE_LOW, none from FLAT_CHANGE_HIGH on.
        const int change = std::min<int>(widest[x], FLAT_CHANGE_HIGH);
        const int flat = std::min(FLAT_CHANGE_HIGH - change, blend_steps);
        flat_steps[x] = static_cast<unsigned char>(flat);
        steps[x] = static_cast<signed char>(2 * flat - blend_steps);
        const int highest = std::min<int>(wide_max[x] >> wide_change_shift, WIDE_CHANGE_NONE);
        wide_steps[x] =
            static_cast<unsigned char>(std::min(WIDE_CHANGE_NONE - highest, WIDE_CHANGE_NONE - WIDE_CHANGE_FULL));
    }
    // Near flat ground, outside the screened areas, E / R decides; a stroke
    // narrower than half a period leaves E / R low, as a screen does, and the
    // ground a period wide beside it tells them apart. Away from flat ground
    // it decides too where the scan departs from its smoothing as type does
    // and the smoothing keeps an edge no screened core has: the gaps of
    // letters set tight or knocked out of a solid leave no flat block near.
    for (std::size_t x = 0; x < width; ++x)
    {
        const int stroke = (departure_sums[x] > stroke_sums ? 1 : 0) & (ratio[x] >= CORE_RATIO ? 1 : 0);
        keep[x] = static_cast<unsigned char>((near_flat[x] | stroke) & unscreened[x]);
        ground[x] = static_cast<unsigned char>(ground_close[x] & unscreened[x]);
    }
    for (std::size_t x = 0; x < width; ++x)
    {
        // The ratios lie a power of two apart: the division is exactly
        // the multiplication by its inverse.
        float mixed = (HIGH_RATIO - ratio[x]) * (1.0f / (HIGH_RATIO - LOW_RATIO));
        mixed = mixed < 1.0f ? mixed : 1.0f;
        mixed = mixed > 0.0f ? mixed : 0.0f;
        const float kept_flag = static_cast<float>(keep[x]);
        const float kept = (kept_flag * mixed + (1.0f - kept_flag)) * (1.0f - static_cast<float>(ground[x]));
        // Where the smoothed image is flat there is no edge to keep, however
        // small R is: a fine screen that the scanner's optics have nearly
        // erased leaves R at the noise. Type beside its ground keeps R large.
        // The steps are exact in floats.
        const float type = static_cast<float>(ground[x] & (departure_sums[x] > stroke_sums ? 1 : 0));
        const float flat = static_cast<float>(flat_steps[x]) * (1.0f / blend_steps) * (1.0f - type);
        weight[x] = 1.0f - (1.0f - kept) * (1.0f - flat);
    }
}

// How far, in 1 / 2^WIDE_SHIFT, the wider smoothing takes over, from E's
// largest value further around; and whether the wide one is still needed:
// where the wider one takes over fully, it leaves nothing of the wide one.
void WiderSteps(std::size_t width, const unsigned char* wider_max, const unsigned char* wide_steps,
                unsigned char* __restrict wider_steps, unsigned char* __restrict wide_needed)
{
    const int full = WIDER_CHANGE_NONE - WIDER_CHANGE_FULL;
    for (std::size_t x = 0; x < width; ++x)
    {
        const int highest = std::min<int>(wider_max[x], WIDER_CHANGE_NONE);
        const int steps = std::min(WIDER_CHANGE_NONE - highest, full);
        wider_steps[x] = static_cast<unsigned char>(steps);
        wide_needed[x] = static_cast<unsigned char>(wide_steps[x] & (steps != full ? 0xFF : 0));
    }
}

// smoothed + steps / 2^BLEND_SHIFT x (twice - smoothed), kept within the
// bytes and rounded: the sum is made non-negative before the shift, which
// then rounds as adding a half and truncating would.
void Blend(std::size_t samples, const unsigned char* smoothed, const unsigned char* twice, const signed char* steps,
           unsigned char* __restrict blend)
{
    const int highest = 255 << BLEND_SHIFT;
    for (std::size_t n = 0; n < samples; ++n)
    {
        const int sum = (smoothed[n] << BLEND_SHIFT) + steps[n] * (twice[n] - smoothed[n]);
        blend[n] = static_cast<unsigned char>((std::max(0, std::min(highest, sum)) + (1 << (BLEND_SHIFT - 1))) >>
                                              BLEND_SHIFT);
    }
}

// Blend where negative steps go towards 2 S - S S, itself moved by
// sharp / 2^BLEND_SHIFT towards 3 S - 3 S S + S S S. With no sharp steps
// the sum is Blend's times 2^BLEND_SHIFT, and rounds as Blend's does.
//
// The sum is 2^(2 BLEND_SHIFT) S + |steps| x v, v the pull of one step
// towards the twice smoothed or the sharpened value; its rounded shift is
// S + (|steps| x v + 2^(2 BLEND_SHIFT - 1)) >> 2 BLEND_SHIFT, clamped to the
// bytes. With a = |steps| x 2^(15 - 2 BLEND_SHIFT) that is
// ((a v >> 14) + 1) >> 1, the rounded high half of a 16-bit product, so that
// the sweep runs in 16-bit lanes: a, v and the result all fit in them.
void BlendSharpened(std::size_t samples, const unsigned char* smoothed, const unsigned char* twice,
                    const unsigned char* thrice, const signed char* steps, const unsigned char* sharp,
                    unsigned char* __restrict blend)
{
    const int step = 1 << BLEND_SHIFT;
    const int scale = 1 << (15 - 2 * BLEND_SHIFT);
    for (std::size_t n = 0; n < samples; ++n)
    {
        const std::int16_t s = smoothed[n], ss = twice[n], sss = thrice[n];
        const std::int16_t towards_twice = static_cast<std::int16_t>((ss - s) * step);
        const std::int16_t towards_sharp = static_cast<std::int16_t>((s - ss) * step + sharp[n] * (s - 2 * ss + sss));
        const bool sharpened = steps[n] < 0;
        const std::int16_t pull = sharpened ? towards_sharp : towards_twice;
        const std::int16_t share = static_cast<std::int16_t>((sharpened ? -steps[n] : steps[n]) * scale);
        const std::int16_t moved = static_cast<std::int16_t>(((share * pull >> 14) + 1) >> 1);
        const std::int16_t sum = static_cast<std::int16_t>(s + moved);
        blend[n] = static_cast<unsigned char>(std::max<std::int16_t>(0, std::min<std::int16_t>(255, sum)));
    }
}

// blend := blend + steps / 2^WIDE_SHIFT x (wide - blend), rounded: a mix of
// two bytes lies between them, so the sum stays non-negative.
void BlendWide(std::size_t samples, const unsigned char* wide, const unsigned char* steps,
               unsigned char* __restrict blend)
{
    for (std::size_t n = 0; n < samples; ++n)
        blend[n] = static_cast<unsigned char>(
            ((blend[n] << WIDE_SHIFT) + steps[n] * (wide[n] - blend[n]) + (1 << (WIDE_SHIFT - 1))) >> WIDE_SHIFT);
}

// blend := scan + weight x (blend - scan), rounded; one weight per sample.
void MixScan(std::size_t samples, const unsigned char* scan, const float* weight, unsigned char* __restrict blend)
{
    for (std::size_t n = 0; n < samples; ++n)
        blend[n] = static_cast<unsigned char>(scan[n] + weight[n] * static_cast<float>(blend[n] - scan[n]) + 0.5f);
}

// The smoothings that only some pixels take are skipped in chunks of this
// many pixels.
const std::size_t SHARE_CHUNK = 64;

// run(begin, end) over the runs of chunks of the row in which some pixel's
// share is set: the pixels [begin, end) of a run.
template <typename Run>
void ForChunksTaking(const unsigned char* share, std::size_t width, const Run& run)
{
    for (std::size_t x = 0; x < width;)
    {
        std::size_t begin = x;
        while (begin < width && !AnySet(share + begin, std::min(SHARE_CHUNK, width - begin)))
            begin += SHARE_CHUNK;
        if (begin >= width)
            break;
        std::size_t end = begin;
        while (end < width && AnySet(share + end, std::min(SHARE_CHUNK, width - end)))
            end += SHARE_CHUNK;
        end = std::min(end, width);
        run(begin, end);
        x = end;
    }
}

// The larger of the change down (below against above) and across (the
// padded row `shift` columns apart).
void Changes(std::size_t width, const unsigned char* above, const unsigned char* below, const unsigned char* padded,
             std::size_t shift, unsigned char* __restrict change)
{
    for (std::size_t x = 0; x < width; ++x)
        change[x] = std::max(Distance(below[x], above[x]), Distance(padded[x + shift], padded[x]));
}

// Screened cores: no flat block near, and E / R below CORE_RATIO.
void Cores(std::size_t width, const unsigned char* flat_near, const float* ratio, unsigned char* __restrict core)
{
    for (std::size_t x = 0; x < width; ++x)
        core[x] = static_cast<unsigned char>((flat_near[x] ^ 1) & (ratio[x] < CORE_RATIO ? 1 : 0));
}

}

FilterGeometry GeometryOf(double period, unsigned dpi)
{
    FilterGeometry g;
    g.radius = static_cast<long>(std::ceil(period + 0.5)) - 1;
    g.step = std::max(1L, std::lround(period / 2.0));
    // Flat blocks are about a period wide (the odd side nearest to it), so
    // that the paper between the dots of a coarse screen or a light tint
    // does not count as flat.
    g.block = std::max(1L, std::lround((period - 1.0) / 2.0));
    const long reach = static_cast<long>(FILTER_REACH);
    g.near = std::min(NEAR_BASE + std::lround(NEAR_SCALE / std::max(1u, dpi)), reach - 2 - g.block);
    // No further than the unscreened ground counts, which the reach allows for.
    g.ground = std::max(2 * g.step, std::min(std::lround(GROUND_SCALE / std::max(1u, dpi)), g.near));
    // Capped so that nothing reaches further than FILTER_REACH rows.
    g.core = std::min(std::max(g.near, std::lround(CORE_PERIODS * period)),
                      std::min((reach - 1 - g.block) / 2, reach - 1 - 2 * g.step - g.radius));
    const long zone = g.core + 1;
    g.close = std::max(0L, std::min(std::lround(CLOSE_PERIODS * period),
                                    std::min((reach - g.block - g.core - zone) / 2,
                                             (reach - zone - 2 * g.step - g.radius) / 2)));
    return g;
}

long FilterGeometry::Lead() const
{
    return core + 1 + 2 * close;
}

long FilterGeometry::SmoothedMargin() const
{
    return Lead() + 2 * step;
}

long FilterGeometry::Reach() const
{
    const long lead = Lead();
    const long flat_reach = std::max(near, core + lead);
    // The scan rows of the flat blocks, and those of the smoothed rows.
    return std::max(flat_reach + block, lead + 2 * step + radius);
}

double WidePeriod(double period, double angle)
{
    const double wide = WIDE_PERIODS * period;
    // The angles of several screens are not known here.
    if (angle == PeriodFilter::NO_ANGLE)
        return wide;
    const Turn turn = TurnOf(angle);
    const double c = static_cast<double>(turn.cosine) / TURN_SCALE / period;
    const double s = static_cast<double>(turn.sine) / TURN_SCALE / period;
    // The lowest harmonic that the sampling folds, and its larger frequency
    // along an axis: a separable kernel as wide as that frequency's period
    // nulls it.
    double lowest = 0.0, along_axis = 0.0;
    for (int m = -FOLDED_ORDER; m <= FOLDED_ORDER; ++m)
        for (int n = -FOLDED_ORDER; n <= FOLDED_ORDER; ++n)
        {
            if ((m == 0 && n == 0) || std::abs(m) + std::abs(n) > FOLDED_ORDER)
                continue;
            const double across = m * c - n * s, down = m * s + n * c;
            if (std::max(std::fabs(across), std::fabs(down)) <= 0.5)
                continue;
            const double folded_across = std::fabs(across - std::round(across));
            const double folded_down = std::fabs(down - std::round(down));
            const double frequency = std::hypot(folded_across, folded_down);
            if (frequency > 0.0 && (lowest == 0.0 || frequency < lowest))
            {
                lowest = frequency;
                along_axis = std::max(folded_across, folded_down);
            }
        }
    // Above the first zero of the kernel of two periods the fold is small
    // already; a kernel wider than the widest would smooth across edges.
    if (along_axis * wide >= 1.0 || along_axis * WIDEST_PERIODS * period < 1.0)
        return wide;
    return 1.0 / along_axis;
}

std::vector<std::int32_t> PeriodKernel(double period)
{
    const int radius = static_cast<int>(std::ceil(period + 0.5)) - 1;
    std::vector<std::int32_t> taps(2 * radius + 1);
    // Symmetric by construction: the smoothing adds mirrored taps first.
    int total = 0;
    for (int i = 0; i <= radius; ++i)
    {
        const double area = TriangleBelow(i + 0.5, period) - TriangleBelow(i - 0.5, period);
        taps[radius + i] = taps[radius - i] = static_cast<std::int32_t>(std::lround(area * KERNEL_TOTAL));
        total += i == 0 ? taps[radius] : 2 * taps[radius + i];
    }
    taps[radius] += KERNEL_TOTAL - total;
    return taps;
}


// The smoothing of a row, its luminance and the scan's departure from it.
void PeriodFilter::SmoothRow(long row, const RowSource& input)
{
    const int radius = m_smoothing.Radius();
    for (int i = -radius; i <= radius; ++i)
        m_kernel_rows[static_cast<std::size_t>(i + radius)] = input(row + i);
    unsigned char* smoothed = m_smoothed.Row(row);
    m_smoothing.Run(m_kernel_rows.data(), smoothed);
    unsigned char* luma = m_smoothed_luma.Row(row);
    LumaOfRow(smoothed, m_width, m_channels, luma, m_luma_sums);
    // E and R stay measured on the two boxes: their double zeros leave less
    // of a screen whose period or angle is a little off.
    if (m_turned.IsSet())
        m_turned.Smooth(m_kernel_rows.data() + (radius - m_turned.Radius()), smoothed);
    LumaOfRow(m_kernel_rows[static_cast<std::size_t>(radius)], m_width, m_channels, m_luma.data(), m_luma_sums);
    Distances(m_width, m_luma.data(), luma, m_departure.Row(row));
}

void PeriodFilter::AdvanceSmoothed(long row, const RowSource& input)
{
    for (; m_next_smoothed <= row; ++m_next_smoothed)
        SmoothRow(m_next_smoothed, input);
}

// flat[x]: whether the (2 block + 1)^2 block of the scan around (row, x) is flat.
void PeriodFilter::FlatBlocks(long block, long row, unsigned char* flat)
{
    const std::size_t w = m_width;
    const std::size_t pad = static_cast<std::size_t>(block);
    // Column extremes, padded with the end columns' so that the row's ends
    // see the clamped block.
    unsigned char* low = m_column_low.data() + pad;
    unsigned char* high = m_column_high.data() + pad;
    {
        const unsigned char* luma = m_scan_luma.Row(row - block);
        std::copy(luma, luma + w, low);
        std::copy(luma, luma + w, high);
    }
    for (long k = -block + 1; k <= block; ++k)
    {
        const unsigned char* luma = m_scan_luma.Row(row + k);
        for (std::size_t x = 0; x < w; ++x)
        {
            low[x] = std::min(low[x], luma[x]);
            high[x] = std::max(high[x], luma[x]);
        }
    }
    std::fill(low - pad, low, low[0]);
    std::fill(high - pad, high, high[0]);
    std::fill(low + w, low + w + pad, low[w - 1]);
    std::fill(high + w, high + w + pad, high[w - 1]);
    // The row extremes go to two scratch rows of the width.
    unsigned char* lowest = m_padded.data();
    unsigned char* highest = m_column_max.data();
    std::copy(low - pad, low - pad + w, lowest);
    std::copy(high - pad, high - pad + w, highest);
    for (std::size_t k = 1; k <= 2 * pad; ++k)
    {
        const unsigned char* low_k = low - pad + k;
        const unsigned char* high_k = high - pad + k;
        for (std::size_t x = 0; x < w; ++x)
        {
            lowest[x] = std::min(lowest[x], low_k[x]);
            highest[x] = std::max(highest[x], high_k[x]);
        }
    }
    // The period-wide blocks' size decides the range for both kinds of block:
    // the 3 x 3 ones of coarser screens keep FLAT_RANGE.
    const int range = m_block == 1 ? FINE_FLAT_RANGE : FLAT_RANGE;
    for (std::size_t x = 0; x < w; ++x)
        flat[x] = highest[x] - lowest[x] <= range ? 1 : 0;
}

// 3 x 3 flat blocks as ground for text, period-sized ones for the screened cores.
void PeriodFilter::FlatRow(long row, const RowSource& input)
{
    for (; m_next_luma <= row + m_block; ++m_next_luma)
        LumaOfRow(input(m_next_luma), m_width, m_channels, m_scan_luma.Row(m_next_luma), m_luma_sums);
    FlatBlocks(1, row, m_flags.data());
    m_flat_small.Put(row, m_flags.data());
    if (m_block > 1)
    {
        FlatBlocks(m_block, row, m_flags.data());
        m_flat.Put(row, m_flags.data());
    }
}

void PeriodFilter::AdvanceFlat(long row, const RowSource& input)
{
    for (; m_next_flat <= row; ++m_next_flat)
        FlatRow(m_next_flat, input);
}

// E before widening: the smoothed luminance's change across one step, down
// and across, the row's end columns standing for those beyond.
void PeriodFilter::ChangeRow(long row, const RowSource& input)
{
    const long d = m_step;
    AdvanceSmoothed(row + d, input);
    const unsigned char* above = m_smoothed_luma.Row(row - d);
    const unsigned char* below = m_smoothed_luma.Row(row + d);
    const std::size_t step = static_cast<std::size_t>(d);
    unsigned char* padded = m_padded.data();
    PadRow(m_smoothed_luma.Row(row), m_width, step, padded);
    Changes(m_width, above, below, padded, 2 * step, m_change.Row(row));
}

void PeriodFilter::AdvanceChange(long row, const RowSource& input)
{
    for (; m_next_change <= row; ++m_next_change)
        ChangeRow(m_next_change, input);
}

// E widened by half a period, E / R with R the mean departure in a
// (2d + 1)^2 box, and whether the pixel lies in a screened core: no flat
// block within `core`, and little left once smoothed (no strong edge,
// stroke or rule).
void PeriodFilter::MeasureRow(long row, const RowSource& input)
{
    const long d = m_step;
    const std::size_t w = m_width;
    AdvanceChange(row + d, input);
    AdvanceSmoothed(row + d, input);
    LargestAround(m_change, row, d, w, m_column_max.data(), m_any, m_widest.Row(row));
    RatioRow(row, m_departure_sum, row == m_first - m_lead);

    AdvanceFlat(row + m_core, input);
    m_flat_count.Slide(*m_flat_cores, row, m_core, row == m_first - m_lead, w);
    AnyWithin(m_flat_count.Sums(), w, m_core, m_flat_near_core.data(), m_any);
    Cores(w, m_flat_near_core.data(), m_ratio.data(), m_flags.data());
    m_cores.Put(row, m_flags.data());
}

// E / R of a row into m_ratio, E's row measured. The cores need it `lead`
// rows ahead of the written row and the weights at it: computed twice from
// the departures, it needs no ring of `lead` rows of floats.
void PeriodFilter::RatioRow(long row, ColumnWindow& departure_sum, bool start)
{
    const long d = m_step;
    const std::size_t w = m_width;
    departure_sum.Slide(m_departure, row, d, start, w);
    RunningBoxSum(departure_sum.Sums(), w, d, m_box.data(), m_box_padded, m_box_running);
    const unsigned char* widest = m_widest.Row(row);
    const float inverse_area = 1.0f / static_cast<float>((2 * d + 1) * (2 * d + 1));
    float* ratio = m_ratio.data();
    for (std::size_t x = 0; x < w; ++x)
        ratio[x] = static_cast<float>(widest[x]) / (static_cast<float>(m_box[x]) * inverse_area + NOISE_DEPARTURE);
}

void PeriodFilter::AdvanceMeasured(long row, const RowSource& input)
{
    for (; m_next_measured <= row; ++m_next_measured)
        MeasureRow(m_next_measured, input);
}

// Screened: at least a flat block's area of cores within the zone. A screen
// covers that much with cores; fewer are specks inside bold type, where no
// flat block of a period's width fits.
void PeriodFilter::ScreenedRow(long row, const RowSource& input)
{
    const std::size_t w = m_width;
    AdvanceMeasured(row + m_zone, input);
    m_core_count.Slide(m_cores, row, m_zone, row == m_first - 2 * m_close, w);
    RunningBoxSum(m_core_count.Sums(), w, m_zone, m_box.data(), m_box_padded, m_box_running);
    unsigned char* screened = m_flags.data();
    const std::int32_t* counted = m_box.data();
    for (std::size_t x = 0; x < w; ++x)
        screened[x] = counted[x] >= m_screened_least ? 1 : 0;
    m_screened.Put(row, screened);
}

void PeriodFilter::AdvanceScreened(long row, const RowSource& input)
{
    for (; m_next_screened <= row; ++m_next_screened)
        ScreenedRow(m_next_screened, input);
}

// The closing's first half: whether no screened pixel lies within `close`.
void PeriodFilter::FarRow(long row, const RowSource& input)
{
    const std::size_t w = m_width;
    AdvanceScreened(row + m_close, input);
    m_grown_count.Slide(m_screened, row, m_close, row == m_first - m_close, w);
    unsigned char* far = m_flags.data();
    AnyWithin(m_grown_count.Sums(), w, m_close, far, m_any);
    for (std::size_t x = 0; x < w; ++x)
        far[x] = static_cast<unsigned char>(far[x] ^ 1);
    m_far.Put(row, far);
}

void PeriodFilter::AdvanceFar(long row, const RowSource& input)
{
    for (; m_next_far <= row; ++m_next_far)
        FarRow(m_next_far, input);
}

int PeriodFilter::SecondRadius() const
{
    return m_turned.IsSet() ? m_turned.Radius() : m_smoothing.Radius();
}

// The second smoothing, with the same kernel (the turned box, or the two
// boxes), of the smoothed rows.
void PeriodFilter::AdvanceTwice(long row, const RowSource& input)
{
    const int radius = SecondRadius();
    for (; m_next_twice <= row; ++m_next_twice)
    {
        AdvanceSmoothed(m_next_twice + radius, input);
        for (int i = -radius; i <= radius; ++i)
            m_kernel_rows[static_cast<std::size_t>(i + radius)] = m_smoothed.Row(m_next_twice + i);
        if (m_turned.IsSet())
            m_turned.Smooth(m_kernel_rows.data(), m_twice.Row(m_next_twice));
        else
            m_smoothing.Run(m_kernel_rows.data(), m_twice.Row(m_next_twice));
    }
}

// The blend of the two boxes' smoothings, whose strong edges go on towards
// the third smoothing, made only in the chunks of pixels that take some of it.
void PeriodFilter::BlendSharpenedRow(long row, const signed char* steps, unsigned char* destination)
{
    const std::size_t w = m_width;
    const unsigned channels = m_channels;
    const unsigned char* widest = m_widest.Row(row);
    unsigned char* sharp = m_sharp.data();
    for (std::size_t x = 0; x < w; ++x)
        sharp[x] = static_cast<unsigned char>(std::min<int>(widest[x], SHARPEST_CHANGE) -
                                              std::min<int>(widest[x], FLAT_CHANGE_HIGH));
    const int radius = m_smoothing.Radius();
    for (int i = -radius; i <= radius; ++i)
        m_kernel_rows[static_cast<std::size_t>(i + radius)] = m_twice.Row(row + i);
    ForChunksTaking(sharp, w, [&](std::size_t begin, std::size_t end) {
        m_smoothing.RunSpan(m_kernel_rows.data(), begin * channels, end * channels, m_thrice.data());
    });
    if (channels == 3)
    {
        SpreadOverThree(m_sharp.data(), w, m_sharp.data() + w);
        sharp = m_sharp.data() + w;
    }
    BlendSharpened(w * channels, m_smoothed.Row(row), m_twice.Row(row), m_thrice.data(), steps, sharp, destination);
}

// Pixels near flat ground and away from screened cores can be kept, as E / R
// says, unless the smoothed image is flat; the others take the smoothing.
void PeriodFilter::WriteRow(long row, const RowSource& input, unsigned char* destination)
{
    const std::size_t w = m_width;
    AdvanceFar(row + m_close, input);
    AdvanceFlat(row + std::max(m_near, m_ground), input);
    const bool start = row == m_first;
    m_near_count.Slide(m_flat_small, row, m_near, start, w);
    m_ground_count.Slide(*m_flat_cores, row, m_ground, start, w);
    m_far_count.Slide(m_far, row, m_close, start, w);
    AnyWithin(m_near_count.Sums(), w, m_near, m_near_flat.data(), m_any);
    // Period-wide flat blocks within a period: the paper or ink beside a
    // stroke. No screen lets such a block fit between its dots.
    AnyWithin(m_ground_count.Sums(), w, m_ground, m_ground_close.data(), m_any);
    // The closing's second half: unscreened where a pixel within `close` has
    // no screened one within `close`.
    AnyWithin(m_far_count.Sums(), w, m_close, m_unscreened.data(), m_any);
    // E's largest value within a period.
    unsigned char* wide_max = m_wide_max.data() + w + 2 * static_cast<std::size_t>(m_wide_reach);
    LargestAround(m_widest, row, m_wide_reach, w, m_wide_max.data(), m_any, wide_max);
    unsigned char* wider_max = m_wider_max.data() + w + 2 * static_cast<std::size_t>(m_wider_reach);
    LargestAround(m_widest, row, m_wider_reach, w, m_wider_max.data(), m_any, wider_max);
    RatioRow(row, m_written_departure_sum, start);

    // Per pixel first, then spread over the channels, so that the blends and
    // the mix run as straight sweeps over the samples.
    // RatioRow left R's box sums at the row in m_box.
    const std::int32_t stroke_sums = STROKE_DEPARTURE * static_cast<std::int32_t>((2 * m_step + 1) * (2 * m_step + 1));
    PixelWeights(w, m_widest.Row(row), wide_max, m_wide_change_shift, m_ratio.data(), m_box.data(), stroke_sums,
                 m_near_flat.data(), m_ground_close.data(), m_unscreened.data(), m_steps.data(), m_wide_steps.data(),
                 m_flat_steps.data(), m_keep.data(), m_ground_flags.data(), m_weight.data());
    WiderSteps(w, wider_max, m_wide_steps.data(), m_wider_steps.data(), m_wide_needed.data());

    // The second smoothing with the same kernel, and the wide and wider ones
    // of the smoothed rows, those only in the chunks of pixels that take some
    // of them: elsewhere their steps are 0, and the blend keeps what it had,
    // or the wider one's are full, and it leaves nothing of the wide one.
    const int wide_radius = m_wide.Radius();
    AdvanceSmoothed(row + wide_radius, input);
    AdvanceTwice(row + SecondRadius(), input);
    const unsigned channels = m_channels;
    for (int i = -wide_radius; i <= wide_radius; ++i)
        m_kernel_rows[static_cast<std::size_t>(i + wide_radius)] = m_smoothed.Row(row + i);
    ForChunksTaking(m_wide_needed.data(), w, [&](std::size_t begin, std::size_t end) {
        m_wide.RunSpan(m_kernel_rows.data(), begin * channels, end * channels, m_wide_smoothed.data());
    });
    AdvanceSmoothed(row + m_wider.Reach(), input);
    m_wider.Down(row, start, [this](long r) { return m_smoothed.Row(r); });
    const signed char* steps = m_steps.data();
    const unsigned char* wide_steps = m_wide_steps.data();
    const float* weight = m_weight.data();
    if (channels == 3)
    {
        signed char* spread_steps = m_steps.data() + w;
        unsigned char* spread_wide = m_wide_steps.data() + w;
        float* spread_weight = m_weight.data() + w;
        SpreadOverThree(m_steps.data(), w, spread_steps);
        SpreadOverThree(m_wide_steps.data(), w, spread_wide);
        SpreadOverThree(m_weight.data(), w, spread_weight);
        steps = spread_steps;
        wide_steps = spread_wide;
        weight = spread_weight;
    }
    const std::size_t samples = w * channels;
    if (m_turned.IsSet())
        Blend(samples, m_smoothed.Row(row), m_twice.Row(row), steps, destination);
    else
        BlendSharpenedRow(row, steps, destination);
    BlendWide(samples, m_wide_smoothed.data(), wide_steps, destination);
    // The wider smoothing and its share, only in the chunks that take some of it.
    ForChunksTaking(m_wider_steps.data(), w, [&](std::size_t begin, std::size_t end) {
        m_wider.Across(begin * channels, end * channels, m_wider_smoothed.data());
        const unsigned char* wider_steps = m_wider_steps.data() + begin;
        if (channels == 3)
        {
            unsigned char* spread = m_wider_steps.data() + w + 3 * begin;
            SpreadOverThree(m_wider_steps.data() + begin, end - begin, spread);
            wider_steps = spread;
        }
        BlendWide((end - begin) * channels, m_wider_smoothed.data() + begin * channels, wider_steps,
                  destination + begin * channels);
    });
    MixScan(samples, input(row), weight, destination);
}

void PeriodFilter::Run(double period, double angle, unsigned dpi, std::size_t width, unsigned channels, long first,
                       long end, const RowSource& input, const RowTarget& output)
{
    // Every stage's rows depend only on their row numbers, the input and the
    // screen, so rows that follow the last ones written, of the same screen,
    // continue the stages where they are: the rows they hold and their
    // column sums are those a fresh start would compute.
    const bool continues = m_continuable && first == m_end && period == m_period && angle == m_angle &&
                           dpi == m_dpi && width == m_width && channels == m_channels;
    if (!continues)
        Start(period, angle, dpi, width, channels, first);
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
    if (ActiveInstructionSet() == InstructionSet::Avx2)
        WriteRowsAvx2(first, end, input, output);
    else
#endif
        WriteRowsPortable(first, end, input, output);
    m_continuable = true;
    m_end = end;
}

ADAPTIVE_PORTABLE_LOOPS void PeriodFilter::WriteRowsPortable(long first, long end, const RowSource& input,
                                                             const RowTarget& output)
{
    WriteRows(first, end, input, output);
}

#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
ADAPTIVE_AVX2_LOOPS void PeriodFilter::WriteRowsAvx2(long first, long end, const RowSource& input,
                                                     const RowTarget& output)
{
    WriteRows(first, end, input, output);
}
#endif

void PeriodFilter::WriteRows(long first, long end, const RowSource& input, const RowTarget& output)
{
    for (long row = first; row < end; ++row)
        WriteRow(row, input, output(row));
}

void PeriodFilter::Forget()
{
    m_continuable = false;
}

void PeriodFilter::Start(double period, double angle, unsigned dpi, std::size_t width, unsigned channels, long first)
{
    m_period = period;
    m_angle = angle;
    m_dpi = dpi;
    const FilterGeometry geometry = GeometryOf(period, dpi);
    const std::size_t samples = width * channels;
    m_smoothing.Prepare(PeriodKernel(period), samples, channels);
    const double wide_period = WidePeriod(period, angle);
    m_wide.Prepare(PeriodKernel(wide_period), samples, channels);
    // WidePeriod gives exactly WIDE_PERIODS periods unless a harmonic folds.
    m_wide_change_shift = wide_period != WIDE_PERIODS * period ? FOLDED_RIPPLE_SHIFT : 0;
    m_turned.Set(period, angle);
    m_turned.Prepare(samples, channels);
    const long radius = m_smoothing.Radius();
    const long margin = geometry.SmoothedMargin();
    // Two boxes of an odd width near WIDER_FACTOR wide periods, reading no
    // further than the smoothed margin.
    const long wider_half =
        std::min((margin - 1) / 2, std::max(1L, std::lround((WIDER_FACTOR * wide_period - 1.0) / 2.0)));
    m_wider.Prepare(static_cast<int>(wider_half), samples, channels);
    const long read_radius = std::max<long>({radius, m_wide.Radius(), m_wider.Reach()});
    m_width = width;
    m_channels = channels;
    m_first = first;
    m_step = geometry.step;
    m_block = geometry.block;
    m_near = geometry.near;
    m_core = geometry.core;
    m_zone = m_core + 1;
    m_close = geometry.close;
    m_lead = geometry.Lead();
    const long d = m_step;
    m_ground = geometry.ground;
    m_wide_reach = std::lround(period);
    // E is measured no further than `lead` ahead.
    m_wider_reach = std::min(m_lead, std::lround(WIDER_REACH * static_cast<double>(2 * wider_half + 1)));
    m_screened_least = static_cast<std::int32_t>((2 * m_block + 1) * (2 * m_block + 1));
    const long flat_reach = std::max(m_near, m_core + m_lead);
    // Each ring holds the rows from the oldest one a consumer still reads
    // (a column window also reads the row leaving it) to the furthest one a
    // stage has been advanced to. The smoothing runs `margin` ahead of the
    // written row, and the wide smoothing reads `read_radius` behind it; the
    // second smoothing runs its radius ahead of the written row (its first
    // row reads smoothed rows twice its radius above the first written one),
    // and the third reads its rows that radius around. The smoothing's
    // luminance is read only by E, `d` either side; the departures by R, at
    // the measured row and again at the written row; the wide share reads E
    // `m_wide_reach` behind; the flat blocks run `m_core` ahead of the
    // measured row and are read `m_near` and `m_ground` behind the written
    // one. The turned box reaches no further than the two boxes: rings sized
    // for these hold the same for either.
    m_smoothed.Reset(samples, margin + std::max(read_radius, 2 * radius) + 2);
    m_twice.Reset(samples, 2 * radius + 2);
    m_smoothed_luma.Reset(width, 2 * d + 2);
    m_departure.Reset(width, margin + d + 2);
    m_change.Reset(width, 2 * d + 2);
    m_widest.Reset(width, m_lead + std::max(m_wide_reach, m_wider_reach) + 2);
    m_cores.Reset(width, 2 * m_zone + 3);
    m_screened.Reset(width, 2 * m_close + 3);
    m_far.Reset(width, 2 * m_close + 3);
    m_scan_luma.Reset(width, 2 * m_block + 2);
    const long flat_rows = std::max(m_near, m_ground) + m_lead + m_core + 2;
    m_flat_small.Reset(width, flat_rows);
    if (m_block > 1)
        m_flat.Reset(width, flat_rows);
    m_flat_cores = m_block > 1 ? &m_flat : &m_flat_small;
    m_kernel_rows.resize(static_cast<std::size_t>(2 * read_radius + 1));
    const std::size_t widest_pad = 2 * static_cast<std::size_t>(std::max(d, m_block));
    m_box.resize(width);
    m_ratio.resize(width);
    m_padded.resize(width + widest_pad);
    m_column_max.resize(width + widest_pad);
    m_column_low.resize(width + widest_pad);
    m_column_high.resize(width + widest_pad);
    m_thrice.resize(samples);
    m_wide_smoothed.resize(samples);
    m_near_flat.resize(width);
    m_flat_near_core.resize(width);
    m_ground_close.resize(width);
    m_keep.resize(width);
    m_flat_steps.resize(width);
    m_ground_flags.resize(width);
    m_unscreened.resize(width);
    m_flags.resize(width);
    // The padded column maxima, then the row's maxima.
    m_wide_max.resize(2 * width + 2 * static_cast<std::size_t>(m_wide_reach));
    m_wider_max.resize(2 * width + 2 * static_cast<std::size_t>(m_wider_reach));
    m_wider_smoothed.resize(samples);
    m_luma.resize(width);
    // Per pixel, then per sample where there are three channels.
    m_steps.resize(channels == 1 ? width : 4 * width);
    m_wide_steps.resize(m_steps.size());
    m_wider_steps.resize(m_steps.size());
    m_wide_needed.resize(width);
    m_sharp.resize(m_steps.size());
    m_weight.resize(m_steps.size());

    m_next_smoothed = first - margin;
    m_next_twice = first - SecondRadius();
    m_next_change = first - m_lead - d;
    m_next_measured = first - m_lead;
    m_next_screened = first - 2 * m_close;
    m_next_far = first - m_close;
    m_next_flat = first - flat_reach;
    m_next_luma = m_next_flat - m_block;
}

std::size_t PeriodFilter::Bytes() const
{
    const std::size_t rings = m_smoothed.Bytes() + m_twice.Bytes() + m_smoothed_luma.Bytes() + m_departure.Bytes() +
                              m_change.Bytes() + m_widest.Bytes() + m_cores.Bytes() + m_scan_luma.Bytes() +
                              m_flat_small.Bytes() + m_flat.Bytes() + m_screened.Bytes() + m_far.Bytes();
    const std::size_t windows = m_departure_sum.Bytes() + m_flat_count.Bytes() + m_near_count.Bytes() +
                                m_core_count.Bytes() + m_ground_count.Bytes() + m_grown_count.Bytes() +
                                m_far_count.Bytes() + m_written_departure_sum.Bytes();
    const std::size_t byte_rows = m_padded.capacity() + m_column_max.capacity() + m_column_low.capacity() +
                                  m_column_high.capacity() + m_thrice.capacity() + m_wide_smoothed.capacity() +
                                  m_near_flat.capacity() + m_flat_near_core.capacity() + m_ground_close.capacity() +
                                  m_keep.capacity() + m_ground_flags.capacity() + m_flat_steps.capacity() +
                                  m_unscreened.capacity() + m_flags.capacity() +
                                  m_luma.capacity() + m_any.capacity() + m_wide_max.capacity() +
                                  m_wide_steps.capacity() + m_steps.capacity() + m_sharp.capacity() +
                                  m_wider_max.capacity() + m_wider_steps.capacity() + m_wider_smoothed.capacity() +
                                  m_wide_needed.capacity();
    const std::size_t wider_rows = m_box.capacity() * sizeof(std::int32_t) +
                                   m_box_running.capacity() * sizeof(std::uint32_t) +
                                   (m_box_padded.capacity() + m_luma_sums.capacity()) * sizeof(std::uint16_t) +
                                   (m_weight.capacity() + m_ratio.capacity()) * sizeof(float);
    return m_smoothing.Bytes() + m_wide.Bytes() + m_wider.Bytes() + m_turned.Bytes() + rings + windows + byte_rows +
           wider_rows;
}
}
