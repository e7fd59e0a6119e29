#include "ScreenAnalysis.h"

#include "PatchFft.h"

#include <algorithm>
#include <cmath>

namespace adaptive
{
namespace
{
const double PI = 3.14159265358979323846;
const int N = static_cast<int>(ANALYSIS_TILE);
// Peaks weaker than this against their ring's median are not considered.
const double PEAK_RATIO = 12.0;
// Two peaks belong to one lattice when their radii agree within this
// fraction and their directions are 90 degrees apart within this angle.
const double SAME_RADIUS = 0.05;
const double RIGHT_ANGLE_TOLERANCE = 4.0;
const double SAME_ANGLE = 4.0;
// Harmonics (m, n) up to this order are traced back to their screen.
const int MAX_HARMONIC = 6;

struct Peak
{
    double u, v; // frequency in bins, v upwards positive in image terms below
    double radius;
    double direction; // degrees in (-90, 90]
    double ratio;
    bool paired = false; // has a partner 90 degrees on
};

class SpectrumView
{
public:
    explicit SpectrumView(const std::vector<double>& power) : m_power(power) {}

    // Any (u, v) with |u| ≤ N / 2, by the symmetry of a real signal's spectrum.
    double At(int u, int v) const
    {
        if (u < 0)
        {
            u = -u;
            v = -v;
        }
        const int row = ((v % N) + N) % N;
        return m_power[static_cast<std::size_t>(row) * SPECTRUM_COLUMNS + u];
    }

private:
    const std::vector<double>& m_power;
};

double ParabolicOffset(double left, double centre, double right)
{
    const double l = std::log(left + 1e-30), c = std::log(centre + 1e-30), r = std::log(right + 1e-30);
    const double curvature = l - 2.0 * c + r;
    if (curvature >= 0.0)
        return 0.0;
    return std::max(-0.5, std::min(0.5, 0.5 * (l - r) / curvature));
}

double DirectionDifference(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 180.0);
    return d > 90.0 ? 180.0 - d : d;
}

// Ring medians by whole radius.
std::vector<double> RingMedians(const SpectrumView& spectrum)
{
    // Rings reach the corners of the spectrum: a diagonal screen is resolved
    // down to 1.5 pixels per cell.
    std::vector<std::vector<double>> rings(N * 3 / 4);
    for (int u = 0; u <= N / 2; ++u)
        for (int v = -N / 2 + 1; v < N / 2; ++v)
        {
            if (u == 0 && v < 0)
                continue;
            const int r = static_cast<int>(std::lround(std::sqrt(static_cast<double>(u * u + v * v))));
            if (r < static_cast<int>(rings.size()))
                rings[r].push_back(spectrum.At(u, v));
        }
    std::vector<double> medians(rings.size(), 0.0);
    for (std::size_t r = 0; r < rings.size(); ++r)
    {
        std::vector<double>& ring = rings[r];
        if (ring.empty())
            continue;
        std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
        medians[r] = ring[ring.size() / 2];
    }
    return medians;
}

// The median of the same axis line from 0.7 to 1.3 times the bin's radius.
double AxisMedian(const SpectrumView& spectrum, int u, int v)
{
    std::vector<double> line;
    const bool along_u = std::abs(v) <= 1;
    const int at = along_u ? u : std::abs(v);
    for (int k = (7 * at) / 10; k <= (13 * at) / 10 && k < N / 2; ++k)
        line.push_back(along_u ? spectrum.At(k, v) : spectrum.At(u, v < 0 ? -k : k));
    std::nth_element(line.begin(), line.begin() + line.size() / 2, line.end());
    return line[line.size() / 2];
}

std::vector<Peak> FindPeaks(const SpectrumView& spectrum)
{
    const std::vector<double> medians = RingMedians(spectrum);
    // A floor for rings that hold almost nothing, so that no ratio overflows.
    double total = 0.0;
    for (double median : medians)
        total += median;
    const double floor = 1e-6 * total / static_cast<double>(medians.size()) + 1e-30;
    const double shortest_radius = N / LONGEST_PERIOD;
    const double longest_radius = N / SHORTEST_PERIOD;
    std::vector<Peak> peaks;
    for (int u = 0; u < N / 2 - 1; ++u)
        for (int v = -N / 2 + 2; v < N / 2 - 1; ++v)
        {
            if (u == 0 && v <= 0)
                continue;
            const double radius = std::sqrt(static_cast<double>(u * u + v * v));
            if (radius < shortest_radius || radius > longest_radius)
                continue;
            const double centre = spectrum.At(u, v);
            bool highest = true;
            for (int dv = -1; dv <= 1 && highest; ++dv)
                for (int du = -1; du <= 1 && highest; ++du)
                    if ((du != 0 || dv != 0) && spectrum.At(u + du, v + dv) >= centre)
                        highest = false;
            if (!highest)
                continue;
            double median = medians[static_cast<std::size_t>(std::lround(radius))];
            // Text lines, rules and page edges put power all along the axes;
            // a peak there must also stand above its stretch of the axis.
            if (std::abs(v) <= 1 || u <= 1)
                median = std::max(median, AxisMedian(spectrum, u, v));
            const double ratio = centre / std::max(median, floor);
            if (ratio < PEAK_RATIO)
                continue;
            Peak peak;
            peak.u = u + ParabolicOffset(spectrum.At(u - 1, v), centre, spectrum.At(u + 1, v));
            peak.v = v + ParabolicOffset(spectrum.At(u, v - 1), centre, spectrum.At(u, v + 1));
            peak.radius = std::sqrt(peak.u * peak.u + peak.v * peak.v);
            // Image rows run downwards; angles are counted anticlockwise.
            peak.direction = std::atan2(-peak.v, peak.u) * 180.0 / PI;
            if (peak.direction <= -90.0)
                peak.direction += 180.0;
            if (peak.direction > 90.0)
                peak.direction -= 180.0;
            peak.ratio = ratio;
            peaks.push_back(peak);
        }
    return peaks;
}

// Near the centre of the spectrum a bin is a large step in radius and
// angle, so the tolerances widen to about one bin there.
double RadiusTolerance(double radius)
{
    return std::max(SAME_RADIUS * radius, 1.0);
}

double AngleTolerance(double radius)
{
    return std::max(RIGHT_ANGLE_TOLERANCE, std::atan(1.0 / radius) * 180.0 / PI);
}

struct Lattice
{
    double radius;
    double direction; // of one of its peaks
    double strength; // the weaker peak's ratio
};

std::vector<Lattice> PairPeaks(std::vector<Peak>& peaks)
{
    std::vector<Lattice> lattices;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        for (std::size_t j = i + 1; j < peaks.size(); ++j)
        {
            Peak& a = peaks[i];
            Peak& b = peaks[j];
            if (std::fabs(a.radius - b.radius) > RadiusTolerance(a.radius))
                continue;
            if (std::fabs(DirectionDifference(a.direction, b.direction) - 90.0) > AngleTolerance(a.radius))
                continue;
            a.paired = b.paired = true;
            lattices.push_back({0.5 * (a.radius + b.radius), a.direction, std::min(a.ratio, b.ratio)});
        }
    return lattices;
}

// Harmonic (m, n) of a lattice: sqrt(m^2 + n^2) times as far out, turned by atan(n / m).
struct Harmonic
{
    double factor;
    double turn; // degrees
};

std::vector<Harmonic> Harmonics()
{
    std::vector<Harmonic> harmonics;
    for (int m = 0; m <= MAX_HARMONIC; ++m)
        for (int n = -MAX_HARMONIC; n <= MAX_HARMONIC; ++n)
            if (m > 0 || n > 0)
                harmonics.push_back({std::sqrt(static_cast<double>(m * m + n * n)),
                                     std::atan2(static_cast<double>(n), static_cast<double>(m)) * 180.0 / PI});
    return harmonics;
}

double ConfidenceOf(double strength)
{
    return std::max(0.0, std::min(1.0, (std::log10(std::max(strength, 1.0)) - 1.0) / 2.0));
}
}

ScreenSpectrum::ScreenSpectrum() : m_power(SPECTRUM_SIZE, 0.0) {}

void ScreenSpectrum::AddPatch(PatchFft& fft, const float* luma, std::size_t luma_stride)
{
    fft.AddPower(luma, luma_stride, m_power.data());
    ++m_patches;
}

void ScreenSpectrum::Add(const ScreenSpectrum& other)
{
    for (std::size_t i = 0; i < SPECTRUM_SIZE; ++i)
        m_power[i] += other.m_power[i];
    m_patches += other.m_patches;
}

void ScreenSpectrum::Clear()
{
    std::fill(m_power.begin(), m_power.end(), 0.0);
    m_patches = 0;
}

ScreenEstimate ScreenSpectrum::Estimate() const
{
    ScreenEstimate estimate;
    if (m_patches == 0)
        return estimate;
    const SpectrumView spectrum(m_power);
    std::vector<Peak> peaks = FindPeaks(spectrum);
    const std::vector<Lattice> lattices = PairPeaks(peaks);
    if (lattices.empty())
        return estimate;
    double best = 0.0;
    for (const Lattice& lattice : lattices)
        best = std::max(best, lattice.strength);
    // The evidence of a screen is its strongest lattice, harmonic or not: a
    // coarse screen spreads its power over many harmonics.
    const double evidence = best;
    // A screen's peaks are its lattice's harmonics: the peak of harmonic
    // (m, n) lies sqrt(m^2 + n^2) times as far out, turned by atan(n / m). So
    // the screen is the lattice that accounts for the most peaks (its own
    // harmonics account for fewer), the strongest of those that account for
    // as many.
    static const std::vector<Harmonic> harmonics = Harmonics();
    auto accounted = [&](const Lattice& lattice) {
        int count = 0;
        for (const Peak& peak : peaks)
        {
            if (!peak.paired || peak.ratio < best / 50.0)
                continue;
            const double times = peak.radius / lattice.radius;
            bool harmonic = false;
            for (const Harmonic& h : harmonics)
                if (std::fabs(times - h.factor) * lattice.radius < RadiusTolerance(peak.radius) &&
                    std::fabs(std::remainder(peak.direction - lattice.direction - h.turn, 90.0)) <
                        AngleTolerance(peak.radius))
                {
                    harmonic = true;
                    break;
                }
            count += harmonic ? 1 : 0;
        }
        return count;
    };
    const Lattice* screen = nullptr;
    int most = 0;
    for (const Lattice& lattice : lattices)
    {
        if (lattice.strength < best / 50.0)
            continue;
        const int count = accounted(lattice);
        if (screen == nullptr || count > most || (count == most && lattice.strength > screen->strength))
        {
            screen = &lattice;
            most = count;
        }
    }
    const double radius = screen->radius;
    // Every lattice peak at the screen's radius refines it and gives an angle.
    double radius_sum = 0.0, weight_sum = 0.0;
    std::vector<std::pair<double, double>> directions; // angle in [0, 90), weight
    for (const Peak& peak : peaks)
        if (peak.paired && std::fabs(peak.radius - radius) < RadiusTolerance(radius))
        {
            const double weight = std::log10(peak.ratio);
            radius_sum += peak.radius * weight;
            weight_sum += weight;
            double angle = std::fmod(peak.direction + 180.0, 90.0);
            directions.push_back({angle, weight});
        }
    estimate.period = N / (radius_sum / weight_sum);
    estimate.confidence = ConfidenceOf(evidence);
    estimate.screened = estimate.confidence >= SCREEN_CONFIDENCE;
    // Group the directions of the several screens.
    std::sort(directions.begin(), directions.end());
    std::vector<std::pair<double, double>> groups; // weighted sum, weight
    std::vector<double> firsts;
    for (const auto& direction : directions)
    {
        double angle = direction.first;
        if (angle > 90.0 - SAME_ANGLE / 2)
            angle -= 90.0;
        bool joined = false;
        for (std::size_t g = 0; g < groups.size() && !joined; ++g)
            if (std::fabs(angle - firsts[g]) < SAME_ANGLE)
            {
                groups[g].first += angle * direction.second;
                groups[g].second += direction.second;
                joined = true;
            }
        if (!joined)
        {
            groups.push_back({angle * direction.second, direction.second});
            firsts.push_back(angle);
        }
    }
    for (const auto& group : groups)
    {
        double angle = std::fmod(group.first / group.second + 90.0, 90.0) + 0.0;
        if (angle > 90.0 - SAME_ANGLE / 2)
            angle = 0.0;
        estimate.angles.push_back(angle);
    }
    std::sort(estimate.angles.begin(), estimate.angles.end());
    return estimate;
}

void LumaRow(const unsigned char* pixels, std::size_t width, unsigned channels, float* luma)
{
    if (channels == 1)
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = pixels[x];
    else
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = 0.25f * static_cast<float>(pixels[3 * x] + 2 * pixels[3 * x + 1] + pixels[3 * x + 2]);
}

ScreenEstimate AnalyseImage(const unsigned char* pixels, std::size_t width, std::size_t height, std::size_t stride,
                            unsigned channels)
{
    ScreenSpectrum spectrum;
    PatchFft fft(ANALYSIS_TILE);
    std::vector<float> luma(width * ANALYSIS_TILE);
    for (std::size_t top = 0; top + ANALYSIS_TILE <= height; top += ANALYSIS_TILE)
    {
        for (std::size_t y = 0; y < ANALYSIS_TILE; ++y)
            LumaRow(pixels + (top + y) * stride, width, channels, luma.data() + y * width);
        for (std::size_t left = 0; left + ANALYSIS_TILE <= width; left += ANALYSIS_TILE)
            spectrum.AddPatch(fft, luma.data() + left, width);
    }
    return spectrum.Estimate();
}
}
