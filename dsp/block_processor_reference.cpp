// The block processor in its documented steps: every whole-array step one
// routine of the signal library, the filter and the gains applied through
// the polar form. ProcessBlock is held to it.
#include "block_processor.h"

#include "bufmath_calls.h"
#include "program_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tonquill {

void ProcessingState::ProcessBlockReference(const SampleBlock& inBlock, SampleBlock& outBlock,
                                            BlockProcessorWindow& window)
{
    if (!fft_)
        throw std::logic_error("ProcessBlock before AllocateDspArrays");

    std::int32_t lastIndex = TransformLastIndex;
    std::int32_t frames = BlockFrames;

    // 1-2. Right samples to the real part, left samples to the imaginary
    // part; elements 2048 on stay 0, the transform's zero padding.
    bufmath_.SetDblArrayZero(FftInIm.data(), &lastIndex);
    bufmath_.SetDblArrayZero(FftInRe.data(), &lastIndex);
    bufmath_.CopyInBufferToRealImag(FftInRe.data(), FftInIm.data(), inBlock.data());

    // 3. Input peak: the largest signed value, made absolute.
    InputPeak = std::fabs(VectorMax(FftInIm.data(), BlockFrames));
    const double rightPeak = std::fabs(VectorMax(FftInRe.data(), BlockFrames));
    if (rightPeak > InputPeak)
        InputPeak = rightPeak;

    // 4-5. Noise gate and input-overload lamp.
    if (ApplyGateAndLamp(window)) {
        bufmath_.SetDblArrayZero(FftInIm.data(), &lastIndex);
        bufmath_.SetDblArrayZero(FftInRe.data(), &lastIndex);
    }

    // 6-9. Filter: multiply by the band-pass response and the curve in polar
    // form, back to the time domain.
    fft_->ComplexFft(FftInRe.data(), FftInIm.data(), FftOutRe.data(), FftOutIm.data(), FftOrder, FftForward);
    CartToPolar(FftOutRe.data(), FftOutIm.data(), Magnitude.data(), Phase.data(), TransformPoints);
    MultiplyVector(HighPassMag.data(), Magnitude.data(), TransformPoints);
    AddVector(HighPassPhase.data(), Phase.data(), TransformPoints);
    MultiplyVector(EqCurve.data(), Magnitude.data(), TransformPoints);
    PolarToCart(Magnitude.data(), Phase.data(), FftInRe.data(), FftInIm.data(), TransformPoints);
    fft_->ComplexFft(FftInRe.data(), FftInIm.data(), FftOutRe.data(), FftOutIm.data(), FftOrder, FftInverse);

    // 10. Overlap-add: add the last block's tail, keep this block's.
    AddVectors(FftOutRe.data(), OverlapRe.data(), FftOutRe.data(), OverlapLength);
    AddVectors(FftOutIm.data(), OverlapIm.data(), FftOutIm.data(), OverlapLength);
    nspdbCopy(FftOutRe.data() + BlockFrames, OverlapRe.data(), OverlapLength);
    nspdbCopy(FftOutIm.data() + BlockFrames, OverlapIm.data(), OverlapLength);

    // 11. The size of each frame, so one gain scales both channels alike.
    CartToPolar(FftOutRe.data(), FftOutIm.data(), Magnitude.data(), Phase.data(), BlockFrames);

    // 12. AGC, held while the gate is closed.
    if (AgcOn == 1 && !program_.GateClosed) {
        UpdateAgcGain(VectorMax(Magnitude.data(), BlockFrames));
        if (AgcGain != AgcPrevGain) {
            const std::int32_t ramp = AgcRampLength();
            const double previous = AgcPrevGain;
            const double change = AgcGain - previous;
            for (std::int32_t i = 0; i < ramp; ++i)
                Magnitude[i] = Magnitude[i] * (previous + (i + 1) * change / ramp);
            if (ramp < BlockFrames)
                ScaleVector(AgcGain, Magnitude.data() + ramp, BlockFrames - ramp);
        } else {
            ScaleVector(AgcGain, Magnitude.data(), BlockFrames);
        }
        AgcPrevGain = AgcGain;
    }

    // 13. Manual gain.
    if (AgcOn == 0)
        ScaleVector(window.ManualGain(), Magnitude.data(), BlockFrames);

    // 14-17. Back to samples; the meter sees the unclipped levels.
    PolarToCart(Magnitude.data(), Phase.data(), FftOutRe.data(), FftOutIm.data(), BlockFrames);
    OutputPeak = std::max(VectorMax(FftOutIm.data(), BlockFrames), VectorMax(FftOutRe.data(), BlockFrames));
    bufmath_.FindAverage(FftOutRe.data(), FftOutIm.data(), &OutputAverage, &frames);
    window.SetProgress(OutputPeak, OutputAverage);

    // 18-19. Clip, then back to interleaved 16-bit frames.
    ClipVector(FftOutRe.data(), TransformPoints, ClipLimit, ClipAbove);
    ClipVector(FftOutIm.data(), TransformPoints, ClipLimit, ClipAbove);
    ClipVector(FftOutRe.data(), TransformPoints, -ClipLimit, ClipBelow);
    ClipVector(FftOutIm.data(), TransformPoints, -ClipLimit, ClipBelow);
    bufmath_.CopyRealImagToOutBuffer(outBlock.data(), FftOutRe.data(), FftOutIm.data());
}

} // namespace tonquill
