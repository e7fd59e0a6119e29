// Fixed-coefficient conversions between RGB and full-range luminance/chroma.
#ifndef ZET_DESCREEN_COLOUR_CONVERSION_H
#define ZET_DESCREEN_COLOUR_CONVERSION_H

// Inputs are passed by value, so the outputs may overwrite the same pixel.
void rgbToYCbCr(unsigned char byRed, unsigned char byGreen, unsigned char byBlue, unsigned char* pY,
                unsigned char* pCb, unsigned char* pCr);

// Not an exact inverse, as both directions round to bytes.
void yCbCrToRgb(unsigned char byY, unsigned char byCb, unsigned char byCr, unsigned char* pRed,
                unsigned char* pGreen, unsigned char* pBlue);

#endif
