// The processing state, its work arrays and the high-pass design.
#include "block_processor.h"

#include "program_state.h"

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace tonquill {

// Only stores the two references; no array or plan exists yet, so ProcessBlock and InitHighPass
// throw std::logic_error until AllocateDspArrays has run.
ProcessingState::ProcessingState(ProgramState& program, BufMathCalls& bufmath) : program_(program), bufmath_(bufmath) {}

ProcessingState::~ProcessingState() = default;

namespace {

// Four arrays 0..lastIndex, `stride` doubles apart, as views on `storage`.
void MakeGroupOfFour(DspArray& storage, std::int32_t stride, std::int32_t lastIndex,
                     std::initializer_list<DspArray*> arrays)
{
    // One block of 4 * stride doubles; the views start at 0, stride, 2 * stride and 3 * stride in
    // the order listed, so a stride of 4096 with lastIndex 4095 puts them at 0, 4096, 8192 and
    // 12288.
    storage = DspArray(4 * stride - 1);
    std::size_t first = 0;
    for (DspArray* array : arrays) {
        *array = DspArray::View(storage, first, lastIndex);
        first += static_cast<std::size_t>(stride);
    }
}

} // namespace

void ProcessingState::AllocateDspArrays()
{
    // The plans point into the old arrays, which the reassignments below free, so the plans go
    // first.
    fft_.reset();
    highPassFft_.reset();
    MakeGroupOfFour(transformArrays_, TransformArrayStride, TransformLastIndex,
                    {&FftInRe, &FftInIm, &FftOutRe, &FftOutIm});
    MakeGroupOfFour(highPassArrays_, TransformArrayStride, TransformLastIndex,
                    {&taps_, &tapsIm_, &responseRe_, &responseIm_});
    Magnitude = DspArray(TransformLastIndex);
    Phase = DspArray(TransformLastIndex);
    OverlapRe = DspArray(OverlapLastIndex);
    OverlapIm = DspArray(OverlapLastIndex);
    for (DspArray* array : {&filterRe_, &filterIm_, &filterMadeFromMag_, &filterMadeFromPhase_, &filterMadeFromCurve_})
        *array = DspArray(TransformPoints - 1);
    filterMade_ = false;

    // The transform order is log2 of the point count: 4096 halves twelve times before reaching 1,
    // giving order 12.
    std::int32_t order = 0;
    for (std::int32_t points = TransformPoints; points > 1; points /= 2)
        ++order;
    // The block transforms get both directions, while the high-pass response needs only the
    // forward one; each plan runs only on the arrays named here.
    fft_ = std::make_unique<ComplexFftPlans>(order, FftInRe.data(), FftInIm.data(), FftOutRe.data(), FftOutIm.data(),
                                             true);
    highPassFft_ = std::make_unique<ComplexFftPlans>(order, taps_.data(), tapsIm_.data(), responseRe_.data(),
                                                     responseIm_.data(), false);
    // Planning may have written into the arrays; every element starts at 0,
    // and elements 2048 on of the taps stay 0, the transform's zero padding.
    for (DspArray* storage : {&transformArrays_, &highPassArrays_})
        nspdbSet(0.0, storage->data(), static_cast<std::int32_t>(storage->size()));
}

void ProcessingState::InitHighPass(std::int32_t lowHz, std::int32_t highHz)
{
    if (!fft_)
        throw std::logic_error("InitHighPass before AllocateDspArrays");
    const std::int32_t sampleRateHz = program_.SampleRateHz;
    if (sampleRateHz <= 0)
        throw std::invalid_argument("InitHighPass with a sample rate of " + std::to_string(sampleRateHz) + " Hz");

    nspdbSet(0.0, tapsIm_.data(), static_cast<std::int32_t>(tapsIm_.size()));
    // Edges become fractions of the sample rate, as DesignBandpass takes them: 3000 Hz at 8000 Hz
    // gives 0.375. The bin width is then 8000 / 4096, about 1.95 Hz, which BuildEqCurve needs
    // before it builds a curve.
    HighPassHighRel = static_cast<double>(highHz) / sampleRateHz;
    HighPassLowRel = static_cast<double>(lowHz) / sampleRateHz;
    BinWidthHz = static_cast<double>(sampleRateHz) / TransformPoints;
    // ProcessBlock passes FftOrder to its transforms, which skip any order other than the planned
    // one, so it is copied from the plan.
    FftOrder = fft_->Order();

    DesignBandpass(HighPassLowRel, HighPassHighRel, taps_.data(), HighPassTaps, WindowHamming, 1);
    highPassFft_->ComplexFft(taps_.data(), tapsIm_.data(), responseRe_.data(), responseIm_.data(), FftOrder,
                             FftForward);
    CartToPolar(responseRe_.data(), responseIm_.data(), HighPassMag.data(), HighPassPhase.data(), TransformPoints);
}

} // namespace tonquill
