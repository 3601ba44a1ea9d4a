// bufmath: the sample array library.
//
// Nine flat C functions over 16-bit interleaved stereo blocks and double work
// arrays. Every scalar is passed by reference; every function returns 0.
// The caller guarantees that each pointer covers the elements touched.
//
// Count conventions:
//  - zero and copy functions take the last index n and touch elements 0..n;
//  - level functions and the gain limiter take an element count n (0..n-1);
//  - the two block conversions always move 2048 stereo frames (4096 samples).
#ifndef TONQUILL_BUFMATH_H
#define TONQUILL_BUFMATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Frames in one sample block; the block holds twice as many samples.
enum { BUFMATH_BLOCK_FRAMES = 2048 };

// a[k] = block[2k+1], b[k] = block[2k] for k = 0..2047.
int32_t CopyInBufferToRealImag(double* a, double* b, const int16_t* block);

// block[2i] = b[i], block[2i+1] = a[i]: truncated toward zero, low 16 bits kept.
// NaN gives 0; infinities and values beyond the 64-bit range give +-32760.
int32_t CopyRealImagToOutBuffer(int16_t* block, const double* a, const double* b);

int32_t SetDblArrayZero(double* array, const int32_t* n);
int32_t SetIntegerArrayZero(int16_t* array, const int32_t* n);

// result = the larger of the mean absolute values of a[0..n-1] and b[0..n-1];
// 0 when n is 0 or less.
int32_t FindAverage(const double* a, const double* b, double* result, const int32_t* n);

// Elements 0..n copied as one block move; overlapping ranges are safe.
int32_t CopyIntegerArray(int16_t* destination, const int16_t* source, const int32_t* n);

// average = sum |x| / n (truncating, summed in 64 bits); peak = largest
// element, at least 0. Both 0 when n is 0 or less.
int32_t FindIntegerAverage(const int16_t* array, int32_t* average, int32_t* peak, const int32_t* n);

// peak = largest element of 0..n-1, at least 0.
int32_t FindIntegerPeak(const int16_t* array, int32_t* peak, const int32_t* n);

// x = gain * x formed in 32 bits; above 32767 stores 32767, else its low 16 bits.
int32_t CheckIntegerArrayOverload(int16_t* array, const int32_t* n, const int16_t* gain);

#ifdef __cplusplus
}
#endif

#endif
