#include "PeriodFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace adaptive
{
namespace
{
const int KERNEL_TOTAL = 256;
// E up to FLAT_CHANGE_LOW is flat enough to be smoothed twice, from
// FLAT_CHANGE_HIGH on once.
const float FLAT_CHANGE_LOW = 16.0f;
const float FLAT_CHANGE_HIGH = 32.0f;
// E / R below LOW_RATIO is halftone, above HIGH_RATIO an edge to keep.
const float LOW_RATIO = 0.5f;
const float HIGH_RATIO = 1.0f;
// Only pixels within NEAR_BASE + NEAR_SCALE / dpi pixels of unscreened flat
// paper or ink can be kept: text and rules lie on such ground, photo edges
// do not. Text is finer in pixels at low resolutions, so the reach grows there.
const long NEAR_BASE = 4;
const double NEAR_SCALE = 600.0;
// Screened cores lie at least this many periods from flat ground, and their
// E / R stays below CORE_RATIO: a bold word on a solid has no flat ground
// inside it either, but its strokes survive the smoothing.
const double CORE_PERIODS = 2.0;
const float CORE_RATIO = 2.0f;
// A block of the scan whose luminance spreads over no more than this is
// flat: paper or solid ink with scanner noise only.
const std::int32_t FLAT_RANGE = 10;
// Departures of the order of the scanner's noise do not count as a screen.
const float NOISE_DEPARTURE = 2.0f;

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

// out[x] = sum of values[x - r … x + r], the ends replicated.
void RunningBoxSum(const std::int32_t* values, std::size_t width, long r, std::int32_t* out)
{
    const long last = static_cast<long>(width) - 1;
    std::int32_t sum = 0;
    for (long k = -r; k <= r; ++k)
        sum += values[std::max(0L, std::min(last, k))];
    for (long x = 0; x <= last; ++x)
    {
        out[x] = sum;
        sum += values[std::min(last, x + r + 1)] - values[std::max(0L, x - r)];
    }
}

// Luminance of a row: grey as it is, RGB as (R + 2G + B + 2) / 4.
void LumaOfRow(const unsigned char* pixels, std::size_t width, unsigned channels, std::int32_t* luma)
{
    if (channels == 1)
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = pixels[x];
    else
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = (pixels[3 * x] + 2 * pixels[3 * x + 1] + pixels[3 * x + 2] + 2) >> 2;
}
}

FilterGeometry GeometryOf(double period, unsigned dpi)
{
    FilterGeometry g;
    g.radius = static_cast<long>(std::ceil(period + 0.5)) - 1;
    g.step = std::max(1L, std::lround(period / 2.0));
    // Flat blocks span about half a period, so that the paper between the
    // dots of a coarse screen does not count as flat.
    g.block = std::max(1L, static_cast<long>(std::floor(period / 2.0 - 0.5)));
    const long reach = static_cast<long>(FILTER_REACH);
    g.near = std::min(NEAR_BASE + std::lround(NEAR_SCALE / std::max(1u, dpi)), reach - 2 - g.block);
    // Capped so that nothing reaches further than FILTER_REACH rows.
    g.core = std::min(std::max(g.near, std::lround(CORE_PERIODS * period)),
                      std::min((reach - 1 - g.block) / 2, reach - 1 - 2 * g.step - g.radius));
    return g;
}

long FilterGeometry::Reach() const
{
    const long zone = core + 1;
    const long flat_reach = std::max(near, core + zone);
    // The scan rows of the flat blocks, and those of the smoothed rows.
    return std::max(flat_reach + block, zone + 2 * step + radius);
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

void PeriodFilter::Smooth(std::size_t width, unsigned channels, long row, const RowSource& input,
                          unsigned char* smoothed, std::int32_t* smoothed_luma)
{
    const std::size_t samples = width * channels;
    const std::size_t pad = static_cast<std::size_t>(m_radius) * channels;
    std::uint16_t* vertical = m_vertical.data() + pad;
    // The kernel is symmetric: rows and columns at equal distances are
    // added before they are weighted. The sums wrap in 16 bits on the way
    // but end below 2^16, so they come out exact.
    {
        const unsigned char* centre = input(row);
        const std::uint16_t weight = static_cast<std::uint16_t>(m_weights[m_radius]);
        for (std::size_t n = 0; n < samples; ++n)
            vertical[n] = static_cast<std::uint16_t>(weight * centre[n]);
    }
    for (int i = 1; i <= m_radius; ++i)
    {
        const unsigned char* above = input(row - i);
        const unsigned char* below = input(row + i);
        const std::uint16_t weight = static_cast<std::uint16_t>(m_weights[m_radius + i]);
        for (std::size_t n = 0; n < samples; ++n)
            vertical[n] = static_cast<std::uint16_t>(vertical[n] + weight * (above[n] + below[n]));
    }
    // The row's first and last pixels stand for those beyond it.
    for (std::size_t k = 0; k < pad; ++k)
    {
        m_vertical[k] = vertical[k % channels];
        vertical[samples + k] = vertical[samples - channels + k % channels];
    }
    std::vector<std::uint32_t>& sums = m_sums;
    {
        const std::uint32_t weight = static_cast<std::uint32_t>(m_weights[m_radius]);
        for (std::size_t n = 0; n < samples; ++n)
            sums[n] = weight * vertical[n];
    }
    for (int j = 1; j <= m_radius; ++j)
    {
        const std::uint16_t* left = vertical - static_cast<std::size_t>(j) * channels;
        const std::uint16_t* right = vertical + static_cast<std::size_t>(j) * channels;
        const std::uint32_t weight = static_cast<std::uint32_t>(m_weights[m_radius + j]);
        for (std::size_t n = 0; n < samples; ++n)
            sums[n] += weight * (static_cast<std::uint32_t>(left[n]) + right[n]);
    }
    for (std::size_t n = 0; n < samples; ++n)
        smoothed[n] = static_cast<unsigned char>((sums[n] + 32768u) >> 16);
    LumaOfRow(smoothed, width, channels, smoothed_luma);
}

// flat[b][x]: whether the (2 block + 1)^2 block of the scan around (top + b, x)
// is flat, for `count` rows.
void PeriodFilter::FlatBlocks(long block, long count, std::size_t w, unsigned char* flat)
{
    // Row b of the blocks is row b + m_luma_margin of m_scan_luma.
    for (long b = 0; b < count; ++b)
    {
        std::int32_t* low = m_column_sum.data();
        std::int32_t* high = m_column_max.data();
        for (long k = -block; k <= block; ++k)
        {
            const std::int32_t* luma =
                m_scan_luma.data() + static_cast<std::size_t>(b + k + m_luma_margin) * w;
            if (k == -block)
            {
                std::copy(luma, luma + w, low);
                std::copy(luma, luma + w, high);
                continue;
            }
            for (std::size_t x = 0; x < w; ++x)
            {
                low[x] = std::min(low[x], luma[x]);
                high[x] = std::max(high[x], luma[x]);
            }
        }
        unsigned char* out = flat + static_cast<std::size_t>(b) * w;
        for (std::size_t x = 0; x < w; ++x)
        {
            const std::size_t left = x >= static_cast<std::size_t>(block) ? x - block : 0;
            const std::size_t right = std::min(w - 1, x + static_cast<std::size_t>(block));
            std::int32_t lowest = low[left], highest = high[left];
            for (std::size_t k = left + 1; k <= right; ++k)
            {
                lowest = std::min(lowest, low[k]);
                highest = std::max(highest, high[k]);
            }
            out[x] = highest - lowest <= FLAT_RANGE ? 1 : 0;
        }
    }
}

// counts[o][x] = how many mask entries are set within r of (o + r, x), for
// out_rows rows o; the mask has out_rows + 2r rows.
void PeriodFilter::BoxCounts(const unsigned char* mask, std::size_t width, long r, long out_rows, std::int32_t* counts)
{
    std::fill(m_column_count.begin(), m_column_count.end(), 0);
    for (long k = 0; k < 2 * r; ++k)
        for (std::size_t x = 0; x < width; ++x)
            m_column_count[x] += mask[static_cast<std::size_t>(k) * width + x];
    for (long o = 0; o < out_rows; ++o)
    {
        const unsigned char* entering = mask + static_cast<std::size_t>(o + 2 * r) * width;
        for (std::size_t x = 0; x < width; ++x)
            m_column_count[x] += entering[x];
        RunningBoxSum(m_column_count.data(), width, r, counts + static_cast<std::size_t>(o) * width);
        const unsigned char* leaving = mask + static_cast<std::size_t>(o) * width;
        for (std::size_t x = 0; x < width; ++x)
            m_column_count[x] -= leaving[x];
    }
}

void PeriodFilter::Run(double period, unsigned dpi, std::size_t width, unsigned channels, long first, long end,
                       const RowSource& input, const std::function<unsigned char*(long row)>& output)
{
    m_weights = PeriodKernel(period);
    m_radius = static_cast<int>(m_weights.size() / 2);
    const FilterGeometry geometry = GeometryOf(period, dpi);
    const long d = geometry.step;
    const long h = d;
    const long block = geometry.block;
    const long near = geometry.near;
    const long core = geometry.core;
    const long zone = core + 1;
    const long flat_reach = std::max(near, core + zone);
    const long rows = end - first;
    // E / R is measured on the rows [first - zone, end + zone).
    const long measured = rows + 2 * zone;
    const long margin = zone + 2 * d;
    const long smoothed_rows = rows + 2 * margin;
    const std::size_t samples = width * channels;
    const std::size_t w = width;
    m_vertical.resize(samples + 2 * static_cast<std::size_t>(m_radius) * channels);
    m_sums.resize(samples);
    m_smoothed.resize(static_cast<std::size_t>(smoothed_rows) * samples);
    m_smoothed_luma.resize(static_cast<std::size_t>(smoothed_rows) * w);
    m_departure.resize(static_cast<std::size_t>(smoothed_rows) * w);
    m_change.resize(static_cast<std::size_t>(measured + 2 * d) * w);
    m_box.resize(w);
    m_ratio.resize(static_cast<std::size_t>(measured) * w);
    m_widest_rows.resize(static_cast<std::size_t>(measured) * w);
    m_smoothed2.resize(samples);
    m_blend.resize(samples);
    m_luma2.resize(w);
    m_column_sum.resize(w);
    m_column_max.resize(w + 2 * static_cast<std::size_t>(d));
    m_widest.resize(w);
    m_sample_weight.resize(samples);
    m_column_count.resize(w);
    m_flat.resize(static_cast<std::size_t>(rows + 2 * flat_reach) * w);
    m_flat_small.resize(m_flat.size());
    m_core.resize(static_cast<std::size_t>(measured) * w);
    m_counts.resize(static_cast<std::size_t>(measured) * w);
    m_flat_near.resize(static_cast<std::size_t>(rows) * w);
    m_screened.resize(static_cast<std::size_t>(rows) * w);

    // Smoothed rows [first - margin, end + margin) and the scan's departure from them.
    for (long s = 0; s < smoothed_rows; ++s)
    {
        const long row = first - margin + s;
        unsigned char* smoothed = m_smoothed.data() + static_cast<std::size_t>(s) * samples;
        std::int32_t* luma = m_smoothed_luma.data() + static_cast<std::size_t>(s) * w;
        Smooth(width, channels, row, input, smoothed, luma);
        std::int32_t* departure = m_departure.data() + static_cast<std::size_t>(s) * w;
        LumaOfRow(input(row), w, channels, departure);
        for (std::size_t x = 0; x < w; ++x)
            departure[x] = std::abs(departure[x] - luma[x]);
    }
    // E before widening, rows [first - zone - d, end + zone + d); smoothed row e + d.
    for (long e = 0; e < measured + 2 * d; ++e)
    {
        const std::int32_t* centre = m_smoothed_luma.data() + static_cast<std::size_t>(e + d) * w;
        const std::int32_t* above = centre - static_cast<std::size_t>(d) * w;
        const std::int32_t* below = centre + static_cast<std::size_t>(d) * w;
        std::int32_t* change = m_change.data() + static_cast<std::size_t>(e) * w;
        const std::size_t step = static_cast<std::size_t>(d);
        for (std::size_t x = 0; x < w; ++x)
            change[x] = std::abs(below[x] - above[x]);
        // Across: the columns clamped at the ends, the inner ones in one sweep.
        for (std::size_t x = 0; x < w && (x < step || x + step >= w); ++x)
        {
            const std::size_t left = x >= step ? x - step : 0;
            const std::size_t right = std::min(w - 1, x + step);
            change[x] = std::max(change[x], std::abs(centre[right] - centre[left]));
        }
        for (std::size_t x = step; x + step < w; ++x)
            change[x] = std::max(change[x], std::abs(centre[x + step] - centre[x - step]));
        for (std::size_t x = std::max(step, w > step ? w - step : 0); x < w; ++x)
        {
            const std::size_t left = x >= step ? x - step : 0;
            change[x] = std::max(change[x], std::abs(centre[w - 1] - centre[left]));
        }
    }
    // E widened by half a period over R, the mean departure in a (2h + 1)^2 box.
    const float inverse_area = 1.0f / static_cast<float>((2 * h + 1) * (2 * h + 1));
    for (long b = 0; b < measured; ++b)
    {
        std::fill(m_column_sum.begin(), m_column_sum.end(), 0);
        for (long s = b + 2 * d - h; s <= b + 2 * d + h; ++s)
        {
            const std::int32_t* departure = m_departure.data() + static_cast<std::size_t>(s) * w;
            for (std::size_t x = 0; x < w; ++x)
                m_column_sum[x] += departure[x];
        }
        RunningBoxSum(m_column_sum.data(), w, h, m_box.data());
        // Column maxima padded by d zeros each side (E is never negative, so
        // the padding leaves the clamped windows' maxima as they are).
        std::int32_t* column_max = m_column_max.data() + d;
        std::fill(m_column_max.begin(), m_column_max.end(), 0);
        for (long e = b; e <= b + 2 * d; ++e)
        {
            const std::int32_t* change = m_change.data() + static_cast<std::size_t>(e) * w;
            for (std::size_t x = 0; x < w; ++x)
                column_max[x] = std::max(column_max[x], change[x]);
        }
        std::fill(m_widest.begin(), m_widest.end(), 0);
        for (long k = 0; k <= 2 * d; ++k)
        {
            const std::int32_t* shifted = m_column_max.data() + k;
            for (std::size_t x = 0; x < w; ++x)
                m_widest[x] = std::max(m_widest[x], shifted[x]);
        }
        float* ratio = m_ratio.data() + static_cast<std::size_t>(b) * w;
        std::copy(m_widest.begin(), m_widest.end(), m_widest_rows.data() + static_cast<std::size_t>(b) * w);
        for (std::size_t x = 0; x < w; ++x)
            ratio[x] = static_cast<float>(m_widest[x]) /
                       (static_cast<float>(m_box[x]) * inverse_area + NOISE_DEPARTURE);
    }
    // Flat blocks of the scan, rows [first - flat_reach, end + flat_reach):
    // 3 x 3 ones as ground for text, period-sized ones for the screened cores.
    m_luma_margin = block;
    m_scan_luma.resize(static_cast<std::size_t>(rows + 2 * flat_reach + 2 * block) * w);
    for (long b = 0; b < rows + 2 * flat_reach + 2 * block; ++b)
    {
        LumaOfRow(input(first - flat_reach - block + b), w, channels,
                  m_scan_luma.data() + static_cast<std::size_t>(b) * w);
    }
    FlatBlocks(1, rows + 2 * flat_reach, w, m_flat_small.data());
    if (block > 1)
        FlatBlocks(block, rows + 2 * flat_reach, w, m_flat.data());
    else
        m_flat = m_flat_small;
    // Screened cores, rows [first - zone, end + zone): no flat block within
    // `core`, and little left once smoothed (no strong edge, stroke or rule).
    BoxCounts(m_flat.data() + static_cast<std::size_t>(flat_reach - zone - core) * w, w, core, measured,
              m_counts.data());
    for (std::size_t i = 0; i < m_core.size(); ++i)
        m_core[i] = m_counts[i] == 0 && m_ratio[i] < CORE_RATIO ? 1 : 0;
    // The output rows: near flat ground, and within `zone` of a screened core.
    BoxCounts(m_flat_small.data() + static_cast<std::size_t>(flat_reach - near) * w, w, near, rows,
              m_flat_near.data());
    BoxCounts(m_core.data(), w, zone, rows, m_screened.data());

    for (long row = 0; row < rows; ++row)
    {
        const std::size_t offset = static_cast<std::size_t>(row) * w;
        const float* ratio = m_ratio.data() + static_cast<std::size_t>(row + zone) * w;
        const std::int32_t* flat_near = m_flat_near.data() + offset;
        const std::int32_t* screened = m_screened.data() + offset;
        const unsigned char* scan = input(first + row);
        unsigned char* smoothed = m_smoothed.data() + static_cast<std::size_t>(row + margin) * samples;
        unsigned char* destination = output(first + row);
        // Where the smoothed image is flat, smooth it once more: what is left
        // of the screen there (and the scanner's noise) goes too.
        const long base = first - margin;
        Smooth(width, channels, first + row,
               [&](long r) { return m_smoothed.data() + static_cast<std::size_t>(r - base) * samples; },
               m_smoothed2.data(), m_luma2.data());
        const std::int32_t* widest = m_widest_rows.data() + static_cast<std::size_t>(row + zone) * w;
        for (std::size_t x = 0; x < w; ++x)
        {
            const float again = std::max(
                0.0f, std::min(1.0f, (FLAT_CHANGE_HIGH - static_cast<float>(widest[x])) /
                                         (FLAT_CHANGE_HIGH - FLAT_CHANGE_LOW)));
            for (unsigned ch = 0; ch < channels; ++ch)
            {
                const std::size_t n = x * channels + ch;
                m_blend[n] = static_cast<unsigned char>(
                    smoothed[n] + again * static_cast<float>(m_smoothed2[n] - smoothed[n]) + 0.5f);
            }
        }
        smoothed = m_blend.data();
        // The weight of each sample, then the mix, both in straight sweeps.
        for (std::size_t x = 0; x < w; ++x)
        {
            float weight = 1.0f;
            if (flat_near[x] > 0 && screened[x] == 0)
                weight = std::max(0.0f, std::min(1.0f, (HIGH_RATIO - ratio[x]) / (HIGH_RATIO - LOW_RATIO)));
            for (unsigned ch = 0; ch < channels; ++ch)
                m_sample_weight[x * channels + ch] = weight;
        }
        for (std::size_t n = 0; n < samples; ++n)
        {
            const float value = scan[n] + m_sample_weight[n] * static_cast<float>(smoothed[n] - scan[n]);
            destination[n] = static_cast<unsigned char>(value + 0.5f);
        }
    }
}
}
