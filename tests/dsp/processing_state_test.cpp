// Work arrays and the high-pass design.
#include "dsp_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace tonquill::test {
namespace {

// The six transform arrays hold 4097 elements and the two overlap arrays 2049, and all start at
// zero.
TEST(AllocateDspArrays, EveryElementOfTheEightArraysIsZero)
{
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp(program, bufmath);
    dsp.AllocateDspArrays();

    const DspArray* transform[] = {&dsp.FftInRe,  &dsp.FftInIm,   &dsp.FftOutRe,
                                   &dsp.FftOutIm, &dsp.Magnitude, &dsp.Phase};
    for (const DspArray* array : transform) {
        ASSERT_EQ(array->size(), 4097u);
        EXPECT_TRUE(std::all_of(array->begin(), array->end(), [](double v) { return v == 0.0; }));
    }
    for (const DspArray* array : {&dsp.OverlapRe, &dsp.OverlapIm}) {
        ASSERT_EQ(array->size(), 2049u);
        EXPECT_TRUE(std::all_of(array->begin(), array->end(), [](double v) { return v == 0.0; }));
    }
}

// Both edges are stored relative to the rate, 50/22050 and 10725/22050; the bin width is
// 22050/4096, and order 12 gives 2^12 = 4096 points.
TEST(InitHighPass, EdgesBinWidthAndOrderAt22050WithA50HzCorner)
{
    DspRig rig(22050, 50);
    EXPECT_DOUBLE_EQ(rig.dsp.HighPassLowRel, 50.0 / 22050.0);
    EXPECT_NEAR(rig.dsp.HighPassLowRel, 0.0022675, 1e-7);
    EXPECT_DOUBLE_EQ(rig.dsp.HighPassHighRel, 10725.0 / 22050.0);
    EXPECT_NEAR(rig.dsp.HighPassHighRel, 0.4863945, 1e-7);
    EXPECT_EQ(rig.dsp.BinWidthHz, 5.38330078125);
    EXPECT_EQ(rig.dsp.FftOrder, 12);
}

TEST(InitHighPass, BinWidthAtEachSampleRate)
{
    const struct {
        int rate;
        double binWidth;
    } cases[] = {{44100, 10.7666015625}, {32000, 7.8125}, {22050, 5.38330078125}, {16000, 3.90625}};
    for (const auto& c : cases) {
        DspRig rig(c.rate, 50);
        EXPECT_EQ(rig.dsp.BinWidthHz, c.binWidth) << c.rate;
    }
}

// A mirrored magnitude and antisymmetric phase are what real taps give; bins with a magnitude near
// zero are skipped, since their phase carries no weight.
TEST(InitHighPass, ResponseBelongsToARealUnitGainBandPass)
{
    DspRig rig(22050, 50);
    const ProcessingState& dsp = rig.dsp;
    for (int k = 1; k < 2048; ++k) {
        ASSERT_NEAR(dsp.HighPassMag[4096 - k], dsp.HighPassMag[k], 1e-9) << k;
        // Antisymmetric phase, modulo a whole turn.
        const double sum = std::remainder(dsp.HighPassPhase[4096 - k] + dsp.HighPassPhase[k], 2.0 * std::numbers::pi);
        if (dsp.HighPassMag[k] > 1e-6) {
            ASSERT_NEAR(sum, 0.0, 1e-6) << k;
        }
    }
    // Bin 186 is about 1001 Hz, bin 2 about 10.8 Hz.
    EXPECT_NEAR(dsp.HighPassMag[186], 1.0, 0.002) << "1000 Hz";
    EXPECT_LT(dsp.HighPassMag[2], 0.01) << "11 Hz";
    EXPECT_LT(dsp.HighPassMag[0], 0.01) << "DC";
}

// Redesigning at 200 Hz on a rig built at 50 Hz must match a rig built at 200 Hz, and taps 2048
// onward must stay zero.
TEST(InitHighPass, RedesignKeepsTheZeroPaddingAndMatchesAFreshDesign)
{
    DspRig redesigned(22050, 50);
    redesigned.dsp.InitHighPass(200, 10725);
    DspRig fresh(22050, 200);

    const DspArray& taps = redesigned.dsp.HighPassTapsArray();
    EXPECT_TRUE(std::all_of(taps.begin() + 2048, taps.end(), [](double v) { return v == 0.0; }));
    for (int k = 0; k < 4096; ++k) {
        ASSERT_NEAR(redesigned.dsp.HighPassMag[k], fresh.dsp.HighPassMag[k], 1e-12) << k;
        ASSERT_NEAR(redesigned.dsp.HighPassPhase[k], fresh.dsp.HighPassPhase[k], 1e-9) << k;
    }
    EXPECT_DOUBLE_EQ(redesigned.dsp.HighPassLowRel, 200.0 / 22050.0);
}

// Without AllocateDspArrays the design throws logic_error; with arrays but a zero rate it throws
// invalid_argument and leaves the bin width at zero.
TEST(InitHighPass, RefusesToRunWithoutArraysOrSampleRate)
{
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp(program, bufmath);
    EXPECT_THROW(dsp.InitHighPass(50, 10725), std::logic_error);

    dsp.AllocateDspArrays();
    program.SampleRateHz = 0;
    EXPECT_THROW(dsp.InitHighPass(50, 10725), std::invalid_argument);
    EXPECT_EQ(dsp.BinWidthHz, 0.0) << "nothing is changed";
}

} // namespace
} // namespace tonquill::test
