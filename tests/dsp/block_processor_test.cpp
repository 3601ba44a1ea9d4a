// The block processor: gate, lamp, window calls, AGC, manual gain, clip,
// channel separation and the whole filter chain.
#include "dsp_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonquill::test {
namespace {

using Calls = std::vector<std::string>;

TEST(ProcessBlock, SilentInputGivesSilentOutput)
{
    DspRig rig;
    rig.window.manualGain = 30;
    const SampleBlock out = rig.Process(ConstantBlock(0, 0));
    // Only samples 0 to 4095 are compared, the span ProcessBlock writes, as the guard-element test
    // below shows.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4096, [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(rig.dsp.OutputPeak, 0.0);
    EXPECT_EQ(rig.dsp.OutputAverage, 0.0);
    EXPECT_EQ(rig.window.level, 0.0);
    EXPECT_EQ(rig.window.avgLevel, 0.0);
}

// The state here is allocated but never given a filter design, and ProcessBlock must still write a
// silent block and a zero level rather than pass the 20000-amplitude tone through.
TEST(ProcessBlock, BeforeTheFirstFilterDesignTheOutputIsSilent)
{
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp(program, bufmath);
    dsp.AllocateDspArrays();
    RecordingWindow window;
    window.manualGain = 50;
    SampleBlock out;
    // Filling with 99 first makes the check below fail if ProcessBlock leaves the output unwritten
    // instead of writing zeros.
    out.fill(99);
    dsp.ProcessBlock(ToneBlock(1000, 22050, 20000, 20000, 0), out, window);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4096, [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(window.level, 0.0);
}

// Element 4096 of both blocks is a guard: the marked value in each must survive the call, and the
// whole input block must come back equal to its copy, so the input is only read.
TEST(ProcessBlock, OnlyElementsZeroTo4095OfTheBlocksAreTouched)
{
    DspRig rig;
    SampleBlock in = ToneBlock(1000, 22050, 8000, 8000, 0);
    in[4096] = 12345;
    const SampleBlock original = in;
    SampleBlock out{};
    out[4096] = -777;
    rig.dsp.ProcessBlock(in, out, rig.window);
    EXPECT_EQ(out[4096], -777);
    EXPECT_EQ(in, original);
}

// The window is asked in a fixed order, and only for what the block needs.
TEST(ProcessBlock, AsksTheWindowInOrderAndOnlyWhatItNeeds)
{
    // The manual case with the gate enabled asks for the gate's value before the lamp and for the
    // manual gain after it; the AGC case below, with the gate disabled, asks for neither.
    DspRig manual;
    manual.window.gateEnabled = true;
    manual.Process(ConstantBlock(100, 100));
    EXPECT_EQ(manual.window.calls, (Calls{"GateEnabled", "GateValue", "SetInputLamp", "ManualGain", "SetProgress"}));

    DspRig agc;
    agc.dsp.AgcOn = 1;
    agc.Process(ConstantBlock(100, 100));
    EXPECT_EQ(agc.window.calls, (Calls{"GateEnabled", "SetInputLamp", "SetProgress"}));
}

// Two rigs with the same history are compared: one gets a block of 4s under a gate of 5, the other
// plain silence, and their outputs must match, so a closed gate turns the block into silence while
// the tail carried from the 9000-amplitude tone still plays.
TEST(ProcessBlock, GateSilencesABlockBelowItsValue)
{
    const SampleBlock tone = ToneBlock(440, 22050, 9000, 9000, 0);

    DspRig gated;
    gated.Process(tone);
    // The gate is switched on only after the tone, so the tone passes ungated and leaves its tail
    // in the overlap.
    gated.window.gateEnabled = true;
    gated.window.gateValue = 5;
    const SampleBlock gatedOut = gated.Process(ConstantBlock(4, 4));

    DspRig silent; // the same history, then a block of silence
    silent.Process(tone);
    const SampleBlock silentOut = silent.Process(ConstantBlock(0, 0));

    EXPECT_TRUE(gated.program.GateClosed);
    // The meters treat the gated block as silence: peak 0 and the green lamp, though the raw input
    // held 4s.
    EXPECT_EQ(gated.dsp.InputPeak, 0.0);
    EXPECT_EQ(gated.window.lamp, LampColour::LightGreen);
    // Without an audible tail both outputs could be all zero and the comparison below would prove
    // nothing.
    EXPECT_GT(*std::max_element(silentOut.begin(), silentOut.end()), 100) << "the tail is audible";
    // A difference of 1 is allowed for the conversion to 16-bit samples.
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR(gatedOut[i], silentOut[i], 1) << i;
}

// A peak of 5 against a gate value of 5 opens the gate, so a block exactly at the value passes;
// the -3 on the right does not pull the peak below 5.
TEST(ProcessBlock, GateOpensAtItsValueAndKeepsItsFlagWhileDisabled)
{
    DspRig rig;
    rig.program.GateClosed = true;
    rig.window.gateEnabled = true;
    rig.window.gateValue = 5;
    rig.Process(ConstantBlock(5, -3));
    EXPECT_FALSE(rig.program.GateClosed);
    EXPECT_EQ(rig.dsp.InputPeak, 5.0);

    // With the gate disabled, GateClosed keeps whatever value it had, true or false, even across
    // silent blocks.
    rig.window.gateEnabled = false;
    rig.program.GateClosed = true;
    rig.Process(ConstantBlock(0, 0));
    EXPECT_TRUE(rig.program.GateClosed) << "a disabled gate leaves the flag alone";
    rig.program.GateClosed = false;
    rig.Process(ConstantBlock(0, 0));
    EXPECT_FALSE(rig.program.GateClosed);
}

// The cases set the lamp bands: green up to 31000, yellow above that up to 32000, red from 32001;
// the full-scale case expects 32768, a size no int16 can hold.
TEST(ProcessBlock, InputPeakAndLamp)
{
    // Left is -20000 everywhere but one -5 at frame 300, right is -7 throughout; the expected peak
    // of 7 rather than 20000 shows the peak is not the largest size over the block.
    SampleBlock leastNegative = ConstantBlock(-20000, -7);
    leastNegative[2 * 300] = -5;
    const struct {
        const char* what;
        SampleBlock block;
        double peak;
        LampColour lamp;
    } cases[] = {
        {"31500 left", ConstantBlock(31500, 0), 31500, LampColour::LightYellow},
        {"just above 32000 right", ConstantBlock(0, 32001), 32001, LampColour::LightRed},
        {"exactly 31000", ConstantBlock(31000, 31000), 31000, LampColour::LightGreen},
        {"exactly 32000", ConstantBlock(32000, -5), 32000, LampColour::LightYellow},
        {"largest signed value, then its size", leastNegative, 7, LampColour::LightGreen},
        {"full-scale negative", ConstantBlock(-32768, 0), 32768, LampColour::LightRed},
    };
    for (const auto& c : cases) {
        DspRig rig;
        rig.Process(c.block);
        EXPECT_EQ(rig.dsp.InputPeak, c.peak) << c.what;
        EXPECT_EQ(rig.window.lamp, c.lamp) << c.what;
    }
}

// Gain 2 on a near full-scale tone drives the output past the clip level; three blocks are run so
// the last one has the tone's history behind it.
TEST(ProcessBlock, ClipsTheOutputButMetersTheUnclippedPeak)
{
    DspRig rig;
    rig.window.manualGain = 2;
    SampleBlock out{};
    for (int b = 0; b < 3; ++b)
        out = rig.Process(ToneBlock(1000, 22050, 32767, 32767, b));
    const auto [low, high] = std::minmax_element(out.begin(), out.begin() + 4096);
    // Output samples stop at plus and minus 32760, not at the int16 limits.
    EXPECT_EQ(*high, 32760);
    EXPECT_EQ(*low, -32760);
    // The meters read the signal before clipping: a level above 60000 cannot come from samples
    // clipped to 32760, and the level equals OutputPeak.
    EXPECT_GT(rig.window.level, 60000.0);
    EXPECT_EQ(rig.window.level, rig.dsp.OutputPeak);
    // 32760 times 2/pi, about 20856, is the mean size of a sine peaking at 32760, so the average
    // must exceed what such a sine would give.
    EXPECT_GT(rig.window.avgLevel, 32760.0 * 2.0 / std::numbers::pi);
}

// With the pass-through filter, a constant -1000 left and -2000 right come out unchanged within 1.
TEST(ProcessBlock, MetersSignedOutputPeakAndLargerChannelAverage)
{
    DspRig rig;
    rig.PassThrough();
    const SampleBlock out = rig.Process(ConstantBlock(-1000, -2000));
    EXPECT_NEAR(out[0], -1000, 1);
    EXPECT_NEAR(out[1], -2000, 1);
    // The level is the largest signed output, -1000, sign kept; the average is the larger channel
    // average taken by size, 2000 from the right.
    EXPECT_NEAR(rig.window.level, -1000.0, 1e-6) << "the largest signed value, not the largest size";
    EXPECT_NEAR(rig.window.avgLevel, 2000.0, 1e-6);
}

// A filter that only delays by 2047 samples shows which part of the tail is
// carried: a frame at 2046 reaches index 4093, the last one carried; frame
// 2047 reaches 4094, which is dropped.
TEST(ProcessBlock, OverlapCarriesA2046SampleTail)
{
    DspRig rig;
    rig.PassThrough();
    // A pure delay of 2047 samples has phase -2 pi k 2047/4096 at bin k; std::remainder folds each
    // value into the range -pi to pi.
    const double delay = 2047.0;
    for (int k = 0; k < 4096; ++k)
        rig.dsp.HighPassPhase[k] = std::remainder(-2.0 * std::numbers::pi * k * delay / 4096.0, 2.0 * std::numbers::pi);
    SampleBlock in = ConstantBlock(0, 0);
    // Index 2 times frame plus 1 is the right-hand sample of that frame.
    in[2 * 0 + 1] = 1000;
    in[2 * 2046 + 1] = 2000;
    in[2 * 2047 + 1] = 3000;
    // Frame 0 lands at output frame 2047 of the first block; frames 2046 and 2047 land at 4093 and
    // 4094, beyond the first block's 2048 frames.
    const std::vector<double> first = Channel(rig.Process(in), Right);
    const std::vector<double> second = Channel(rig.Process(ConstantBlock(0, 0)), Right);
    for (int i = 0; i < 2048; ++i) {
        // The second block holds frame 2046's impulse at 4093 minus 2048, frame 2045, and the 3000
        // appears in neither block.
        ASSERT_NEAR(first[i], i == 2047 ? 1000 : 0, 1) << i;
        ASSERT_NEAR(second[i], i == 2045 ? 2000 : 0, 1) << i;
    }
}

// A unity filter, so each frame's size after filtering is its size on input.
struct AgcRig : DspRig {
    AgcRig()
    {
        PassThrough();
        // With the filter at unity, the gain the AGC chooses can be read straight off the input
        // levels.
        dsp.AgcOn = 1;
    }
};

// Right channel 1000 everywhere, one frame at `peak`; left silent.
SampleBlock RightWithPeak(std::int16_t level, std::int16_t peak)
{
    SampleBlock block = ConstantBlock(0, level);
    // The single peak at frame 1000 sets the block's gain; the other right samples at `level` show
    // how that gain is applied over time.
    block[2 * 1000 + 1] = peak;
    return block;
}

// A block whose loudest right sample is 2048 gets gain 8, since 8 times 2048 is the 16384 the peak
// reaches in FftOutRe.
TEST(ProcessBlockAgc, RampsFromThePreviousGainToTheLoudestBlocksGain)
{
    AgcRig rig;
    const SampleBlock out = rig.Process(RightWithPeak(1000, 2048));
    ProcessingState& dsp = rig.dsp;
    EXPECT_EQ(dsp.AgcHistoryIndex, 1);
    EXPECT_NEAR(dsp.AgcGainHistory[1], 8.0, 1e-9);
    // Entry 0 still holds 50, yet the gain is 8, so the gain follows the smaller entry, the one
    // from the louder block.
    EXPECT_EQ(dsp.AgcGainHistory[0], 50.0);
    EXPECT_NEAR(dsp.AgcGain, 8.0, 1e-9);
    EXPECT_EQ(dsp.AgcPrevGain, dsp.AgcGain);
    // The ramp here is 44 samples long: sample i gets 8(i+1)/44 of the level, so sample 21 is 1000
    // times 22 times 8/44 = 4000 and sample 43 reaches 8000.
    const int r = 44;
    for (int i = 0; i < r; ++i)
        ASSERT_NEAR(dsp.FftOutRe[i], 1000.0 * (i + 1) * 8.0 / r, 1e-6) << i;
    EXPECT_NEAR(dsp.FftOutRe[r], 8000.0, 1e-6);
    // The peak, 2048 at frame 1000, comes out at 2048 times 8 = 16384.
    EXPECT_NEAR(dsp.FftOutRe[1000], 16384.0, 1e-6);
    // The last frame carries the full gain on the right, 8 times 1000, while the left stays
    // silent.
    EXPECT_NEAR(out[2 * 2047 + 1], 8000, 1);
    EXPECT_NEAR(out[2 * 2047], 0, 1);

    // The same block again: the gain holds, no ramp.
    rig.Process(RightWithPeak(1000, 2048));
    // The second block wraps the index back to 0, so this rig's history has two entries; the gain
    // is already 8, so sample 0 gets it at once.
    EXPECT_EQ(dsp.AgcHistoryIndex, 0);
    EXPECT_NEAR(dsp.FftOutRe[0], 8000.0, 1e-6);
}

TEST(ProcessBlockAgc, GainIsLimitedToTheMaximum)
{
    AgcRig rig;
    rig.Process(ConstantBlock(0, 2)); // wants 8192; entry 0 still holds 50
    EXPECT_NEAR(rig.dsp.AgcGain, 50.0, 1e-9);
    rig.Process(ConstantBlock(0, 2));
    // Once both entries ask for 8192, the gain stops at the 5000 maximum while the history keeps
    // the unlimited 8192.
    EXPECT_EQ(rig.dsp.AgcGain, 5000.0);
    EXPECT_NEAR(rig.dsp.AgcGainHistory[0], 8192.0, 1e-6);
    // Sample 100 lies past the ramp, so it is 2 times 5000.
    EXPECT_NEAR(rig.dsp.FftOutRe[100], 10000.0, 1e-6);
}

TEST(ProcessBlockAgc, ShorterHangWindowWrapsTheIndexAtOnce)
{
    AgcRig rig;
    // The index is set to 15 under a 23-block hang and the hang then shrinks to 2; the block's
    // gain goes into entry 0 at once, and entries 1 and 15 keep their 50.
    rig.dsp.AgcHangBlocks = 23;
    rig.dsp.AgcHistoryIndex = 15;
    rig.dsp.AgcHangBlocks = 2;
    rig.Process(RightWithPeak(1000, 2048));
    EXPECT_EQ(rig.dsp.AgcHistoryIndex, 0);
    EXPECT_NEAR(rig.dsp.AgcGainHistory[0], 8.0, 1e-9);
    EXPECT_EQ(rig.dsp.AgcGainHistory[1], 50.0);
    EXPECT_EQ(rig.dsp.AgcGainHistory[15], 50.0);
}

TEST(ProcessBlockAgc, SilentBlockLeavesItsHistoryEntry)
{
    AgcRig rig;
    // The marker of 123 in entry 1 shows whether the silent block writes its own entry.
    rig.dsp.AgcGainHistory[1] = 123.0;
    rig.Process(ConstantBlock(0, 0));
    EXPECT_EQ(rig.dsp.AgcHistoryIndex, 1);
    EXPECT_EQ(rig.dsp.AgcGainHistory[1], 123.0);
    // The index still advances, but nothing is written, so with entries 50 and 123 the gain stays
    // 50.
    EXPECT_EQ(rig.dsp.AgcGain, 50.0);
}

// Stored hang and ramp values outside the lists are bounded where they are
// used: hang 1 to 49 blocks (the ring), ramp 1 to 4096 samples (the arrays
// it runs over; a ramp longer than the block does not reach its gain).
TEST(ProcessBlockAgc, HangAndRampOutsideTheirListsAreBounded)
{
    // indexAfterOneBlock shows the hang in use, 0 only for a one-block hang, and rampUsed the ramp
    // length: hangs 0 and -3 act as 1, 50 and 1000 as 49; ramps 0 and -7 act as 1, 100000 as 4096,
    // while 2049 stays 2049 though a block has 2048 frames.
    const struct {
        std::int32_t hang, ramp;
        int indexAfterOneBlock, rampUsed;
    } cases[] = {
        {0, 0, 0, 1},        {-3, -7, 0, 1},      {1, 1, 0, 1},        {2, 132, 1, 132},
        {49, 2048, 1, 2048}, {50, 2049, 1, 2049}, {23, 4096, 1, 4096}, {1000, 100000, 1, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hang " << c.hang << ", ramp " << c.ramp);
        AgcRig rig;
        rig.dsp.AgcHangBlocks = c.hang;
        rig.dsp.AgcRampSamples = c.ramp;
        rig.Process(RightWithPeak(1000, 2048));
        EXPECT_EQ(rig.dsp.AgcHistoryIndex, c.indexAfterOneBlock);
        const double gain = rig.dsp.AgcGain;
        EXPECT_NEAR(gain, 8.0, 1e-9);
        // The samples checked are the first two, those around the ramp's end and the last; indices
        // outside the block and sample 1000, the 2048 peak, are skipped.
        for (const int i : {0, 1, c.rampUsed - 2, c.rampUsed - 1, c.rampUsed, 2047}) {
            if (i < 0 || i > 2047 || i == 1000)
                continue;
            // For example, ramp 132 at sample 65 gives 1000 times 8 times 66/132 = 4000; with ramp
            // 2049, sample 2047 gets 8000 times 2048/2049 and never reaches full gain.
            const double expected = 1000.0 * gain * std::min(1.0, (i + 1.0) / c.rampUsed);
            EXPECT_NEAR(rig.dsp.FftOutRe[i], expected, 1e-6) << "sample " << i;
        }

        // Many blocks later the ring index is still inside the window.
        for (int b = 0; b < 60; ++b) {
            // Sixty blocks exceed the 49-entry maximum, so the index wraps at least once for every
            // hang.
            rig.Process(RightWithPeak(static_cast<std::int16_t>(100 + 10 * b), 2048));
            ASSERT_GE(rig.dsp.AgcHistoryIndex, 0);
            ASSERT_LT(rig.dsp.AgcHistoryIndex, std::clamp(c.hang, 1, 49));
            ASSERT_TRUE(std::isfinite(rig.dsp.AgcGain));
        }
    }
}

TEST(ProcessBlockAgc, ClosedGateAppliesNoGainAndHoldsTheAgc)
{
    const SampleBlock tone = ToneBlock(700, 22050, 3000, 3000, 0);
    // Both rigs hear the same tone with AGC on, so their tails match; then one keeps AGC, the
    // other takes manual gain, and both get a block of 10s under a gate of 50.
    auto gatedAfterTone = [&](std::int32_t agcOn, DspRig& rig) {
        rig.dsp.AgcOn = 1;
        rig.Process(tone);
        rig.dsp.AgcOn = agcOn;
        rig.window.gateEnabled = true;
        rig.window.gateValue = 50;
        // Clearing the log leaves only the gated block's calls to compare.
        rig.window.calls.clear();
        return rig.Process(ConstantBlock(10, 10));
    };
    DspRig agc, manual;
    const SampleBlock agcOut = gatedAfterTone(1, agc);
    const double index = agc.dsp.AgcHistoryIndex;
    const double previous = agc.dsp.AgcPrevGain;
    const SampleBlock manualOut = gatedAfterTone(0, manual); // manual gain 1

    // With the gate closed and AGC on, the gate's value is read but the manual gain is not.
    EXPECT_EQ(agc.window.calls, (Calls{"GateEnabled", "GateValue", "SetInputLamp", "SetProgress"}));
    EXPECT_EQ(agc.dsp.AgcHistoryIndex, index);
    EXPECT_EQ(agc.dsp.AgcPrevGain, previous);
    EXPECT_GT(*std::max_element(agcOut.begin(), agcOut.end()), 10) << "the tail is audible";
    // The AGC rig matches the manual rig at gain 1 within 1, so no AGC gain reaches the carried
    // tail while the gate is closed.
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR(agcOut[i], manualOut[i], 1) << i;
}

// Least-squares amplitude and phase of a tone at `hz` in samples[from..to),
// whose time origin is sample `origin` of the whole signal.
struct Fit {
    // Size of the fitted tone, the hypotenuse of its sine and cosine parts.
    double amplitude;
    // Coefficients of sin and cos measured from `origin`; a cosPart near 0 means the tone's phase
    // matches that origin.
    double sinPart, cosPart;
};

Fit FitTone(const std::vector<double>& samples, int from, int to, double hz, int rate, double origin)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = from; n < to; ++n) {
        const double angle = 2.0 * std::numbers::pi * hz * (n - origin) / rate;
        const double s = std::sin(angle), c = std::cos(angle);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += samples[n] * s;
        yc += samples[n] * c;
    }
    // The sums form the 2-by-2 normal equations for y = a sin + b cos; det is their determinant,
    // and a and b follow by Cramer's rule.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return {std::hypot(a, b), a, b};
}

// The output of `blocks` blocks of a tone, one channel, as one signal.
std::vector<double> ToneThrough(DspRig& rig, double hz, int rate, double left, double right, int blocks, int channel)
{
    std::vector<double> signal;
    for (int b = 0; b < blocks; ++b) {
        // Only `channel` of each output block is kept and appended to one signal.
        const std::vector<double> out = Channel(rig.Process(ToneBlock(hz, rate, left, right, b)), channel);
        signal.insert(signal.end(), out.begin(), out.end());
    }
    return signal;
}

TEST(ProcessBlockChain, ToneInThePassBandKeepsItsLevelBehindTheFilterDelay)
{
    // Left and right come from two rigs fed the same blocks, since ToneThrough keeps one channel
    // per run.
    DspRig rig(22050, 50);
    const double amplitude = 10000.0;
    // 1023.5 is (2048 - 1)/2.
    const double delay = 1023.5; // 2048 symmetric taps
    const std::vector<double> left = [&] {
        DspRig r(22050, 50);
        return ToneThrough(r, 1000, 22050, amplitude, 0.6 * amplitude, 6, Left);
    }();
    const std::vector<double> right = ToneThrough(rig, 1000, 22050, amplitude, 0.6 * amplitude, 6, Right);

    // From sample 2047 on every output sample has the whole filter behind it.
    const Fit l = FitTone(left, 2048, 6 * 2048, 1000, 22050, delay);
    const Fit r = FitTone(right, 2048, 6 * 2048, 1000, 22050, delay);
    // Both channels keep their level within 0.5%, the right at its own 0.6 scale.
    EXPECT_NEAR(l.amplitude, amplitude, 0.005 * amplitude);
    EXPECT_NEAR(r.amplitude, 0.6 * amplitude, 0.005 * 0.6 * amplitude);
    // A cosine part near 0 means a sine whose origin is 1023.5 accounts for the whole phase.
    EXPECT_NEAR(l.cosPart, 0.0, 0.005 * amplitude) << "no delay beyond the filter's";
    // Every sample must also match the delayed sine within 0.5% of the amplitude.
    for (int n = 2048; n < 6 * 2048; ++n) {
        const double expected = amplitude * std::sin(2.0 * std::numbers::pi * 1000 * (n - delay) / 22050);
        ASSERT_NEAR(left[n], expected, 0.005 * amplitude) << n;
    }
}

// 10 Hz lies below the 50 Hz corner; a limit of 100 on a 10000 tone is 40 dB down, and the first
// block, while the filter fills, is skipped.
TEST(ProcessBlockChain, TenHertzToneIsAtLeastFortyDecibelsDown)
{
    DspRig rig(22050, 50);
    const std::vector<double> out = ToneThrough(rig, 10, 22050, 10000, 10000, 8, Left);
    const double loudest = std::fabs(*std::max_element(out.begin() + 2048, out.end(),
                                                       [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_LE(loudest, 100.0);
}

TEST(ProcessBlockChain, BandLiftsAToneAtItsCentreByTheCurve)
{
    DspRig rig(22050, 50);
    rig.dsp.EqBandGain[4] = 10.0; // +20 dB at 800 Hz
    rig.dsp.BuildEqCurve();
    // Bin 149 is the 800 Hz bin at this rate: 800/5.383 is about 148.6.
    const int centre = 149;
    const double hz = centre * rig.dsp.BinWidthHz;
    const double amplitude = 2000.0;
    const std::vector<double> out = ToneThrough(rig, hz, 22050, amplitude, amplitude, 5, Right);
    // The tone should come out scaled by both the curve and the high-pass magnitude at its bin.
    const double expected = amplitude * rig.dsp.EqCurve[centre] * rig.dsp.HighPassMag[centre];
    // Band gain 10 puts the centre at 1 + 9 times 76/75 = 10.12, just as band gain 2 gives 1 +
    // 76/75 in the band-four test.
    ASSERT_NEAR(rig.dsp.EqCurve[centre], 10.12, 1e-12);
    for (int b = 2; b < 5; ++b) {
        // From block 2 on the filter is full; each fit covers 2046 samples of one block, origin 0,
        // since only the amplitude is checked.
        const Fit fit = FitTone(out, b * 2048, b * 2048 + 2046, hz, 22050, 0.0);
        EXPECT_NEAR(fit.amplitude, expected, 0.005 * expected) << "block " << b;
    }
}

// Each channel in turn is silenced while the other carries a 9000 tone through extreme band, bass
// and treble settings at 44100 Hz; AGC runs in one pass and manual gain 3 in the other, and every
// sample of the silent channel must stay within 1 of zero.
TEST(ProcessBlockChain, ChannelsStayApart)
{
    for (const int silent : {Left, Right}) {
        SCOPED_TRACE(silent == Left ? "right only" : "left only");
        DspRig rig(44100, 120);
        rig.dsp.EqBandGain = {10.0, 0.1, 3.0, 0.3, 1.0, 2.5, 0.7, 1.0, 4.0, 0.2};
        rig.dsp.BassGain = 3.0;
        rig.dsp.TrebleGain = 0.3;
        rig.dsp.BuildEqCurve();
        rig.dsp.AgcOn = silent == Left ? 1 : 0;
        rig.window.manualGain = 3;
        const double left = silent == Left ? 0.0 : 9000.0;
        const double right = silent == Right ? 0.0 : 9000.0;
        std::vector<double> heard, quiet;
        for (int b = 0; b < 4; ++b) {
            const SampleBlock out = rig.Process(ToneBlock(1000, 44100, left, right, b));
            const std::vector<double> h = Channel(out, 1 - silent), q = Channel(out, silent);
            heard.insert(heard.end(), h.begin(), h.end());
            quiet.insert(quiet.end(), q.begin(), q.end());
        }
        EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 1000.0);
        for (std::size_t n = 0; n < quiet.size(); ++n)
            ASSERT_LE(std::fabs(quiet[n]), 1.0) << n;
    }
}

} // namespace
} // namespace tonquill::test
