// The smoothing kernel for a screen of a single angle: a square one period
// wide, turned to the screen's angle. Its transform vanishes on every
// frequency of the screen's square lattice, the diagonal ones included, so a
// single such box removes the screen with far less blur than the two
// axis-aligned boxes that a screen of several angles needs.
//
// The taps are the square's share of each pixel, counted on a fixed grid of
// sub-pixel points in integer arithmetic, so the same period and angle give
// the same taps on every platform. Sampled on pixels, the square keeps its
// zeros only while the period is well above two pixels: where it would leave
// more than LARGEST_RESIDUAL of the screen's first frequencies, it stays
// unset and the two boxes smooth instead.
#ifndef ADAPTIVE_DESCREEN_TURNED_BOX_KERNEL_H
#define ADAPTIVE_DESCREEN_TURNED_BOX_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adaptive
{
// A screen's angle as its cosine and sine in fixed point, multiples of
// 1 / TURN_SCALE: what is made of them then does not depend on the last bits
// of the library's cosine.
const double TURN_SCALE = 1048576.0;
struct Turn
{
    long long cosine, sine;
};
Turn TurnOf(double angle);

class TurnedBoxKernel
{
public:
    // The taps for a screen of `period` pixels at `angle` degrees; an angle
    // below zero, or a screen the taps would not remove, leaves it unset.
    void Set(double period, double angle);
    bool IsSet() const { return !m_taps.empty(); }
    // How far the taps reach from the centre, in rows and in columns.
    int Radius() const { return m_radius; }
    // Tap weight at an offset, 0 outside the kernel; the weights sum to TOTAL.
    std::int32_t Weight(int dy, int dx) const;
    static constexpr std::int32_t TOTAL = 65536;
    // The largest response allowed at the lattice's fundamentals and diagonals.
    static constexpr double LARGEST_RESIDUAL = 0.04;
    // The response of the taps to a frequency, in cycles per pixel.
    double Response(double across, double down) const;

    // Sizes the scratch rows for rows of `samples` interleaved samples of
    // `channels` channels, once per band.
    void Prepare(std::size_t samples, unsigned channels);
    // rows[0 … 2 Radius()]: the rows from Radius() above to Radius() below
    // the smoothed one; columns beyond the row's ends repeat its end pixels.
    void Smooth(const unsigned char* const* rows, unsigned char* smoothed);

    std::size_t Bytes() const;

private:
    // One of each pair of mirrored taps; the centre tap apart.
    struct Tap
    {
        int dy;
        int dx;
        std::uint32_t weight;
    };
    // Taps [begin, end) of one weight.
    struct Group
    {
        std::uint32_t weight;
        std::size_t begin;
        std::size_t end;
    };
    // Smooth's sweeps, compiled for each instruction set.
    void SweepPortable(const unsigned char* const* rows, unsigned char* smoothed);
    void SweepAvx2(const unsigned char* const* rows, unsigned char* smoothed);
    void Sweep(const unsigned char* const* rows, unsigned char* smoothed);

    double m_period = 0.0;
    double m_angle = -1.0;
    int m_radius = 0;
    std::uint32_t m_centre = 0;
    std::vector<Tap> m_taps;
    std::vector<Group> m_groups;
    std::vector<std::int32_t> m_grid; // (2 radius + 1)^2 weights, for Weight
    std::size_t m_samples = 0;
    unsigned m_channels = 1;
    std::vector<std::uint32_t> m_sums;
    std::vector<std::uint16_t> m_pairs; // the samples of a group's taps, summed
};
}

#endif
