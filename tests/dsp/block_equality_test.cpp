// ProcessBlock against ProcessBlockReference, the documented steps through
// the polar form: a table of signals by settings at each sample rate. Every
// output sample agrees within one sample unit, and everything else the block
// leaves (levels, lamp, gate flag, AGC state, window calls, the transform
// output and the overlap tail) agrees within rounding. No output ever leaves
// the clip range and no level is NaN or infinite.
#include "dsp_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tonquill::test {
namespace {

constexpr double Pi = std::numbers::pi;

// A whole sample from a value, limited to the 16-bit range.
std::int16_t Sample(double v)
{
    // lround rounds halves away from zero before the clamp. For example, -2.5 becomes -3, and
    // 40000.4 becomes 32767.
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

// Frame n (counted over the whole signal) as (left, right).
using Frames = std::function<std::pair<double, double>(long n, int rate)>;

struct Signal {
    const char* name;
    Frames frames;
};

// Deterministic noise in -1..1 from a frame number and a channel.
double Noise(long n, int channel)
{
    // The frame and channel are mixed into 64 bits by rounds of shift, xor and multiply.
    std::uint64_t x = static_cast<std::uint64_t>(n) * 2 + static_cast<std::uint64_t>(channel) + 0x9E3779B97F4A7C15ull;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // The top 53 bits, divided by 2^52, lie in 0 up to 2, so subtracting 1 gives -1 up to 1.
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Each block takes 2048 consecutive frames. The frame number keeps counting across signals, so
// each signal starts where the previous one ended.
const Signal Signals[] = {
    {"noise and tones",
     [](long n, int rate) {
         const double t = static_cast<double>(n) / rate;
         return std::pair{6000 * Noise(n, 0) + 9000 * std::sin(2 * Pi * 440 * t) + 3000 * std::sin(2 * Pi * 2500 * t),
                          5000 * Noise(n, 1) + 7000 * std::sin(2 * Pi * 1250 * t)};
     }},
    {"silence",
     [](long, int) {
         return std::pair{0.0, 0.0};
     }},
    {"DC",
     [](long, int) {
         return std::pair{12000.0, -7000.0};
     }},
    {"full-scale square",
     [](long n, int) {
         // The wave flips between full-scale values every 37 frames. On the right channel,
         // negating -32768 gives 32768, which Sample clamps to 32767.
         const double v = (n / 37) % 2 ? 32767.0 : -32768.0;
         return std::pair{v, -v};
     }},
    {"impulses",
     [](long n, int) {
         // The impulse periods 1500, 2048 and 977 differ, so the impulses fall at different places
         // in each block.
         return std::pair{n % 1500 == 3 ? 32767.0 : 0.0, n % 2048 == 2047 ? -32768.0 : (n % 977 == 0 ? 20000.0 : 0.0)};
     }},
    {"sweep",
     [](long n, int rate) {
         // 20 Hz up to half the rate over four blocks, then again.
         const double span = 4.0 * 2048 / rate, t = std::fmod(static_cast<double>(n) / rate, span);
         // f1 is half the rate, so the sweep reaches the top of the band. At 44100 the span is
         // 4·2048/44100, about 0.186 s.
         const double f0 = 20.0, f1 = rate / 2.0;
         const double phase = 2 * Pi * (f0 * t + (f1 - f0) * t * t / (2 * span));
         return std::pair{16000 * std::sin(phase), 16000 * std::cos(phase)};
     }},
    {"left only",
     [](long n, int rate) {
         return std::pair{20000 * std::sin(2 * Pi * 700 * n / rate) + 4000 * Noise(n, 0), 0.0};
     }},
    {"right only",
     [](long n, int rate) {
         return std::pair{0.0, 20000 * std::sin(2 * Pi * 3100 * n / rate) + 4000 * Noise(n, 1)};
     }},
    {"at the gate's edge",
     [](long n, int) {
         // Blocks alternate between a peak of 4 and a peak of exactly 5.
         const bool five = (n / 2048) % 2 == 1 && n % 2048 == 1000;
         // In odd blocks, frame 1000 on the left is exactly 5, equal to the gate value. Every
         // other sample is round(4·noise), which lies between -4 and 4.
         return std::pair{five ? 5.0 : std::round(4 * Noise(n, 0)), std::round(4 * Noise(n, 1))};
     }},
    {"faint noise",
     [](long n, int) {
         return std::pair{std::round(3 * Noise(n, 0)), std::round(2 * Noise(n, 1))};
     }},
};
constexpr int BlocksPerSignal = 3;

enum class Curve { Flat, Boost, Cut, Alternating };

struct Settings {
    const char* name;
    std::int32_t agcOn, ramp, hang;
    int manualGain;
    bool gate;
    Curve curve;
};

// Each row gives, in order: AGC on, ramp samples, hang blocks, manual gain, gate, and curve.
// Manual rows keep the AGC fields fixed, and the last row pushes the ramp far beyond the others.
const Settings Table[] = {
    {"manual 1, flat", 0, 88, 23, 1, false, Curve::Flat},
    {"manual 30, gate, flat", 0, 88, 23, 30, true, Curve::Flat},
    {"manual 100, extreme boost", 0, 88, 23, 100, false, Curve::Boost},
    {"manual 1, gate, extreme cut", 0, 88, 23, 1, true, Curve::Cut},
    {"manual 7, alternating bands", 0, 88, 23, 7, false, Curve::Alternating},
    {"AGC 132/2, flat", 1, 132, 2, 1, false, Curve::Flat},
    {"AGC 88/12, gate, alternating bands", 1, 88, 12, 1, true, Curve::Alternating},
    {"AGC 44/23, gate, extreme boost", 1, 44, 23, 1, true, Curve::Boost},
    {"AGC 44/2, extreme cut", 1, 44, 2, 1, false, Curve::Cut},
    {"AGC 3000/7 (hand-edited), flat", 1, 3000, 7, 1, false, Curve::Flat},
};

void Apply(DspRig& rig, const Settings& s)
{
    ProcessingState& dsp = rig.dsp;
    // Band sliders run over +-20 dB, bass and treble over +-16 dB.
    const double band = std::pow(10.0, 20.0 / 20.0), tone = std::pow(10.0, 16.0 / 20.0);
    for (int i = 0; i < 10; ++i) {
        switch (s.curve) {
        case Curve::Flat: dsp.EqBandGain[i] = 1.0; break;
        case Curve::Boost: dsp.EqBandGain[i] = band; break;
        case Curve::Cut: dsp.EqBandGain[i] = 1.0 / band; break;
        case Curve::Alternating: dsp.EqBandGain[i] = i % 2 ? 1.0 / band : band; break;
        }
    }
    dsp.BassGain = s.curve == Curve::Boost ? tone : (s.curve == Curve::Cut ? 1.0 / tone : 1.0);
    dsp.TrebleGain = s.curve == Curve::Boost ? tone : (s.curve == Curve::Cut ? 1.0 / tone : 1.0);
    // The alternating curve also sets bass and treble in opposite directions, overriding the flat
    // value assigned just above.
    if (s.curve == Curve::Alternating) {
        dsp.BassGain = tone;
        dsp.TrebleGain = 1.0 / tone;
    }
    // BuildEqCurve runs after all the gains are set, so the curve is built from the new values.
    dsp.BuildEqCurve();
    dsp.AgcOn = s.agcOn;
    dsp.AgcRampSamples = s.ramp;
    dsp.AgcHangBlocks = s.hang;
    rig.window.manualGain = s.manualGain;
    rig.window.gateEnabled = s.gate;
    rig.window.gateValue = 5;
}

// The tolerance is relative, but the floor of 1 makes it absolute near zero. For example, a = 0
// and b = 1e-10 pass at a relative tolerance of 1e-9.
bool Near(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max({1.0, std::fabs(a), std::fabs(b)});
}

class BlockEquality : public testing::TestWithParam<int> {};

TEST_P(BlockEquality, FastPathEqualsTheStepsOnEverySample)
{
    const int rate = GetParam();
    long samples = 0, offByOne = 0;
    for (const Settings& settings : Table) {
        SCOPED_TRACE(settings.name);
        // The two rigs start from identical settings and keep separate state, so any difference
        // carried from block to block shows up as well.
        DspRig fast(rate, 50), reference(rate, 50);
        Apply(fast, settings);
        Apply(reference, settings);
        ProcessingState& f = fast.dsp;
        ProcessingState& r = reference.dsp;
        long n = 0;
        for (const Signal& signal : Signals) {
            for (int b = 0; b < BlocksPerSignal; ++b) {
                SCOPED_TRACE(testing::Message() << signal.name << ", block " << b);
                SampleBlock in{};
                for (int k = 0; k < 2048; ++k, ++n) {
                    const auto [left, right] = signal.frames(n, rate);
                    in[2 * k] = Sample(left);
                    in[2 * k + 1] = Sample(right);
                }
                SampleBlock fastOut, referenceOut;
                // Both outputs start filled with -1. The block has room past sample 4096, and that
                // element must stay -1 after processing.
                fastOut.fill(-1);
                referenceOut.fill(-1);
                f.ProcessBlock(in, fastOut, fast.window);
                r.ProcessBlockReference(in, referenceOut, reference.window);

                for (int i = 0; i < 4096; ++i) {
                    ASSERT_NEAR(fastOut[i], referenceOut[i], 1) << "sample " << i;
                    // No output may come near the clip limits. Every sample must stay within 32760
                    // of zero.
                    ASSERT_LE(std::abs(fastOut[i]), 32760) << "sample " << i;
                    // Counts the samples that differ by exactly one. The count is reported as a
                    // test property, not asserted.
                    offByOne += fastOut[i] != referenceOut[i];
                }
                samples += 4096;
                ASSERT_EQ(fastOut[4096], -1) << "element 4096 is not written";

                ASSERT_TRUE(std::isfinite(fast.window.level) && std::isfinite(fast.window.avgLevel));
                ASSERT_TRUE(Near(fast.window.level, reference.window.level, 1e-9))
                    << fast.window.level << " vs " << reference.window.level;
                ASSERT_TRUE(Near(fast.window.avgLevel, reference.window.avgLevel, 1e-9))
                    << fast.window.avgLevel << " vs " << reference.window.avgLevel;
                ASSERT_EQ(f.InputPeak, r.InputPeak);
                ASSERT_EQ(fast.window.lamp, reference.window.lamp);
                ASSERT_EQ(fast.program.GateClosed, reference.program.GateClosed);
                ASSERT_EQ(fast.window.calls, reference.window.calls);

                ASSERT_EQ(f.AgcHistoryIndex, r.AgcHistoryIndex);
                ASSERT_TRUE(Near(f.AgcGain, r.AgcGain, 1e-9)) << f.AgcGain << " vs " << r.AgcGain;
                ASSERT_TRUE(Near(f.AgcPrevGain, r.AgcPrevGain, 1e-9));
                for (int h = 0; h <= ProcessingState::AgcHistoryLastIndex; ++h)
                    ASSERT_TRUE(Near(f.AgcGainHistory[h], r.AgcGainHistory[h], 1e-9)) << "history " << h;

                // The rounding of a quiet sample follows the block's loudest.
                double loudest = std::max({1.0, std::fabs(r.OutputPeak), r.OutputAverage});
                for (int i = 0; i < ProcessingState::OverlapLength; ++i)
                    loudest = std::max({loudest, std::fabs(r.OverlapRe[i]), std::fabs(r.OverlapIm[i])});
                const double tolerance = 1e-9 * loudest;
                for (int i = 0; i < 4096; ++i) {
                    ASSERT_NEAR(f.FftOutRe[i], r.FftOutRe[i], tolerance) << "FftOutRe " << i;
                    ASSERT_NEAR(f.FftOutIm[i], r.FftOutIm[i], tolerance) << "FftOutIm " << i;
                }
                for (int i = 0; i < ProcessingState::OverlapLength; ++i) {
                    ASSERT_NEAR(f.OverlapRe[i], r.OverlapRe[i], tolerance) << "OverlapRe " << i;
                    ASSERT_NEAR(f.OverlapIm[i], r.OverlapIm[i], tolerance) << "OverlapIm " << i;
                }
            }
        }
    }
    RecordProperty("samples", std::to_string(samples));
    RecordProperty("off_by_one", std::to_string(offByOne));
}

// Each instance is named after its sample rate, so a failure shows which rate broke.
INSTANTIATE_TEST_SUITE_P(SampleRates, BlockEquality, testing::Values(16000, 22050, 32000, 44100),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// A filter or curve written directly between blocks is picked up at the next
// block, as the steps read them at every block.
TEST(BlockEquality, ResponseAndCurveChangedBetweenBlocksTakeEffect)
{
    DspRig fast(22050, 50), reference(22050, 50);
    // Applies the same change to both rigs, then runs two blocks through each. The second block
    // shows the change still holds once overlap from the first is carried.
    auto both = [&](const std::function<void(ProcessingState&)>& change) {
        change(fast.dsp);
        change(reference.dsp);
        for (int b = 0; b < 2; ++b) {
            const SampleBlock in = ToneBlock(900, 22050, 12000, 8000, b);
            SampleBlock fastOut{}, referenceOut{};
            fast.dsp.ProcessBlock(in, fastOut, fast.window);
            reference.dsp.ProcessBlockReference(in, referenceOut, reference.window);
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR(fastOut[i], referenceOut[i], 1) << "sample " << i;
        }
    };
    both([](ProcessingState&) {});
    both([](ProcessingState& dsp) {
        // The bin and its mirror are changed together, so the curve stays symmetric for a real
        // signal.
        dsp.EqCurve[167] = 4.0;
        dsp.EqCurve[4096 - 167] = 4.0;
    });
    both([](ProcessingState& dsp) {
        // Magnitude 1 and phase 0 at every bin make the high-pass pass everything unchanged.
        dsp.HighPassMag.fill(1.0);
        dsp.HighPassPhase.fill(0.0);
    });
    both([](ProcessingState& dsp) {
        // The phase changes on the mirrored pair have opposite signs, as a conjugate pair needs.
        dsp.HighPassPhase[167] = 1.0;
        dsp.HighPassPhase[4096 - 167] = -1.0;
    });
    // Rebuilding the filter through InitHighPass between blocks must also be picked up by both
    // paths at the next block.
    both([](ProcessingState& dsp) { dsp.InitHighPass(200, 10725); });
}

} // namespace
} // namespace tonquill::test
