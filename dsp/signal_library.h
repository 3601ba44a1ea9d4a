// Vector arithmetic, polar conversion, the complex FFT and the band-pass
// design that the signal core is built from.
//
// Every routine works on elements 0..n-1 of plain double arrays; the caller
// keeps n within the arrays. Nothing here allocates or throws, except making
// the transform plans and a DspArray, which happens once, outside the block
// path, and a transform asked of arrays it was not planned on.
#ifndef TONQUILL_DSP_SIGNAL_LIBRARY_H
#define TONQUILL_DSP_SIGNAL_LIBRARY_H

#include <fftw3.h>

#include <cstddef>
#include <cstdint>

namespace tonquill {

// An array of doubles indexed 0..LastIndex, every element 0 when made. Its
// memory is aligned for the vector instructions the transform uses. It owns
// its memory, or is a view on a part of another DspArray (see View).
class DspArray {
public:
    DspArray() = default;
    explicit DspArray(std::int32_t lastIndex);
    // Elements first..first+lastIndex of `whole`, which must outlive the view.
    static DspArray View(DspArray& whole, std::size_t first, std::int32_t lastIndex);
    ~DspArray();
    DspArray(DspArray&& other) noexcept;
    DspArray& operator=(DspArray&& other) noexcept;
    DspArray(const DspArray&) = delete;
    DspArray& operator=(const DspArray&) = delete;

    double* data() { return data_; }
    const double* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double& operator[](std::size_t i) { return data_[i]; }
    double operator[](std::size_t i) const { return data_[i]; }
    double* begin() { return data_; }
    double* end() { return data_ + size_; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + size_; }

private:
    double* data_ = nullptr;
    std::size_t size_ = 0;
    bool owned_ = false;
};

// dst[i] = dst[i] + src[i]
void AddVector(const double* src, double* dst, std::int32_t n);
// dst[i] = a[i] + b[i]; dst may be a.
void AddVectors(const double* a, const double* b, double* dst, std::int32_t n);
// dst[i] = dst[i] * value
void ScaleVector(double value, double* dst, std::int32_t n);
// dst[i] = dst[i] * src[i]
void MultiplyVector(const double* src, double* dst, std::int32_t n);

// Relation of ClipVector: 1 limits from above, 0 from below.
constexpr std::int32_t ClipAbove = 1;
constexpr std::int32_t ClipBelow = 0;
// Relation 1: values above threshold become threshold; relation 0: values
// below threshold become threshold.
void ClipVector(double* vec, std::int32_t n, double threshold, std::int32_t relation);

// Largest and smallest of vec[0..n-1], signed comparison.
double VectorMax(const double* vec, std::int32_t n);
double VectorMin(const double* vec, std::int32_t n);

// magnitude = |re + i im|, phase = its angle in -pi..pi.
void CartToPolar(const double* re, const double* im, double* magnitude, double* phase, std::int32_t n);
// re = magnitude cos(phase), im = magnitude sin(phase).
void PolarToCart(const double* magnitude, const double* phase, double* re, double* im, std::int32_t n);

// dst[i] = value (the array fill) and dst[i] = src[i] (the array copy).
void nspdbSet(double value, double* dst, std::int32_t n);
void nspdbCopy(const double* src, double* dst, std::int32_t n);

// Window selectors of DesignBandpass.
constexpr std::int32_t WindowHamming = 2;

// Writes tapCount real, linear-phase coefficients of a windowed-sinc
// band-pass filter from lowEdge to highEdge (fractions of the sample rate).
// normalise 1 scales the taps to unit gain in the middle of the pass band.
void DesignBandpass(double lowEdge, double highEdge, double* taps, std::int32_t tapCount, std::int32_t window,
                    std::int32_t normalise);

// Direction flags of ComplexFft.
constexpr std::int32_t FftForward = 1;
constexpr std::int32_t FftInverse = 2;

// The complex transform of 2^order points from one pair of split arrays
// (real parts, imaginary parts) into another, planned once on those very
// arrays: FFTW runs a plan only on the arrays it was planned on, or on
// arrays at the same alignment and the same distances between real and
// imaginary parts, so a plan made elsewhere may garble the result or write
// outside the arrays. Each direction has a plan of its own.
//
// Plans are made without measuring, in a few milliseconds; planning may
// still overwrite the four arrays (FFTW's rule), so fill them afterwards.
// The forward transform is unscaled, the inverse carries 1/N, the input is
// left as it is, and input and output arrays must be distinct.
class ComplexFftPlans {
public:
    // Plans the forward transform, and the inverse one when `withInverse`.
    ComplexFftPlans(std::int32_t order, double* inRe, double* inIm, double* outRe, double* outIm, bool withInverse);
    ~ComplexFftPlans();
    ComplexFftPlans(const ComplexFftPlans&) = delete;
    ComplexFftPlans& operator=(const ComplexFftPlans&) = delete;

    std::int32_t Order() const { return order_; }

    // Transform of 2^order points from the split input into the split
    // output; flags FftForward or FftInverse. The arrays must be the planned
    // ones (std::logic_error otherwise, before anything is touched). An
    // order other than the planned one transforms nothing and leaves the
    // output as it was (a processor whose filter is not designed yet then
    // stays silent).
    void ComplexFft(const double* inRe, const double* inIm, double* outRe, double* outIm, std::int32_t order,
                    std::int32_t flags) const;

    // The planned transform on the planned arrays, the inverse without its
    // 1/N (for a caller that folds the scale into its own pass).
    void Execute(std::int32_t flags) const;

private:
    std::int32_t order_;
    std::int32_t points_;
    double* inRe_;
    double* inIm_;
    double* outRe_;
    double* outIm_;
    fftw_plan forward_ = nullptr;
    fftw_plan inverse_ = nullptr;
};

} // namespace tonquill

#endif
