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

#if defined(__AVX2__)
// The same sums with 16-bit multiply-adds, eight pixels per vector: the
// weights are split at 2^14 instead, so that both halves fit 16 bits.
struct PairedWeights
{
    __m256i redBlueHigh, greenHigh, redBlueLow, greenLow;
    __m256i constant;
};

inline __m256i weightPair(long long nFirst, long long nSecond)
{
    const unsigned int nPair =
        (static_cast<unsigned int>(nFirst) & 0xFFFFu) | ((static_cast<unsigned int>(nSecond) & 0xFFFFu) << 16);
    return _mm256_set1_epi32(static_cast<int>(nPair));
}

inline PairedWeights pairWeights(long long nRed, long long nGreen, long long nBlue, int nConstant)
{
    return {weightPair(nRed >> 14, nBlue >> 14), weightPair(nGreen >> 14, 0), weightPair(nRed & 0x3FFF, nBlue & 0x3FFF),
            weightPair(nGreen & 0x3FFF, 0), _mm256_set1_epi32(nConstant)};
}

// floor(sum / 2^27) of eight pixels given as (red, blue) and (green, 0)
// pairs of 16-bit values.
inline __m256i forward8(__m256i redBlue, __m256i green, const PairedWeights& w)
{
    const __m256i high = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(redBlue, w.redBlueHigh), _mm256_madd_epi16(green, w.greenHigh)), w.constant);
    const __m256i low =
        _mm256_add_epi32(_mm256_madd_epi16(redBlue, w.redBlueLow), _mm256_madd_epi16(green, w.greenLow));
    return _mm256_srai_epi32(_mm256_add_epi32(high, _mm256_srli_epi32(low, 14)), 13);
}

// Four vectors of eight results as 32 bytes in pixel order; the unsigned
// saturation of the packs is the clamp to 0 … 255.
inline void storePacked(unsigned char* p, const __m256i (&v)[4])
{
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Converts whole groups of 32 pixels while a 32-byte load from the last
// group's last eight pixels stays inside the row; returns how many.
int rgbRowToYCbCrInGroups(const unsigned char* pRgb, int nCount, unsigned char* pY, unsigned char* pCb,
                          unsigned char* pCr)
{
    const PairedWeights Y_PAIRS = pairWeights(40108016, 78774264, 15204318, 1 << 12);
    const PairedWeights CB_PAIRS = pairWeights(-22544418, -44433448, 67108864, (1 << 20) + (1 << 12));
    const PairedWeights CR_PAIRS = pairWeights(67108864, -56098848, -10878978, (1 << 20) + (1 << 12));
    // Bytes 0 … 11 into the low half, 12 … 23 into the high half, then each
    // pixel's bytes into a 32-bit lane as (red, blue) and (green, 0) pairs.
    const __m256i SPREAD = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i RED_BLUE = _mm256_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1, 0, -1, 2, -1,
                                              3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1);
    const __m256i GREEN = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1,
                                           4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    int nX = 0;
    for (; 3 * nX + 3 * 24 + 32 <= 3 * nCount; nX += 32)
    {
        __m256i y[4], cb[4], cr[4];
        for (int g = 0; g < 4; ++g)
        {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pRgb + 3 * (nX + 8 * g)));
            const __m256i spread = _mm256_permutevar8x32_epi32(raw, SPREAD);
            const __m256i redBlue = _mm256_shuffle_epi8(spread, RED_BLUE);
            const __m256i green = _mm256_shuffle_epi8(spread, GREEN);
            y[g] = forward8(redBlue, green, Y_PAIRS);
            cb[g] = forward8(redBlue, green, CB_PAIRS);
            cr[g] = forward8(redBlue, green, CR_PAIRS);
        }
        storePacked(pY + nX, y);
        storePacked(pCb + nX, cb);
        storePacked(pCr + nX, cr);
    }
    return nX;
}
#endif

void rgbRowToYCbCr(const unsigned char* pRgb, int nCount, unsigned char* pY, unsigned char* pCb,
                   unsigned char* pCr)
{
    int nFrom = 0;
#if defined(__AVX2__)
    nFrom = rgbRowToYCbCrInGroups(pRgb, nCount, pY, pCb, pCr);
#endif
    for (int nX = nFrom; nX < nCount; ++nX)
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

#if defined(__AVX2__)
inline __m256i loadEight(const unsigned char* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i clampEight(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Converts whole groups of eight pixels, writing exactly their 24 bytes;
// returns how many pixels it converted.
int yCbCrRowToRgbInGroups(const unsigned char* pY, const unsigned char* pCb, const unsigned char* pCr, int nCount,
                          unsigned char* pRgb)
{
    const __m256i NEUTRAL = _mm256_set1_epi32(128);
    // Per 128-bit half, four pixels' red, green, blue bytes packed into 12.
    const __m256i PACK = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    int nX = 0;
    for (; nX + 8 <= nCount; nX += 8)
    {
        const __m256i y = loadEight(pY + nX);
        const __m256i cb = _mm256_sub_epi32(loadEight(pCb + nX), NEUTRAL);
        const __m256i cr = _mm256_sub_epi32(loadEight(pCr + nX), NEUTRAL);
        const __m256i red = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(cr, _mm256_set1_epi32(RED_FROM_CR)), _mm256_set1_epi32(1 << 22)), 23);
        const __m256i greenFromCr = _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_set1_epi32(1 << 23), _mm256_mullo_epi32(cr, _mm256_set1_epi32(GREEN_FROM_CR))),
            19);
        const __m256i green = _mm256_srai_epi32(
            _mm256_sub_epi32(greenFromCr, _mm256_mullo_epi32(cb, _mm256_set1_epi32(GREEN_FROM_CB))), 5);
        const __m256i blue = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(cb, _mm256_set1_epi32(BLUE_FROM_CB)), _mm256_set1_epi32(1 << 22)), 23);
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(clampEight(_mm256_add_epi32(y, red)),
                            _mm256_slli_epi32(clampEight(_mm256_add_epi32(y, green)), 8)),
            _mm256_slli_epi32(clampEight(_mm256_add_epi32(y, blue)), 16));
        const __m256i packed = _mm256_shuffle_epi8(pixels, PACK);
        unsigned char* p = pRgb + 3 * nX;
        // The first half's store spills 4 bytes that the second half's
        // exact 12-byte store then writes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        const __m128i second = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), second);
        const int nLastFour = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
        __builtin_memcpy(p + 20, &nLastFour, 4);
    }
    return nX;
}
#endif

void yCbCrRowToRgb(const unsigned char* pY, const unsigned char* pCb, const unsigned char* pCr, int nCount,
                   unsigned char* pRgb)
{
    int nFrom = 0;
#if defined(__AVX2__)
    nFrom = yCbCrRowToRgbInGroups(pY, pCb, pCr, nCount, pRgb);
#endif
    for (int nX = nFrom; nX < nCount; ++nX)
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
