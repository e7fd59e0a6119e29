#include "ScreenAnalysis.h"

#include "InstructionSet.h"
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
const double SAME_FOLDED_RADIUS = 0.02;
const double RIGHT_ANGLE_TOLERANCE = 4.0;
const double SAME_ANGLE = 4.0;
// Harmonics (m, n) up to this order are traced back to their screen.
const int MAX_HARMONIC = 6;
// A screen peak is the highest bin within this fraction of its radius.
const double NEIGHBOURHOOD = 0.1;
// Lattices weaker than the strongest by more than this factor are not
// taken for screens.
const double WEAKEST_SHARE = 50.0;

// A frequency as the screen may have it: the peak itself or, for a screen
// finer than two pixels along an axis, the peak one spectrum width on (up to
// the finest screen resolved, or further: a fine screen's harmonics).
struct Frequency
{
    double radius;
    double direction;
    bool further; // past the finest screen resolved
};

struct Peak
{
    double u, v; // frequency in bins, v upwards positive in image terms below
    double radius;
    double direction; // degrees in (-90, 90]
    double ratio;
    bool paired = false; // has a partner 90 degrees on
    std::vector<Frequency> frequencies; // the peak's own first
};

double DirectionOf(double u, double v)
{
    // Image rows run downwards; angles are counted anticlockwise.
    double direction = std::atan2(-v, u) * 180.0 / PI;
    if (direction <= -90.0)
        direction += 180.0;
    if (direction > 90.0)
        direction -= 180.0;
    return direction;
}

class SpectrumView
{
public:
    explicit SpectrumView(const std::vector<double>& power) : m_power(power) {}

    // Any (u, v), by the periodicity and the symmetry of a real signal's spectrum.
    double At(int u, int v) const { return m_power[IndexOf(u, v)]; }
    // The stored bin that holds (u, v).
    static std::size_t IndexOf(int u, int v)
    {
        u = Wrapped(u);
        if (u > N / 2)
        {
            u = N - u;
            v = -v;
        }
        return static_cast<std::size_t>(Wrapped(v)) * SPECTRUM_COLUMNS + static_cast<std::size_t>(u);
    }
    double Stored(std::size_t index) const { return m_power[index]; }

private:
    // k modulo N in 0 … N - 1; the bins asked for lie within a spectrum's
    // width of the stored ones, where a step of N does.
    static int Wrapped(int k)
    {
        if (k >= 0 && k < N)
            return k;
        if (k >= -N && k < 0)
            return k + N;
        return ((k % N) + N) % N;
    }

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

// Distance of two screen angles, which repeat every 90 degrees.
double AngleDistance(double a, double b)
{
    return std::fabs(std::remainder(a - b, 90.0));
}

// The stored bins of each ring of whole radius, ring after ring: the same
// for every spectrum, so worked out once.
struct SpectrumRings
{
    std::vector<std::size_t> bins;
    std::vector<std::size_t> ends; // of each ring's bins
};

const SpectrumRings& RingsOfTheSpectrum()
{
    static const SpectrumRings rings = [] {
        // Rings reach the corners of the spectrum: a diagonal screen is
        // resolved down to 1.5 pixels per cell.
        std::vector<std::vector<std::size_t>> by_ring(N * 3 / 4);
        for (int u = 0; u <= N / 2; ++u)
            for (int v = -N / 2 + 1; v < N / 2; ++v)
            {
                if (u == 0 && v < 0)
                    continue;
                const int r = static_cast<int>(std::lround(std::sqrt(static_cast<double>(u * u + v * v))));
                if (r < static_cast<int>(by_ring.size()))
                    by_ring[static_cast<std::size_t>(r)].push_back(SpectrumView::IndexOf(u, v));
            }
        SpectrumRings made;
        for (const std::vector<std::size_t>& ring : by_ring)
        {
            made.bins.insert(made.bins.end(), ring.begin(), ring.end());
            made.ends.push_back(made.bins.size());
        }
        return made;
    }();
    return rings;
}

// Ring medians by whole radius.
std::vector<double> RingMedians(const SpectrumView& spectrum)
{
    const SpectrumRings& rings = RingsOfTheSpectrum();
    std::vector<double> values(rings.bins.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = spectrum.Stored(rings.bins[i]);
    std::vector<double> medians(rings.ends.size(), 0.0);
    std::size_t begin = 0;
    for (std::size_t r = 0; r < rings.ends.size(); ++r)
    {
        const std::size_t end = rings.ends[r];
        if (end > begin)
        {
            const auto middle = values.begin() + static_cast<std::ptrdiff_t>(begin + (end - begin) / 2);
            std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(begin), middle,
                             values.begin() + static_cast<std::ptrdiff_t>(end));
            medians[r] = *middle;
        }
        begin = end;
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

// Whether no bin within the peak's neighbourhood is higher. The picture
// modulates the screen, so weaker copies of the picture's own spectrum
// flank each screen peak; they lie closer to it than another screen's peak.
bool HighestAround(const SpectrumView& spectrum, int u, int v, double radius)
{
    const double centre = spectrum.At(u, v);
    const int reach = std::max(1, static_cast<int>(NEIGHBOURHOOD * radius));
    // Bins past the spectrum's edge stand for other frequencies.
    for (int dv = std::max(-reach, -N / 2 - v); dv <= std::min(reach, N / 2 - v); ++dv)
        for (int du = -reach; du <= std::min(reach, N / 2 - u); ++du)
            if ((du != 0 || dv != 0) && du * du + dv * dv <= reach * reach && spectrum.At(u + du, v + dv) > centre)
                return false;
    return true;
}

std::vector<Frequency> FrequenciesOf(const Peak& peak)
{
    std::vector<Frequency> frequencies{{peak.radius, peak.direction, false}};
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
        {
            if (i == 0 && j == 0)
                continue;
            const double u = peak.u + i * N, v = peak.v + j * N;
            const double radius = std::sqrt(u * u + v * v);
            frequencies.push_back({radius, DirectionOf(u, v), radius > N / SHORTEST_PERIOD});
        }
    return frequencies;
}

// The level a bin is measured against: its ring's median, above a floor for
// rings that hold almost nothing, so that no ratio overflows.
class RingLevels
{
public:
    explicit RingLevels(const SpectrumView& spectrum) : m_medians(RingMedians(spectrum))
    {
        double total = 0.0;
        for (double median : m_medians)
            total += median;
        m_floor = 1e-6 * total / static_cast<double>(m_medians.size()) + 1e-30;
    }
    // Of the ring at this radius, which lies within the spectrum's rings.
    double Median(double radius) const { return m_medians[static_cast<std::size_t>(std::lround(radius))]; }
    // Of the ring of this whole radius.
    double MedianOfRing(std::size_t ring) const { return m_medians[ring]; }
    std::size_t Rings() const { return m_medians.size(); }
    double Floor() const { return m_floor; }
    bool Holds(double radius) const { return std::lround(radius) < static_cast<long>(m_medians.size()); }

private:
    std::vector<double> m_medians;
    double m_floor = 0.0;
};

// Whether every bin beside (u, v) is lower.
bool AboveItsNeighbours(const SpectrumView& spectrum, int u, int v)
{
    const double centre = spectrum.At(u, v);
    for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du)
            if ((du != 0 || dv != 0) && spectrum.At(u + du, v + dv) >= centre)
                return false;
    return true;
}

// The level a bin at (u, v), `radius` out, stands against: its ring's median
// and, near the axes, its stretch of the axis too, since text lines, rules
// and page edges put power all along them. (u, v) is taken in the half of
// the spectrum that is stored.
double LevelAt(const SpectrumView& spectrum, const RingLevels& levels, int u, int v, double radius)
{
    if (u < 0)
    {
        u = -u;
        v = -v;
    }
    double level = levels.Median(radius);
    if (std::abs(v) <= 1 || u <= 1)
        level = std::max(level, AxisMedian(spectrum, u, v));
    return std::max(level, levels.Floor());
}

// A bin FindPeaks looks at: within the radii of the periods looked for.
struct PeakBin
{
    int u, v;
    double radius;
    std::size_t index; // the stored bin
    std::size_t ring;  // of whole radius
};

// The same for every spectrum, so worked out once; in the order in which
// peaks are found.
const std::vector<PeakBin>& PeakBins()
{
    static const std::vector<PeakBin> bins = [] {
        const double shortest_radius = N / LONGEST_PERIOD;
        const double longest_radius = N / SHORTEST_PERIOD;
        std::vector<PeakBin> made;
        for (int u = 0; u < N / 2 - 1; ++u)
            for (int v = -N / 2 + 2; v < N / 2 - 1; ++v)
            {
                if (u == 0 && v <= 0)
                    continue;
                const double radius = std::sqrt(static_cast<double>(u * u + v * v));
                if (radius < shortest_radius || radius > longest_radius)
                    continue;
                made.push_back({u, v, radius, SpectrumView::IndexOf(u, v),
                                static_cast<std::size_t>(std::lround(radius))});
            }
        return made;
    }();
    return bins;
}

std::vector<Peak> FindPeaks(const SpectrumView& spectrum, const RingLevels& levels)
{
    // Most bins stand too low against their ring alone, the level near the
    // axes being no lower than that. Those below this share of PEAK_RATIO
    // times their ring's level would fail the exact test by far more than
    // its rounding, so they are passed over without a division.
    const double certainly_below = PEAK_RATIO * (1.0 - 1.0 / (1LL << 40));
    std::vector<double> ring_level(levels.Rings());
    for (std::size_t ring = 0; ring < ring_level.size(); ++ring)
        ring_level[ring] = std::max(levels.MedianOfRing(ring), levels.Floor());
    std::vector<Peak> peaks;
    for (const PeakBin& bin : PeakBins())
    {
        const double centre = spectrum.Stored(bin.index);
        const double level = ring_level[bin.ring];
        if (centre < certainly_below * level || centre / level < PEAK_RATIO)
            continue;
        const int u = bin.u, v = bin.v;
        const double radius = bin.radius;
        if (!AboveItsNeighbours(spectrum, u, v))
            continue;
        const double ratio = centre / LevelAt(spectrum, levels, u, v, radius);
        if (ratio < PEAK_RATIO || !HighestAround(spectrum, u, v, radius))
            continue;
        Peak peak;
        peak.u = u + ParabolicOffset(spectrum.At(u - 1, v), centre, spectrum.At(u + 1, v));
        peak.v = v + ParabolicOffset(spectrum.At(u, v - 1), centre, spectrum.At(u, v + 1));
        peak.radius = std::sqrt(peak.u * peak.u + peak.v * peak.v);
        peak.direction = DirectionOf(peak.u, peak.v);
        peak.ratio = ratio;
        peak.frequencies = FrequenciesOf(peak);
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
    std::size_t first; // its peaks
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
            lattices.push_back({0.5 * (a.radius + b.radius), a.direction, std::min(a.ratio, b.ratio), i});
        }
    return lattices;
}

// Harmonic (m, n) of a lattice: sqrt(m^2 + n^2) times as far out, turned by atan(n / m).
struct Harmonic
{
    double factor;
    double turn; // degrees
};

// By factor, ascending.
std::vector<Harmonic> Harmonics()
{
    std::vector<Harmonic> harmonics;
    for (int m = 0; m <= MAX_HARMONIC; ++m)
        for (int n = -MAX_HARMONIC; n <= MAX_HARMONIC; ++n)
            if (m > 0 || n > 0)
                harmonics.push_back({std::sqrt(static_cast<double>(m * m + n * n)),
                                     std::atan2(static_cast<double>(n), static_cast<double>(m)) * 180.0 / PI});
    std::stable_sort(harmonics.begin(), harmonics.end(),
                     [](const Harmonic& a, const Harmonic& b) { return a.factor < b.factor; });
    return harmonics;
}

// The harmonics that may put a frequency of this radius near a ruling's
// radius: their factors lie within RadiusTolerance of the ratio.
std::pair<std::vector<Harmonic>::const_iterator, std::vector<Harmonic>::const_iterator>
HarmonicsNear(double frequency_radius, double radius)
{
    static const std::vector<Harmonic> harmonics = Harmonics();
    const double tolerance = RadiusTolerance(frequency_radius);
    const auto first = std::lower_bound(harmonics.begin(), harmonics.end(), (frequency_radius - tolerance) / radius,
                                        [](const Harmonic& h, double factor) { return h.factor < factor; });
    auto last = first;
    while (last != harmonics.end() && last->factor <= (frequency_radius + tolerance) / radius)
        ++last;
    return {first, last};
}

// Whether the peak, or its alias, is a harmonic above the first of the lattice.
bool HigherHarmonic(const Peak& peak, const Lattice& lattice)
{
    for (const Frequency& f : peak.frequencies)
    {
        if (f.further)
            continue;
        const auto near = HarmonicsNear(f.radius, lattice.radius);
        for (auto h = near.first; h != near.second; ++h)
            if (h->factor > 1.0 + SAME_RADIUS &&
                std::fabs(f.radius - h->factor * lattice.radius) < RadiusTolerance(f.radius) &&
                AngleDistance(f.direction, lattice.direction + h->turn) < AngleTolerance(f.radius))
                return true;
    }
    return false;
}

// How far a folded peak may lie from a radius: folding adds no error, and far
// out the common tolerance would take chance peaks for folded screens.
double FoldedTolerance(double radius)
{
    return std::max(SAME_FOLDED_RADIUS * radius, 1.0);
}

// The peak's frequency at this radius (itself or an alias), if it has one.
const Frequency* AtRadius(const Peak& peak, double radius)
{
    for (const Frequency& f : peak.frequencies)
        if (!f.further &&
            std::fabs(f.radius - radius) < (&f == &peak.frequencies.front() ? RadiusTolerance(radius) : FoldedTolerance(radius)))
            return &f;
    return nullptr;
}

// Folded harmonics are traced back from up to this radius.
const double FURTHEST_HARMONIC = 2.0 * N;

// One of the screens of a ruling: its angle, and whether its peaks show
// folded back by the spectrum's width.
struct ScreenAngle
{
    double angle;
    bool folded;
};

// Whether the peak, or its alias, is a harmonic of one of the screens of a
// ruling. A folded screen's harmonics lie further out still, and fold back too.
bool HarmonicOfRuling(const Peak& peak, double radius, const std::vector<ScreenAngle>& screens)
{
    for (const Frequency& f : peak.frequencies)
    {
        if (f.radius > FURTHEST_HARMONIC)
            continue;
        const auto near = HarmonicsNear(f.radius, radius);
        for (auto h = near.first; h != near.second; ++h)
            for (const ScreenAngle& screen : screens)
                if ((screen.folded || !f.further) &&
                    std::fabs(f.radius - h->factor * radius) <
                        (screen.folded ? FoldedTolerance(f.radius) : RadiusTolerance(f.radius)) &&
                    AngleDistance(f.direction, screen.angle + h->turn) < AngleTolerance(f.radius))
                    return true;
    }
    return false;
}

double ConfidenceOf(double strength)
{
    return std::max(0.0, std::min(1.0, (std::log10(std::max(strength, 1.0)) - 1.0) / 2.0));
}

// Angles 0 … 90 with their weights, grouped: the strongest of a group leads
// it, the others within SAME_ANGLE / 2 of it refine it, and those a little
// farther (flanks of the same screen) are left out.
std::vector<double> GroupAngles(std::vector<std::pair<double, double>> directions)
{
    std::sort(directions.begin(), directions.end(),
              [](const std::pair<double, double>& a, const std::pair<double, double>& b) { return a.second > b.second; });
    std::vector<double> leaders, sums, weights;
    for (const auto& direction : directions)
    {
        bool placed = false;
        for (std::size_t g = 0; g < leaders.size() && !placed; ++g)
        {
            const double offset = std::remainder(direction.first - leaders[g], 90.0);
            if (std::fabs(offset) < SAME_ANGLE / 2)
            {
                sums[g] += offset * direction.second;
                weights[g] += direction.second;
            }
            placed = std::fabs(offset) < 2.0 * SAME_ANGLE;
        }
        if (!placed)
        {
            leaders.push_back(direction.first);
            sums.push_back(0.0);
            weights.push_back(direction.second);
        }
    }
    std::vector<double> angles;
    for (std::size_t g = 0; g < leaders.size(); ++g)
    {
        double angle = std::fmod(leaders[g] + sums[g] / weights[g] + 180.0, 90.0);
        if (angle > 90.0 - SAME_ANGLE / 2)
            angle = 0.0;
        angles.push_back(angle);
    }
    std::sort(angles.begin(), angles.end());
    return angles;
}

// A lower peak at a known place: a bin within a bin of (radius, direction),
// above the bins beside it and FUNDAMENTAL_RATIO above its level.
const double FUNDAMENTAL_RATIO = 4.0;
bool PeakNear(const SpectrumView& spectrum, const RingLevels& levels, double radius, double direction)
{
    const double turn = direction * PI / 180.0;
    const int u0 = static_cast<int>(std::lround(radius * std::cos(turn)));
    const int v0 = static_cast<int>(std::lround(-radius * std::sin(turn)));
    for (int v = v0 - 1; v <= v0 + 1; ++v)
        for (int u = u0 - 1; u <= u0 + 1; ++u)
        {
            const double r = std::sqrt(static_cast<double>(u * u + v * v));
            if (std::fabs(r - radius) > RadiusTolerance(radius) || !levels.Holds(r))
                continue;
            if (AboveItsNeighbours(spectrum, u, v) &&
                spectrum.At(u, v) >= FUNDAMENTAL_RATIO * LevelAt(spectrum, levels, u, v, r))
                return true;
        }
    return false;
}

// Harmonics up to this factor are traced back to a lower fundamental.
const double FURTHEST_TRACED = 4.3;

// The screen found may be a harmonic (m, n) of a coarser one: where a
// picture's power crowds the centre of the spectrum, a coarse screen's
// fundamentals may stand lower than PEAK_RATIO while its harmonics stand
// out. It is taken for the coarser screen where, for every angle found, the
// coarser lattice's two peaks show at that angle turned back by atan(n / m)
// (either way); of several such, the one furthest down. Where one of the
// coarser screens stands out as a lattice of its own, one peak of each of
// the others is enough: few patches of a picture show the fundamentals of
// the lighter inks only in part.
void TraceFundamental(const SpectrumView& spectrum, const RingLevels& levels, const std::vector<Lattice>& lattices,
                      double scale, ScreenEstimate& estimate)
{
    static const std::vector<Harmonic> harmonics = Harmonics();
    const double radius = scale * N / estimate.period;
    for (auto h = harmonics.rbegin(); h != harmonics.rend(); ++h)
    {
        if (h->factor > FURTHEST_TRACED || h->factor < 1.0 + SAME_RADIUS ||
            estimate.period * h->factor > LONGEST_PERIOD)
            continue;
        const double fundamental = radius / h->factor;
        const bool established = std::any_of(lattices.begin(), lattices.end(), [&](const Lattice& lattice) {
            return std::fabs(lattice.radius - fundamental) < RadiusTolerance(fundamental);
        });
        auto shows = [&](double direction) {
            const bool first = PeakNear(spectrum, levels, fundamental, direction);
            const bool second = PeakNear(spectrum, levels, fundamental, direction + 90.0);
            return (first && second) || (established && (first || second));
        };
        std::vector<std::pair<double, double>> directions;
        for (double angle : estimate.angles)
        {
            if (shows(angle - h->turn))
                directions.push_back({std::fmod(angle - h->turn + 180.0, 90.0), 1.0});
            else if (shows(angle + h->turn))
                directions.push_back({std::fmod(angle + h->turn + 180.0, 90.0), 1.0});
            else
                break;
        }
        if (directions.size() == estimate.angles.size())
        {
            estimate.period *= h->factor;
            estimate.angles = GroupAngles(directions);
            return;
        }
    }
}
}

ScreenSpectrum::ScreenSpectrum(unsigned scale) : m_power(SPECTRUM_SIZE, 0.0), m_scale(scale) {}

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
    const RingLevels levels(spectrum);
    std::vector<Peak> peaks = FindPeaks(spectrum, levels);
    const std::vector<Lattice> lattices = PairPeaks(peaks);
    if (lattices.empty())
        return estimate;
    // Lattices of the periods this spectrum measures (in image pixels).
    const double scale = static_cast<double>(m_scale);
    const double shortest = m_scale == 1 ? SHORTEST_PERIOD : COARSE_FROM;
    auto measured = [&](const Lattice& lattice) {
        const double period = scale * N / lattice.radius;
        return period >= shortest && period <= LONGEST_PERIOD;
    };
    double best = 0.0;
    for (const Lattice& lattice : lattices)
        if (measured(lattice))
            best = std::max(best, lattice.strength);
    if (best == 0.0)
        return estimate;
    // The evidence of a screen is its strongest lattice, harmonic or not: a
    // coarse screen spreads its power over many harmonics.
    const double weakest = best / WEAKEST_SHARE;
    std::vector<const Lattice*> candidates;
    for (const Lattice& lattice : lattices)
        if (lattice.strength >= weakest && measured(lattice))
            candidates.push_back(&lattice);
    // A screen's peaks are its lattice's harmonics, and the several screens
    // of a colour page share its ruling at other angles (a screen finer than
    // two pixels along an axis shows folded back by the spectrum's width, and
    // so do its harmonics). So the screen is, of the lattices that are no
    // other's higher harmonic, the one whose ruling's screens account for the
    // most peaks with their harmonics, then the one whose ruling the most
    // screens share, then the strongest.
    struct Score
    {
        int screens = 0, accounted = 0;
        double strength = 0.0;
        bool operator>(const Score& other) const
        {
            if (accounted != other.accounted)
                return accounted > other.accounted;
            if (screens != other.screens)
                return screens > other.screens;
            return strength > other.strength;
        }
    };
    std::vector<const Lattice*> fundamentals;
    for (const Lattice* lattice : candidates)
    {
        bool harmonic = false;
        for (const Lattice* other : candidates)
            if (other->radius < lattice->radius && HigherHarmonic(peaks[lattice->first], *other))
                harmonic = true;
        if (!harmonic)
            fundamentals.push_back(lattice);
    }
    const Lattice* screen = nullptr;
    Score top;
    for (const Lattice* lattice : fundamentals)
    {
        Score score;
        score.strength = lattice->strength;
        std::vector<ScreenAngle> angles;
        for (const Lattice* other : fundamentals)
        {
            const Peak& peak = peaks[other->first];
            const Frequency* at = AtRadius(peak, lattice->radius);
            if (at == nullptr)
                continue;
            const bool known = std::any_of(angles.begin(), angles.end(), [&](const ScreenAngle& angle) {
                return AngleDistance(angle.angle, at->direction) < SAME_ANGLE;
            });
            if (!known)
                angles.push_back({at->direction, at != &peak.frequencies.front()});
        }
        score.screens = static_cast<int>(angles.size());
        for (const Peak& peak : peaks)
            if (peak.paired && peak.ratio >= weakest && HarmonicOfRuling(peak, lattice->radius, angles))
                ++score.accounted;
        if (screen == nullptr || score > top)
        {
            screen = lattice;
            top = score;
        }
    }
    const double radius = screen->radius;
    // Every lattice peak at the screen's radius refines it and gives an angle.
    double radius_sum = 0.0, weight_sum = 0.0;
    std::vector<std::pair<double, double>> directions; // angle in [0, 90), weight
    for (const Peak& peak : peaks)
    {
        if (!peak.paired || peak.ratio < weakest)
            continue;
        const Frequency* at = AtRadius(peak, radius);
        if (at == nullptr)
            continue;
        const double weight = std::log10(peak.ratio);
        radius_sum += at->radius * weight;
        weight_sum += weight;
        directions.push_back({std::fmod(at->direction + 180.0, 90.0), weight});
    }
    estimate.period = scale * N / (radius_sum / weight_sum);
    estimate.confidence = ConfidenceOf(best);
    // A halved patch holds only about ANALYSIS_TILE / 6 cells of a screen
    // twice the period the halving starts from: its peaks spread over more
    // bins and stand lower above their ring, the more so for the several
    // screens of a colour page.
    const bool few_cells = m_scale > 1 && estimate.period >= 2.0 * COARSE_FROM;
    estimate.screened = few_cells ? estimate.confidence >= FEW_CELLS_SCREEN_CONFIDENCE ||
                                        top.accounted >= FEW_CELLS_SCREEN_PEAKS
                                  : estimate.confidence >= SCREEN_CONFIDENCE;
    estimate.angles = GroupAngles(directions);
    // Several screens only: below a single screen's lattice lie the axes and
    // diagonals along which type and rules put their power.
    if (estimate.screened && estimate.angles.size() > 1)
        TraceFundamental(spectrum, levels, lattices, scale, estimate);
    return estimate;
}

ScreenEstimate Combine(const ScreenEstimate& fine, const ScreenEstimate& coarse)
{
    if (!coarse.screened)
    {
        // Both spectra showing one lattice of a screen that leaves few cells
        // in a halved patch add up to the evidence of a screen.
        const bool agree = fine.confidence > 0.0 && std::fabs(fine.period - coarse.period) < SAME_RADIUS * coarse.period;
        if (!fine.screened && agree && coarse.period >= 2.0 * COARSE_FROM &&
            fine.confidence + coarse.confidence >= SCREEN_CONFIDENCE)
        {
            ScreenEstimate joint = coarse;
            joint.screened = true;
            return joint;
        }
        return fine;
    }
    if (!fine.screened)
        return coarse;
    // The same screen, which the coarse patches resolve better.
    if (std::fabs(fine.period - coarse.period) < SAME_RADIUS * coarse.period)
        return coarse;
    // The fine patches may take the rosette of a coarse colour screen for a
    // screen of fewer angles; otherwise the fine estimate stands, since a
    // fine screen folds back into the halved luminance as a lattice of its own.
    return coarse.angles.size() > fine.angles.size() && coarse.confidence >= fine.confidence ? coarse : fine;
}

bool NeedsCoarse(const ScreenEstimate& fine)
{
    // A coarse colour screen may show no lattice at all in the fine patches:
    // they hold too few of its cells, its several screens crowd the centre of
    // the spectrum, and a picture's power there drowns them where it covers
    // only part of the tile rows.
    if (!fine.screened)
        return true;
    return fine.period >= (1.0 - SAME_RADIUS) * COARSE_FROM;
}

void HalveLuma(const float* luma, std::size_t stride, std::size_t width, std::size_t rows, float* halved)
{
    const std::size_t columns = width / 2;
    for (std::size_t y = 0; y + 1 < rows; y += 2)
    {
        const float* top = luma + y * stride;
        const float* bottom = top + stride;
        float* out = halved + (y / 2) * columns;
        for (std::size_t x = 0; x < columns; ++x)
            out[x] = 0.25f * ((top[2 * x] + top[2 * x + 1]) + (bottom[2 * x] + bottom[2 * x + 1]));
    }
}

namespace
{
void LumaRowSweep(const unsigned char* pixels, std::size_t width, unsigned channels, float* luma)
{
    if (channels == 1)
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = pixels[x];
    else
        for (std::size_t x = 0; x < width; ++x)
            luma[x] = 0.25f * static_cast<float>(pixels[3 * x] + 2 * pixels[3 * x + 1] + pixels[3 * x + 2]);
}

ADAPTIVE_PORTABLE_LOOPS void LumaRowPortable(const unsigned char* pixels, std::size_t width, unsigned channels,
                                             float* luma)
{
    LumaRowSweep(pixels, width, channels, luma);
}

#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
ADAPTIVE_AVX2_LOOPS void LumaRowAvx2(const unsigned char* pixels, std::size_t width, unsigned channels, float* luma)
{
    LumaRowSweep(pixels, width, channels, luma);
}
#endif
}

void LumaRow(const unsigned char* pixels, std::size_t width, unsigned channels, float* luma)
{
#if defined(ADAPTIVE_HAS_AVX2_LOOPS)
    if (ActiveInstructionSet() == InstructionSet::Avx2)
    {
        LumaRowAvx2(pixels, width, channels, luma);
        return;
    }
#endif
    LumaRowPortable(pixels, width, channels, luma);
}

ScreenEstimate AnalyseImage(const unsigned char* pixels, std::size_t width, std::size_t height, std::size_t stride,
                            unsigned channels)
{
    ScreenSpectrum fine;
    ScreenSpectrum coarse(2);
    PatchFft fft(ANALYSIS_TILE);
    const std::size_t band = 2 * ANALYSIS_TILE;
    std::vector<float> luma(width * band);
    std::vector<float> halved((width / 2) * ANALYSIS_TILE);
    for (std::size_t top = 0; top + ANALYSIS_TILE <= height; top += band)
    {
        const std::size_t rows = std::min(band, height - top) / ANALYSIS_TILE * ANALYSIS_TILE;
        for (std::size_t y = 0; y < rows; ++y)
            LumaRow(pixels + (top + y) * stride, width, channels, luma.data() + y * width);
        for (std::size_t y = 0; y < rows; y += ANALYSIS_TILE)
            for (std::size_t left = 0; left + ANALYSIS_TILE <= width; left += ANALYSIS_TILE)
                fine.AddPatch(fft, luma.data() + y * width + left, width);
        if (rows < band)
            continue;
        HalveLuma(luma.data(), width, width, band, halved.data());
        for (std::size_t left = 0; left + ANALYSIS_TILE <= width / 2; left += ANALYSIS_TILE)
            coarse.AddPatch(fft, halved.data() + left, width / 2);
    }
    const ScreenEstimate estimate = fine.Estimate();
    return NeedsCoarse(estimate) ? Combine(estimate, coarse.Estimate()) : estimate;
}
}
