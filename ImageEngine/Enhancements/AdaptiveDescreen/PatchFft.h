// The windowed power spectrum of one square analysis patch: a radix-2 FFT in
// single precision whose operations run in one fixed order, so the result is
// the same on every build and thread.
#ifndef ADAPTIVE_DESCREEN_PATCH_FFT_H
#define ADAPTIVE_DESCREEN_PATCH_FFT_H

#include <cstddef>
#include <vector>

namespace adaptive
{
class PatchFft
{
public:
    explicit PatchFft(unsigned size); // a power of two, at least 8

    // Adds |F(u, v)|^2 of the Hann-windowed, mean-free patch to power
    // (size rows v, size / 2 + 1 columns u).
    void AddPower(const float* patch, std::size_t stride, double* power);

    std::size_t Bytes() const;

private:
    // AddPower's sweeps, compiled for each instruction set.
    void AddPowerPortable(const float* patch, std::size_t stride, double* power);
    void AddPowerAvx2(const float* patch, std::size_t stride, double* power);
    void AddPowerSweeps(const float* patch, std::size_t stride, double* power);
    // In place on `lanes` transforms at once: element i of lane l at
    // re[r(i) * lanes + l], r reversing the bits of i (the callers place
    // their samples so), the result in order at re[i * lanes + l]. Each
    // element sees the same operations whatever the number of lanes.
    void Transform(float* re, float* im, std::size_t lanes) const;

    unsigned m_size;
    std::vector<unsigned> m_reversed;
    // The twiddles of each butterfly level in turn, contiguous per level.
    std::vector<float> m_cos, m_sin, m_window;
    std::vector<float> m_re, m_im; // size rows v x (size / 2 + 1) columns u after the row pass
    std::vector<float> m_row_re, m_row_im; // size samples x size / 2 pairs of rows, the pairs as lanes
};
}

#endif
