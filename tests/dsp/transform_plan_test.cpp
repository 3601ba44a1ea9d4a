// The block path's transforms run on the arrays they were planned on. FFTW
// wisdom that makes the planner pick a plan with the real and imaginary
// distances built in (see tests/fixtures/fftw-r2hc) must leave the chain's
// output as exact as any other plan does.
#include "dsp_rig.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tonquill::test {
namespace {

const std::string WisdomFile = std::string(TONQUILL_FFTW_FIXTURES) + "/split-4096-r2hc.wis";
constexpr std::ptrdiff_t WisdomDistance = 4108;

// Wisdom is the process's own; forget it whatever the test's outcome.
struct ForgetWisdom {
    ForgetWisdom() { fftw_forget_wisdom(); }
    ~ForgetWisdom() { fftw_forget_wisdom(); }
};

// The plan FFTW's planner makes from wisdom alone for split arrays with the
// given distance between real and imaginary parts, as text ("" for none).
std::string WisdomPlanAtDistance(std::ptrdiff_t distance)
{
    std::vector<double> storage(4 * static_cast<std::size_t>(distance));
    double* ri = storage.data();
    fftw_iodim dimension{4096, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dimension, 0, nullptr, ri, ri + distance, ri + 2 * distance,
                                              ri + 3 * distance, FFTW_WISDOM_ONLY | FFTW_PRESERVE_INPUT);
    if (plan == nullptr)
        return {};
    char* text = fftw_sprint_plan(plan);
    std::string result(text);
    std::free(text);
    fftw_destroy_plan(plan);
    return result;
}

// A tone and a noisy block through two set-ups of the chain: manual gain and
// AGC, a shaped curve.
std::vector<SampleBlock> RunChain()
{
    std::vector<SampleBlock> out;
    for (const std::int32_t agc : {0, 1}) {
        DspRig rig(44100, 50);
        rig.dsp.EqBandGain = {2.0, 0.5, 1.0, 3.0, 1.0, 0.3, 1.0, 1.5, 1.0, 0.8};
        rig.dsp.BuildEqCurve();
        rig.dsp.AgcOn = agc;
        rig.window.manualGain = 2;
        for (int b = 0; b < 4; ++b) {
            SampleBlock in = ToneBlock(1000, 44100, 10000, 10000, b);
            for (int k = 0; k < 4096; ++k)
                in[k] = static_cast<std::int16_t>(in[k] + ((k * 7919 + b * 104729) % 2001) - 1000);
            out.push_back(rig.Process(in));
        }
    }
    return out;
}

TEST(TransformPlans, WisdomForADistanceDependentPlanLeavesTheChainExact)
{
    ForgetWisdom forget;
    const std::vector<SampleBlock> expected = RunChain();

    fftw_forget_wisdom();
    ASSERT_EQ(fftw_import_wisdom_from_filename(WisdomFile.c_str()), 1) << WisdomFile;
    ASSERT_NE(WisdomPlanAtDistance(WisdomDistance).find("dft-r2hc"), std::string::npos)
        << "the wisdom makes the planner build the distances in";
    {
        DspRig rig;
        EXPECT_EQ(rig.dsp.FftInIm.data() - rig.dsp.FftInRe.data(), WisdomDistance);
        EXPECT_EQ(rig.dsp.FftOutIm.data() - rig.dsp.FftOutRe.data(), WisdomDistance);
    }

    const std::vector<SampleBlock> actual = RunChain();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t b = 0; b < actual.size(); ++b)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR(actual[b][i], expected[b][i], 1) << "block " << b << ", sample " << i;
}

} // namespace
} // namespace tonquill::test
