// The processing state, its work arrays and the high-pass design.
#include "block_processor.h"

#include "program_state.h"

#include <stdexcept>
#include <string>

namespace tonquill {

ProcessingState::ProcessingState(ProgramState& program, BufMathCalls& bufmath)
    : program_(program), bufmath_(bufmath)
{
}

ProcessingState::~ProcessingState() = default;

void ProcessingState::AllocateDspArrays()
{
    // With the work arrays, the high-pass design's own: elements 2048 on of
    // the taps are never written and stay the transform's zero padding.
    for (DspArray* array : {&FftInRe, &FftInIm, &FftOutRe, &FftOutIm, &Magnitude, &Phase,
                            &taps_, &tapsIm_, &responseRe_, &responseIm_})
        *array = DspArray(TransformLastIndex);
    OverlapRe = DspArray(OverlapLastIndex);
    OverlapIm = DspArray(OverlapLastIndex);

    std::int32_t order = 0;
    for (std::int32_t points = TransformPoints; points > 1; points /= 2)
        ++order;
    if (!fft_ || fft_->Order() != order)
        fft_ = std::make_unique<ComplexFftPlans>(order);
}

void ProcessingState::InitHighPass(std::int32_t lowHz, std::int32_t highHz)
{
    if (!fft_)
        throw std::logic_error("InitHighPass before AllocateDspArrays");
    const std::int32_t sampleRateHz = program_.SampleRateHz;
    if (sampleRateHz <= 0)
        throw std::invalid_argument("InitHighPass with a sample rate of " + std::to_string(sampleRateHz) + " Hz");

    nspdbSet(0.0, tapsIm_.data(), static_cast<std::int32_t>(tapsIm_.size()));
    HighPassHighRel = static_cast<double>(highHz) / sampleRateHz;
    HighPassLowRel = static_cast<double>(lowHz) / sampleRateHz;
    BinWidthHz = static_cast<double>(sampleRateHz) / TransformPoints;
    FftOrder = fft_->Order();

    DesignBandpass(HighPassLowRel, HighPassHighRel, taps_.data(), HighPassTaps, WindowHamming, 1);
    fft_->ComplexFft(taps_.data(), tapsIm_.data(), responseRe_.data(), responseIm_.data(), FftOrder, FftForward);
    CartToPolar(responseRe_.data(), responseIm_.data(), HighPassMag.data(), HighPassPhase.data(), TransformPoints);
}

} // namespace tonquill
