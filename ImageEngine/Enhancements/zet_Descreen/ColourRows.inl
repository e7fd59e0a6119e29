// Whole rows through the colour conversions, in 32-bit integer arithmetic
// that gives exactly the bytes of rgbToYCbCr and yCbCrToRgb for every input;
// plain loops, so that the compiler spreads them over the vector lanes of
// the instruction set of the including file.
//
// Why integers reproduce the double formulas: every coefficient is a
// single-precision value and so an integer multiple of 2^-27 (forward) or
// 2^-24 (inverse); products with bytes and their sums fit a double's
// mantissa, so the double results are the exact rational ones, and rounding
// them is floor((scaled sum + half) / scale). Truncation towards zero and
// flooring differ only below 0, where the clamp makes both 0. Sums that would
// overflow 32 bits are floored in two steps, by
// floor((2^k a + b) / 2^n) = floor((a + floor(b / 2^k)) / 2^(n − k)).

namespace colour_rows
{
// Forward coefficients times 2^27, split as high × 2^16 + low with
// 0 ≤ low < 2^16.
struct SplitWeight
{
    int nHigh;
    int nLow;
};

constexpr SplitWeight split(long long nWeight)
{
    return {static_cast<int>(nWeight >> 16), static_cast<int>(nWeight & 0xFFFF)};
}

constexpr SplitWeight Y_WEIGHTS[3] = {split(40108016), split(78774264), split(15204318)};
constexpr SplitWeight CB_WEIGHTS[3] = {split(-22544418), split(-44433448), split(67108864)};
constexpr SplitWeight CR_WEIGHTS[3] = {split(67108864), split(-56098848), split(-10878978)};
// The rounding half 2^26 and the chroma offset 128 × 2^27, in units of 2^16.
constexpr int FORWARD_HALF = 1 << 10;
constexpr int CHROMA_OFFSET = 1 << 18;

inline int forward(const SplitWeight (&w)[3], int nRed, int nGreen, int nBlue, int nConstant)
{
    const int nHigh = nRed * w[0].nHigh + nGreen * w[1].nHigh + nBlue * w[2].nHigh + nConstant;
    const int nLow = nRed * w[0].nLow + nGreen * w[1].nLow + nBlue * w[2].nLow;
    return (nHigh + (nLow >> 16)) >> 11;
}

inline int clampToByte(int nValue)
{
    return nValue < 0 ? 0 : nValue > 255 ? 255 : nValue;
}

// Inverse: red from Cr 11761975 × 2^-23, blue from Cb 14860285 × 2^-23, green
// from Cb 11 × 2^-5 and from Cr 11976701 × 2^-24.
constexpr int RED_FROM_CR = 11761975;
constexpr int BLUE_FROM_CB = 14860285;
constexpr int GREEN_FROM_CB = 11;
constexpr int GREEN_FROM_CR = 11976701;

void rgbRowToYCbCr(const unsigned char* pRgb, int nCount, unsigned char* pY, unsigned char* pCb,
                   unsigned char* pCr)
{
    for (int nX = 0; nX < nCount; ++nX)
    {
        const int nRed = pRgb[3 * nX];
        const int nGreen = pRgb[3 * nX + 1];
        const int nBlue = pRgb[3 * nX + 2];
        // Y never leaves 0 … 255: its weights sum to less than 1.
        pY[nX] = static_cast<unsigned char>(forward(Y_WEIGHTS, nRed, nGreen, nBlue, FORWARD_HALF));
        pCb[nX] = static_cast<unsigned char>(
            clampToByte(forward(CB_WEIGHTS, nRed, nGreen, nBlue, CHROMA_OFFSET + FORWARD_HALF)));
        pCr[nX] = static_cast<unsigned char>(
            clampToByte(forward(CR_WEIGHTS, nRed, nGreen, nBlue, CHROMA_OFFSET + FORWARD_HALF)));
    }
}

void yCbCrRowToRgb(const unsigned char* pY, const unsigned char* pCb, const unsigned char* pCr, int nCount,
                   unsigned char* pRgb)
{
    for (int nX = 0; nX < nCount; ++nX)
    {
        const int nY = pY[nX];
        const int nCb = pCb[nX] - 128;
        const int nCr = pCr[nX] - 128;
        const int nRed = (nCr * RED_FROM_CR + (1 << 22)) >> 23;
        const int nGreen = (-GREEN_FROM_CB * nCb + ((-nCr * GREEN_FROM_CR + (1 << 23)) >> 19)) >> 5;
        const int nBlue = (nCb * BLUE_FROM_CB + (1 << 22)) >> 23;
        pRgb[3 * nX] = static_cast<unsigned char>(clampToByte(nY + nRed));
        pRgb[3 * nX + 1] = static_cast<unsigned char>(clampToByte(nY + nGreen));
        pRgb[3 * nX + 2] = static_cast<unsigned char>(clampToByte(nY + nBlue));
    }
}
}
