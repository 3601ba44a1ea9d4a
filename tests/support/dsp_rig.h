// A signal core ready to process blocks, with a window fake that records
// what the processor asks and shows, and helpers that make test blocks.
#ifndef TONQUILL_TESTS_DSP_RIG_H
#define TONQUILL_TESTS_DSP_RIG_H

#include "block_processor.h"
#include "bufmath_calls.h"
#include "program_state.h"

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace tonquill::test {

class RecordingWindow : public BlockProcessorWindow {
public:
    bool gateEnabled = false;
    int gateValue = 0;
    int manualGain = 1;

    std::vector<std::string> calls;
    LampColour lamp = LampColour::LightGreen;
    double level = -1.0;
    double avgLevel = -1.0;
    // Runs once per processed block, while the processor works on it.
    std::function<void()> onBlock;

    bool GateEnabled() override
    {
        calls.push_back("GateEnabled");
        return gateEnabled;
    }
    int GateValue() override
    {
        calls.push_back("GateValue");
        return gateValue;
    }
    void SetInputLamp(LampColour colour) override
    {
        calls.push_back("SetInputLamp");
        lamp = colour;
        if (onBlock)
            onBlock();
    }
    int ManualGain() override
    {
        calls.push_back("ManualGain");
        return manualGain;
    }
    void SetProgress(double levelIn, double avgLevelIn) override
    {
        calls.push_back("SetProgress");
        level = levelIn;
        avgLevel = avgLevelIn;
    }
};

// The default band table: centre, lower edge, upper edge in Hz.
inline constexpr std::int16_t DefaultBands[10][3] = {
    {50, 25, 100},     {100, 50, 200},     {200, 100, 400},    {400, 200, 800},    {800, 400, 1200},
    {1200, 800, 1600}, {1600, 1200, 2000}, {2000, 1600, 2400}, {2400, 2000, 3200}, {3200, 2400, 6000},
};

// The equalizer's gains a core is set up with: flat unless a test shapes
// the curve.
struct CoreGains {
    std::array<double, ProcessingState::EqBandCount> bands{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    double bass = 1.0;
    double treble = 1.0;
};

// Sets a core up as the start-up leaves it for the program's rate and
// high-pass corner: arrays allocated, band table loaded, the gains, curve
// built, filter designed, AGC history at 50.
inline void SetUpCore(ProcessingState& dsp, const ProgramState& program, const CoreGains& gains = {})
{
    dsp.AllocateDspArrays();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 3; ++j)
            dsp.EqBands[i][j] = DefaultBands[i][j];
    dsp.InitHighPass(program.HighPassHz, program.SampleRateHz / 2 - 300);
    dsp.EqBandGain = gains.bands;
    dsp.BassGain = gains.bass;
    dsp.TrebleGain = gains.treble;
    dsp.BuildEqCurve();
    dsp.AgcGainHistory.fill(50.0);
    dsp.AgcMaxGain = 5000.0;
    dsp.AgcHangBlocks = 2;
    dsp.AgcRampSamples = 44;
}

// A core set up as the start-up leaves it, every gain 1.0.
struct DspRig {
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp{program, bufmath};
    RecordingWindow window;

    explicit DspRig(int sampleRateHz = 22050, int highPassHz = 50)
    {
        program.SampleRateHz = sampleRateHz;
        program.HighPassHz = highPassHz;
        SetUpCore(dsp, program);
    }

    // Replaces filter and curve by unity, so a block comes out as it went in.
    void PassThrough()
    {
        dsp.HighPassMag.fill(1.0);
        dsp.HighPassPhase.fill(0.0);
        dsp.EqCurve.fill(1.0);
    }

    SampleBlock Process(const SampleBlock& in)
    {
        SampleBlock out{};
        dsp.ProcessBlock(in, out, window);
        return out;
    }
};

// Frame k of a block is (left, right) = samples 2k and 2k + 1.
inline SampleBlock ConstantBlock(std::int16_t left, std::int16_t right)
{
    SampleBlock block{};
    for (int k = 0; k < 2048; ++k) {
        block[2 * k] = left;
        block[2 * k + 1] = right;
    }
    return block;
}

// Block number `index` of a continuous tone, rounded to whole samples.
inline SampleBlock ToneBlock(double hz, int sampleRateHz, double leftAmplitude, double rightAmplitude, int index)
{
    SampleBlock block{};
    for (int k = 0; k < 2048; ++k) {
        const double t = static_cast<double>(index * 2048 + k) / sampleRateHz;
        const double s = std::sin(2.0 * std::numbers::pi * hz * t);
        block[2 * k] = static_cast<std::int16_t>(std::lround(leftAmplitude * s));
        block[2 * k + 1] = static_cast<std::int16_t>(std::lround(rightAmplitude * s));
    }
    return block;
}

inline std::vector<double> Channel(const SampleBlock& block, int channel)
{
    std::vector<double> samples(2048);
    for (int k = 0; k < 2048; ++k)
        samples[k] = block[2 * k + channel];
    return samples;
}

constexpr int Left = 0;
constexpr int Right = 1;

} // namespace tonquill::test

#endif
