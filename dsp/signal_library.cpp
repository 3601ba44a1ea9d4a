#include "signal_library.h"

#include <cmath>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace tonquill {

DspArray::DspArray(std::int32_t lastIndex)
    : data_(fftw_alloc_real(static_cast<std::size_t>(lastIndex) + 1)), size_(static_cast<std::size_t>(lastIndex) + 1),
      owned_(true)
{
    if (data_ == nullptr)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < size_; ++i)
        data_[i] = 0.0;
}

DspArray DspArray::View(DspArray& whole, std::size_t first, std::int32_t lastIndex)
{
    const std::size_t size = static_cast<std::size_t>(lastIndex) + 1;
    if (first > whole.size_ || size > whole.size_ - first)
        throw std::out_of_range("array view beyond its array");
    DspArray view;
    view.data_ = whole.data_ + first;
    view.size_ = size;
    return view;
}

DspArray::~DspArray()
{
    if (owned_)
        fftw_free(data_);
}

DspArray::DspArray(DspArray&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      owned_(std::exchange(other.owned_, false))
{
}

DspArray& DspArray::operator=(DspArray&& other) noexcept
{
    if (this != &other) {
        if (owned_)
            fftw_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

void AddVector(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] += src[i];
}

void AddVectors(const double* a, const double* b, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}

void ScaleVector(double value, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] *= value;
}

void MultiplyVector(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] *= src[i];
}

void ClipVector(double* vec, std::int32_t n, double threshold, std::int32_t relation)
{
    if (relation == ClipAbove) {
        for (std::int32_t i = 0; i < n; ++i)
            if (vec[i] > threshold)
                vec[i] = threshold;
    } else if (relation == ClipBelow) {
        for (std::int32_t i = 0; i < n; ++i)
            if (vec[i] < threshold)
                vec[i] = threshold;
    }
}

double VectorMax(const double* vec, std::int32_t n)
{
    double largest = vec[0];
    for (std::int32_t i = 1; i < n; ++i)
        if (vec[i] > largest)
            largest = vec[i];
    return largest;
}

double VectorMin(const double* vec, std::int32_t n)
{
    double smallest = vec[0];
    for (std::int32_t i = 1; i < n; ++i)
        if (vec[i] < smallest)
            smallest = vec[i];
    return smallest;
}

void CartToPolar(const double* re, const double* im, double* magnitude, double* phase, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        magnitude[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        phase[i] = std::atan2(im[i], re[i]);
    }
}

void PolarToCart(const double* magnitude, const double* phase, double* re, double* im, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        re[i] = magnitude[i] * std::cos(phase[i]);
        im[i] = magnitude[i] * std::sin(phase[i]);
    }
}

void nspdbSet(double value, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = value;
}

void nspdbCopy(const double* src, double* dst, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i)
        dst[i] = src[i];
}

namespace {

// sin(pi x) / (pi x), 1 at 0.
double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

} // namespace

void DesignBandpass(double lowEdge, double highEdge, double* taps, std::int32_t tapCount, std::int32_t window,
                    std::int32_t normalise)
{
    if (tapCount <= 0)
        return;
    // The ideal band-pass response (difference of two low-passes), centred
    // on the middle of the taps so the filter is symmetric: linear in phase
    // with a delay of (tapCount - 1) / 2 samples. The second half is the
    // mirror of the first, so the symmetry is exact.
    const double middle = (tapCount - 1) / 2.0;
    for (std::int32_t k = 0; k <= (tapCount - 1) / 2; ++k) {
        const double t = k - middle;
        double tap = 2.0 * highEdge * Sinc(2.0 * highEdge * t) - 2.0 * lowEdge * Sinc(2.0 * lowEdge * t);
        // Selector 2 is the Hamming window: about 53 dB of stop-band
        // rejection with a transition of some 3.3 / tapCount of the sample
        // rate. Any other selector leaves the taps unwindowed (rectangular).
        if (window == WindowHamming && tapCount > 1)
            tap *= 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / (tapCount - 1));
        taps[k] = tap;
        taps[tapCount - 1 - k] = tap;
    }
    if (normalise != 1)
        return;
    // Unit gain at the centre of the pass band.
    const double centre = (lowEdge + highEdge) / 2.0;
    double re = 0.0;
    double im = 0.0;
    for (std::int32_t k = 0; k < tapCount; ++k) {
        const double angle = -2.0 * std::numbers::pi * centre * (k - middle);
        re += taps[k] * std::cos(angle);
        im += taps[k] * std::sin(angle);
    }
    const double gain = std::sqrt(re * re + im * im);
    if (gain > 0.0)
        for (std::int32_t k = 0; k < tapCount; ++k)
            taps[k] /= gain;
}

namespace {

// FFTW's split transform is the forward one; the inverse is the same
// transform with real and imaginary parts swapped on both sides.
//
// Plans are estimated, not measured: for the 4096-point split transform the
// estimated plan runs as fast as a measured one on this kind of machine
// (some 13 to 15 us either way, while measuring costs about half a second
// per plan at every start), is the same plan in every process, so a block
// comes out the same from run to run, and needs no wisdom kept on disk.
// Wisdom imported into the process is still used.
fftw_plan PlanSplit(std::int32_t points, double* ri, double* ii, double* ro, double* io)
{
    fftw_iodim dimension{points, 1, 1};
    fftw_plan plan =
        fftw_plan_guru_split_dft(1, &dimension, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    if (plan == nullptr)
        throw std::runtime_error("no transform plan for " + std::to_string(points) + " points");
    return plan;
}

} // namespace

ComplexFftPlans::ComplexFftPlans(std::int32_t order, double* inRe, double* inIm, double* outRe, double* outIm,
                                 bool withInverse)
    : order_(order), points_(std::int32_t{1} << order), inRe_(inRe), inIm_(inIm), outRe_(outRe), outIm_(outIm)
{
    forward_ = PlanSplit(points_, inRe, inIm, outRe, outIm);
    if (!withInverse)
        return;
    try {
        inverse_ = PlanSplit(points_, inIm, inRe, outIm, outRe);
    } catch (...) {
        fftw_destroy_plan(forward_);
        throw;
    }
}

void ComplexFftPlans::Execute(std::int32_t flags) const
{
    const fftw_plan plan = flags == FftInverse ? inverse_ : forward_;
    if (plan == nullptr)
        throw std::logic_error("transform direction that was not planned");
    fftw_execute(plan);
}

ComplexFftPlans::~ComplexFftPlans()
{
    if (inverse_ != nullptr)
        fftw_destroy_plan(inverse_);
    fftw_destroy_plan(forward_);
}

void ComplexFftPlans::ComplexFft(const double* inRe, const double* inIm, double* outRe, double* outIm,
                                 std::int32_t order, std::int32_t flags) const
{
    if (inRe != inRe_ || inIm != inIm_ || outRe != outRe_ || outIm != outIm_)
        throw std::logic_error("transform on arrays it was not planned on");
    if (order != order_)
        return;
    Execute(flags);
    if (flags == FftInverse) {
        const double scale = 1.0 / points_;
        ScaleVector(scale, outRe_, points_);
        ScaleVector(scale, outIm_, points_);
    }
}

} // namespace tonquill
