// The per-block processor: gate, input lamp, frequency-domain filtering with
// overlap-add, AGC or manual gain, level meter, clip.
//
// The documented steps filter through the polar form (magnitudes multiplied,
// phases added) and scale each frame's size by its gain; that is the same
// as one complex multiply per bin by the combined response, and as scaling
// both samples of a frame by the gain. So the block takes two transforms, the
// spectrum product, and a few plain passes over its samples: in (with the
// peaks), overlap-add (with the largest frame the AGC needs before its gain
// is known), and gain, levels and clip in one.
#include "block_processor.h"

#include "bufmath_calls.h"
#include "program_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tonquill {

namespace {

constexpr double LampRedAbove = 32000.0;
constexpr double LampYellowAbove = 31000.0;

// Bounds of what a stored AGC setting may make the processor touch: the
// history ring holds 49 entries and the ramp runs over a transform array.
constexpr std::int32_t AgcHangMax = ProcessingState::AgcHistoryLastIndex + 1;
constexpr std::int32_t AgcRampMax = ProcessingState::TransformPoints;

bool SameValues(const double* a, const double* b, std::size_t n)
{
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

} // namespace

bool ProcessingState::ApplyGateAndLamp(BlockProcessorWindow& window)
{
    // Noise gate, in sample units; a disabled gate keeps GateClosed.
    bool gated = false;
    if (window.GateEnabled()) {
        if (InputPeak < window.GateValue()) {
            InputPeak = 0.0;
            program_.GateClosed = true;
            gated = true;
        } else {
            program_.GateClosed = false;
        }
    }

    if (InputPeak > LampRedAbove)
        window.SetInputLamp(LampColour::LightRed);
    else if (InputPeak > LampYellowAbove)
        window.SetInputLamp(LampColour::LightYellow);
    else
        window.SetInputLamp(LampColour::LightGreen);
    return gated;
}

void ProcessingState::UpdateAgcGain(double peak)
{
    // The gain follows the loudest block of the hang window: the ring index
    // moves before it is used, and a silent block leaves its entry alone.
    const std::int32_t hang = std::clamp(AgcHangBlocks, std::int32_t{1}, AgcHangMax);
    if (AgcHistoryIndex >= 0 && AgcHistoryIndex < hang - 1)
        AgcHistoryIndex = AgcHistoryIndex + 1;
    else
        AgcHistoryIndex = 0;
    if (peak != 0.0)
        AgcGainHistory[AgcHistoryIndex] = AgcTarget / peak;
    AgcGain = VectorMin(AgcGainHistory.data(), hang);
    if (AgcGain > AgcMaxGain)
        AgcGain = AgcMaxGain;
}

std::int32_t ProcessingState::AgcRampLength() const
{
    return std::clamp(AgcRampSamples, std::int32_t{1}, AgcRampMax);
}

void ProcessingState::UpdateFilter()
{
    const std::size_t bins = TransformPoints;
    if (filterMade_ && SameValues(HighPassMag.data(), filterMadeFromMag_.data(), bins) &&
        SameValues(HighPassPhase.data(), filterMadeFromPhase_.data(), bins) &&
        SameValues(EqCurve.data(), filterMadeFromCurve_.data(), bins))
        return;
    // The inverse transform's 1/4096 is a power of two: folded in here, it
    // changes no bit of the product.
    const double scale = 1.0 / TransformPoints;
    for (std::size_t k = 0; k < bins; ++k) {
        const double size = HighPassMag[k] * EqCurve[k] * scale;
        filterRe_[k] = size * std::cos(HighPassPhase[k]);
        filterIm_[k] = size * std::sin(HighPassPhase[k]);
    }
    std::copy_n(HighPassMag.begin(), bins, filterMadeFromMag_.begin());
    std::copy_n(HighPassPhase.begin(), bins, filterMadeFromPhase_.begin());
    std::copy_n(EqCurve.begin(), bins, filterMadeFromCurve_.begin());
    filterMade_ = true;
}

void ProcessingState::ProcessBlock(const SampleBlock& inBlock, SampleBlock& outBlock, BlockProcessorWindow& window)
{
    if (!fft_)
        throw std::logic_error("ProcessBlock before AllocateDspArrays");
    if (FftOrder != fft_->Order()) {
        // No filter designed yet: the steps' own, rare result.
        ProcessBlockReference(inBlock, outBlock, window);
        return;
    }

    double* const inRe = FftInRe.data();
    double* const inIm = FftInIm.data();
    double* const outRe = FftOutRe.data();
    double* const outIm = FftOutIm.data();

    // 1-3. Right samples to the real part, left samples to the imaginary
    // part, zero padding from 2048 on; the largest signed value of each
    // channel, and whether the block holds anything but zeros.
    bufmath_.CopyInBufferToRealImag(inRe, inIm, inBlock.data());
    std::fill(inRe + BlockFrames, inRe + TransformLastIndex + 1, 0.0);
    std::fill(inIm + BlockFrames, inIm + TransformLastIndex + 1, 0.0);
    std::int32_t leftMax = inBlock[0], rightMax = inBlock[1], any = 0;
    for (std::int32_t k = 0; k < BlockFrames; ++k) {
        leftMax = std::max<std::int32_t>(leftMax, inBlock[2 * k]);
        rightMax = std::max<std::int32_t>(rightMax, inBlock[2 * k + 1]);
        any |= inBlock[2 * k] | inBlock[2 * k + 1];
    }
    InputPeak = std::abs(leftMax);
    if (std::abs(rightMax) > InputPeak)
        InputPeak = std::abs(rightMax);

    // 4-5. Gate and lamp. A gated or silent block transforms to zeros, so
    // its transforms are skipped.
    const bool gated = ApplyGateAndLamp(window);
    if (gated || any == 0) {
        std::fill(inRe, inRe + BlockFrames, 0.0);
        std::fill(inIm, inIm + BlockFrames, 0.0);
        std::fill(outRe, outRe + TransformPoints, 0.0);
        std::fill(outIm, outIm + TransformPoints, 0.0);
    } else {
        // 6-9. Forward, times the combined response (with the inverse's
        // 1/4096), inverse.
        UpdateFilter();
        fft_->Execute(FftForward);
        const double* const hRe = filterRe_.data();
        const double* const hIm = filterIm_.data();
        for (std::int32_t k = 0; k < TransformPoints; ++k) {
            const double xr = outRe[k], xi = outIm[k];
            inRe[k] = xr * hRe[k] - xi * hIm[k];
            inIm[k] = xr * hIm[k] + xi * hRe[k];
        }
        fft_->Execute(FftInverse);
    }

    // 10. Overlap-add, keeping this block's 2046-sample tail; the largest
    // squared frame size for the AGC.
    double* const overlapRe = OverlapRe.data();
    double* const overlapIm = OverlapIm.data();
    for (std::int32_t i = 0; i < OverlapLength; ++i) {
        outRe[i] += overlapRe[i];
        outIm[i] += overlapIm[i];
    }
    double largestSquare = 0.0;
    for (std::int32_t i = 0; i < BlockFrames; ++i)
        largestSquare = std::max(largestSquare, outRe[i] * outRe[i] + outIm[i] * outIm[i]);
    std::copy_n(outRe + BlockFrames, OverlapLength, overlapRe);
    std::copy_n(outIm + BlockFrames, OverlapLength, overlapIm);

    // 11-13. The gain of each frame: an AGC ramp up to sample `rampEnd`,
    // then `gain`; with the gate closed under AGC no gain at all.
    double gain = 1.0;
    std::int32_t rampEnd = 0;
    double rampFrom = 0.0, rampChange = 0.0, rampLength = 1.0;
    if (AgcOn == 1 && !program_.GateClosed) {
        UpdateAgcGain(std::sqrt(largestSquare));
        gain = AgcGain;
        if (AgcGain != AgcPrevGain) {
            const std::int32_t ramp = AgcRampLength();
            rampEnd = std::min(ramp, BlockFrames);
            rampFrom = AgcPrevGain;
            rampChange = AgcGain - AgcPrevGain;
            rampLength = ramp;
        }
        AgcPrevGain = AgcGain;
    } else if (AgcOn == 0) {
        gain = window.ManualGain();
    }

    // 14-18. Scale, measure the unclipped levels, clip (without branches:
    // a loud block clips at random samples).
    const auto clip = [](double v) { return std::min(std::max(v, -ClipLimit), ClipLimit); };
    double peakRe = -HUGE_VAL, peakIm = -HUGE_VAL, sumRe = 0.0, sumIm = 0.0;
    const auto finish = [&](std::int32_t i, double g) {
        const double re = outRe[i] * g, im = outIm[i] * g;
        peakRe = std::max(peakRe, re);
        peakIm = std::max(peakIm, im);
        sumRe += std::fabs(re);
        sumIm += std::fabs(im);
        outRe[i] = clip(re);
        outIm[i] = clip(im);
    };
    for (std::int32_t i = 0; i < rampEnd; ++i)
        finish(i, rampFrom + (i + 1) * rampChange / rampLength);
    for (std::int32_t i = rampEnd; i < BlockFrames; ++i)
        finish(i, gain);
    for (std::int32_t i = BlockFrames; i < TransformPoints; ++i) {
        outRe[i] = clip(outRe[i]);
        outIm[i] = clip(outIm[i]);
    }

    OutputPeak = std::max(peakIm, peakRe);
    const double averageRe = sumRe / BlockFrames, averageIm = sumIm / BlockFrames;
    OutputAverage = averageRe > averageIm ? averageRe : averageIm;
    window.SetProgress(OutputPeak, OutputAverage);

    // 19. Back to interleaved 16-bit frames.
    bufmath_.CopyRealImagToOutBuffer(outBlock.data(), outRe, outIm);
}

} // namespace tonquill
