// The signal core: its processing state, the work arrays, the high-pass
// design, the equalizer curve and the per-block processor.
//
// One captured block of 2048 stereo frames goes in, one processed block comes
// out. The right sample of each frame travels as the real part and the left
// sample as the imaginary part of one complex signal, filtered in the
// frequency domain with a 4096-point transform and overlap-add.
//
// Everything runs on the UI thread: control handlers, the curve and filter
// builds and the block processor never overlap, so nothing is locked.
#ifndef TONQUILL_DSP_BLOCK_PROCESSOR_H
#define TONQUILL_DSP_BLOCK_PROCESSOR_H

#include "signal_library.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tonquill {

struct ProgramState;
class BufMathCalls;

// 16-bit interleaved stereo samples, indexes 0..4096 (4096 samples used).
constexpr std::int32_t SampleBlockLastIndex = 4096;
using SampleBlock = std::array<std::int16_t, SampleBlockLastIndex + 1>;

// Background colours of the input-overload lamp, as 0xRRGGBB.
enum class LampColour : std::uint32_t {
    LightGreen = 0x00FF00,
    LightYellow = 0xFFFF00,
    LightRed = 0xFF0000,
};

// What the block processor needs from the main window at each block, asked
// in this order. The main window implements it; tests use a fake.
class BlockProcessorWindow {
public:
    virtual ~BlockProcessorWindow() = default;
    // Whether the gate level control is enabled.
    virtual bool GateEnabled() = 0;
    // The gate level control's value, 0 to 100; asked only while enabled.
    virtual int GateValue() = 0;
    // Colours the input-overload lamp `ADCOverload`; every block.
    virtual void SetInputLamp(LampColour colour) = 0;
    // The manual gain control's value, 1 to 100; asked only with AGC off.
    virtual int ManualGain() = 0;
    // The level meter: the unclipped output peak and mean level; every block.
    virtual void SetProgress(double level, double AvgLevel) = 0;
};

// The processing state and the operations on it. Members keep their
// documented names. The values shared with the rest of the program
// (`SampleRateHz`, `HighPassHz`, `GateClosed`) live in ProgramState, which
// this object reads and writes through the reference it is given.
class ProcessingState {
public:
    static constexpr std::int32_t TransformPoints = 4096;
    static constexpr std::int32_t TransformLastIndex = TransformPoints; // arrays 0..4096
    static constexpr std::int32_t OverlapLastIndex = 2048;              // arrays 0..2048
    static constexpr std::int32_t BlockFrames = 2048;
    static constexpr std::int32_t OverlapLength = 2046; // tail carried to the next block
    static constexpr std::int32_t HighPassTaps = 2048;
    static constexpr std::int32_t EqBandCount = 10;
    static constexpr std::int32_t AgcHistoryLastIndex = 48;
    static constexpr double AgcTarget = 16384.0;
    static constexpr double ClipLimit = 32760.0;
    // The four transform arrays of the block path (and the four of the
    // high-pass design) lie in one allocation, each this many doubles after
    // the one before: a fixed distance between real and imaginary parts, a
    // multiple of 32 bytes, and not a multiple of 4096 doubles, so the
    // arrays do not compete for the same cache sets.
    static constexpr std::int32_t TransformArrayStride = 4108;

    ProcessingState(ProgramState& program, BufMathCalls& bufmath);
    ~ProcessingState();
    ProcessingState(const ProcessingState&) = delete;
    ProcessingState& operator=(const ProcessingState&) = delete;

    // Allocates the eight work arrays (every element 0) and plans the
    // transforms on them. Called once at start-up before any other operation.
    void AllocateDspArrays();

    // Designs the band-pass filter from lowHz to highHz at the current
    // sample rate and stores its response at the 4096 transform bins.
    void InitHighPass(std::int32_t lowHz, std::int32_t highHz);

    // Rebuilds `EqCurve` from the bass, treble and band gains.
    void BuildEqCurve();

    // Processes one block: reads inBlock[0..4095], writes outBlock[0..4095].
    // Allocates nothing and throws nothing once the arrays are allocated and
    // libbufmath.so is bound (a missing library raises LibraryError at its
    // first call). Before the first InitHighPass the output is silence.
    //
    // Filters with one complex multiply per bin and scales each frame's two
    // samples by its gain, in place of the round trips through polar form
    // that ProcessBlockReference takes: the result is the same within the
    // rounding of the last bit (at most one sample unit after truncation).
    // The window is asked, and the levels, lamp, GateClosed, AGC state,
    // FftOutRe/FftOutIm and the overlap tail are left, as there. FftInRe,
    // FftInIm, Magnitude and Phase are working storage of either form.
    void ProcessBlock(const SampleBlock& inBlock, SampleBlock& outBlock, BlockProcessorWindow& window);

    // The same block processing in the documented steps, one whole-array
    // routine after another, through the polar form: the reference that
    // ProcessBlock is held to, and the form taken while no transform of the
    // planned order is set.
    void ProcessBlockReference(const SampleBlock& inBlock, SampleBlock& outBlock, BlockProcessorWindow& window);

    double BinWidthHz = 0.0;
    std::int32_t FftOrder = 0;
    double HighPassLowRel = 0.0;
    double HighPassHighRel = 0.0;
    std::array<double, TransformLastIndex + 1> HighPassMag{};
    std::array<double, TransformLastIndex + 1> HighPassPhase{};
    std::array<double, TransformLastIndex + 1> EqCurve{};

    // Per band: centre (column 0), lower edge (1), upper edge (2) in Hz.
    std::array<std::array<std::int16_t, 3>, EqBandCount> EqBands{};
    std::array<double, EqBandCount> EqBandGain{};
    double BassGain = 0.0;
    double TrebleGain = 0.0;

    std::int32_t AgcOn = 0;
    std::int32_t AgcHangBlocks = 0;
    std::int32_t AgcRampSamples = 0;
    double AgcMaxGain = 0.0;
    std::array<double, AgcHistoryLastIndex + 1> AgcGainHistory{};
    std::int32_t AgcHistoryIndex = 0;
    double AgcGain = 0.0;
    double AgcPrevGain = 0.0;

    double InputPeak = 0.0;
    double OutputPeak = 0.0;
    double OutputAverage = 0.0;

    DspArray FftInRe, FftInIm, FftOutRe, FftOutIm, Magnitude, Phase;
    DspArray OverlapRe, OverlapIm;

    // The high-pass design's own arrays, kept from one design to the next.
    const DspArray& HighPassTapsArray() const { return taps_; }

private:
    // Steps both forms share: gate and lamp (true when the gate silenced the
    // block), the AGC's ring and gain from the block's largest frame size,
    // and the ramp length the AGC may use.
    bool ApplyGateAndLamp(BlockProcessorWindow& window);
    void UpdateAgcGain(double peak);
    std::int32_t AgcRampLength() const;
    // Brings the combined response up to date with the filter and the curve.
    void UpdateFilter();

    ProgramState& program_;
    BufMathCalls& bufmath_;
    DspArray transformArrays_, highPassArrays_; // the storage of the two groups of four
    DspArray taps_, tapsIm_, responseRe_, responseIm_;
    std::unique_ptr<ComplexFftPlans> fft_;         // FftIn* -> FftOut*, both directions
    std::unique_ptr<ComplexFftPlans> highPassFft_; // taps_, tapsIm_ -> response*, forward
    // HighPassMag x EqCurve x e^(i HighPassPhase) / 4096 at each bin, and the
    // three arrays it was made from.
    DspArray filterRe_, filterIm_;
    DspArray filterMadeFromMag_, filterMadeFromPhase_, filterMadeFromCurve_;
    bool filterMade_ = false;
};

} // namespace tonquill

#endif
