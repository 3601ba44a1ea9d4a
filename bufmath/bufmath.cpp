#include "bufmath.h"

#include <cmath>
#include <cstring>

namespace {

// The block processor's clip level, used for values no 64-bit integer holds.
constexpr int16_t kClipLevel = 32760;

// Truncates toward zero and keeps the low 16 bits, without saturation.
// Values no 64-bit integer can hold have no low bits: NaN gives 0, the
// infinities and the values beyond the 64-bit range give the clip level.
int16_t TruncateToSample(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= kTwoTo63)
        return kClipLevel;
    if (value < -kTwoTo63)
        return -kClipLevel;
    const auto whole = static_cast<int64_t>(std::trunc(value));
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFFu));
}

double MeanAbsolute(const double* array, int32_t count)
{
    if (count <= 0)
        return 0.0; // no elements: silence, as the integer average reports
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
        sum += std::fabs(array[i]);
    return sum / count;
}

int32_t LargestOrZero(const int16_t* array, int32_t count)
{
    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i)
        if (array[i] > peak)
            peak = array[i];
    return peak;
}

} // namespace

extern "C" {

int32_t CopyInBufferToRealImag(double* a, double* b, const int16_t* block)
{
    for (int k = 0; k < BUFMATH_BLOCK_FRAMES; ++k) {
        a[k] = block[2 * k + 1];
        b[k] = block[2 * k];
    }
    return 0;
}

int32_t CopyRealImagToOutBuffer(int16_t* block, const double* a, const double* b)
{
    for (int i = 0; i < BUFMATH_BLOCK_FRAMES; ++i) {
        block[2 * i] = TruncateToSample(b[i]);
        block[2 * i + 1] = TruncateToSample(a[i]);
    }
    return 0;
}

int32_t SetDblArrayZero(double* array, const int32_t* n)
{
    for (int32_t i = 0; i <= *n; ++i)
        array[i] = 0.0;
    return 0;
}

int32_t SetIntegerArrayZero(int16_t* array, const int32_t* n)
{
    for (int32_t i = 0; i <= *n; ++i)
        array[i] = 0;
    return 0;
}

int32_t FindAverage(const double* a, const double* b, double* result, const int32_t* n)
{
    const double meanA = MeanAbsolute(a, *n);
    const double meanB = MeanAbsolute(b, *n);
    // Equal (or incomparable) means store B's.
    *result = meanA > meanB ? meanA : meanB;
    return 0;
}

int32_t CopyIntegerArray(int16_t* destination, const int16_t* source, const int32_t* n)
{
    if (*n >= 0)
        std::memmove(destination, source, (static_cast<size_t>(*n) + 1) * sizeof(int16_t));
    return 0;
}

int32_t FindIntegerAverage(const int16_t* array, int32_t* average, int32_t* peak, const int32_t* n)
{
    *average = 0;
    *peak = 0;
    // A count of 0 or less has no average; report silence rather than divide by zero.
    if (*n <= 0)
        return 0;
    // 64 bits: 32768 x 65536 already overflows 32.
    int64_t sum = 0;
    for (int32_t i = 0; i < *n; ++i)
        sum += array[i] < 0 ? -array[i] : array[i];
    *peak = LargestOrZero(array, *n);
    *average = static_cast<int32_t>(sum / *n);
    return 0;
}

int32_t FindIntegerPeak(const int16_t* array, int32_t* peak, const int32_t* n)
{
    *peak = LargestOrZero(array, *n);
    return 0;
}

int32_t CheckIntegerArrayOverload(int16_t* array, const int32_t* n, const int16_t* gain)
{
    for (int32_t i = 0; i < *n; ++i) {
        const int32_t product = static_cast<int32_t>(*gain) * array[i];
        array[i] = product > 32767
                       ? int16_t{32767}
                       : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(product) & 0xFFFFu));
    }
    return 0;
}

} // extern "C"
