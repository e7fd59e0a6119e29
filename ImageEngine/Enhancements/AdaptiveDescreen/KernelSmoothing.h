// The separable smoothing of one row with a symmetric kernel of integer taps
// summing to 256, in exact integer arithmetic: the result is
// (sum of taps x taps x samples + 2^15) >> 16, with the first and last
// pixels of a row standing for those beyond it. The rows above and below
// are the caller's (it clamps or synthesises them).
#ifndef ADAPTIVE_DESCREEN_KERNEL_SMOOTHING_H
#define ADAPTIVE_DESCREEN_KERNEL_SMOOTHING_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace adaptive
{
class KernelSmoothing
{
public:
    // taps: 2K + 1 non-negative weights summing to 256; rows of `samples`
    // interleaved samples of `channels` channels.
    void Prepare(const std::vector<std::int32_t>& taps, std::size_t samples, unsigned channels);
    int Radius() const { return m_radius; }

    // rows[0 … 2K]: the rows from K above to K below the smoothed one.
    void Run(const unsigned char* const* rows, unsigned char* smoothed);
    // The same for the samples [begin, end) of the row only, as whole pixels.
    void RunSpan(const unsigned char* const* rows, std::size_t begin, std::size_t end, unsigned char* smoothed);

    std::size_t Bytes() const;

private:
    void RunOn(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed);
    // RunOn's passes, compiled for each instruction set.
    void SweepPortable(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed);
    void SweepAvx2(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed);
    void Sweep(const unsigned char* const* rows, std::size_t samples, unsigned char* smoothed);

    std::vector<std::uint16_t> m_taps;
    int m_radius = 0;
    std::size_t m_samples = 0;
    unsigned m_channels = 1;
    std::vector<std::uint16_t> m_vertical;
    std::vector<unsigned char> m_span; // a span's smoothing, its reach included
    std::vector<const unsigned char*> m_span_rows;
    std::vector<std::uint16_t> m_high, m_low; // padded by K pixels each side
    std::vector<std::uint16_t> m_sum_high, m_sum_low;
};
}

#endif
