// The equalizer curve: shelves, transitions, bands, bins and mirroring.
#include "dsp_rig.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tonquill::test {
namespace {

// A rig at the given rate whose gains are all 1.0 again before each build.
struct CurveRig : DspRig {
    // The rate sets the bin width and so every bin the curve uses.
    explicit CurveRig(int rate = 22050) : DspRig(rate, 50) {}

    // Only the two shelf gains are set here; band gains stay as each test left them.
    void Build(double bass, double treble)
    {
        dsp.BassGain = bass;
        dsp.TrebleGain = treble;
        dsp.BuildEqCurve();
    }

    // Bin 0 stays 1 and bin 4096-k equals bin k for k from 1 to 4095, the symmetry of a real
    // filter's response; bin 2048 is its own mirror.
    void ExpectMirrored()
    {
        EXPECT_EQ(dsp.EqCurve[0], 1.0);
        for (int k = 1; k < 4096; ++k)
            ASSERT_EQ(dsp.EqCurve[4096 - k], dsp.EqCurve[k]) << k;
    }

    void ExpectOne(int from, int to)
    {
        for (int k = from; k <= to; ++k)
            ASSERT_EQ(dsp.EqCurve[k], 1.0) << k;
    }
};

// A treble gain of 0 leaves every element as it was, element 4096 included, even with bass 3 and
// band 3 set.
TEST(BuildEqCurve, TrebleGainZeroChangesNothing)
{
    CurveRig rig;
    rig.dsp.EqCurve.fill(0.25);
    rig.dsp.EqBandGain[3] = 4.0;
    rig.Build(3.0, 0.0);
    for (int k = 0; k <= 4096; ++k)
        ASSERT_EQ(rig.dsp.EqCurve[k], 0.25) << k;
}

TEST(BuildEqCurve, AllGainsOneGiveAFlatCurve)
{
    CurveRig rig;
    rig.dsp.EqCurve.fill(7.0);
    rig.Build(1.0, 1.0);
    rig.ExpectOne(0, 4095);
    EXPECT_EQ(rig.dsp.EqCurve[4096], 7.0) << "element 4096 is never written";
}

// bin(25), bin(200), bin(800), bin(2000), bin(7500) at each rate, seen
// through where the shelves and transitions begin and end.
TEST(BuildEqCurve, ShelfAndTransitionBinsAtEachRate)
{
    // Each bin is the frequency over the bin width, rounded to nearest: at 22050 Hz, 800/5.383 is
    // about 148.6, giving 149, and 2000/5.383 about 371.5, giving 372.
    const struct {
        int rate;
        int b25, b200, b800, b2000, b7500;
    } cases[] = {
        {22050, 5, 37, 149, 372, 1393},
        {44100, 2, 19, 74, 186, 697},
        {32000, 3, 26, 102, 256, 960},
        {16000, 6, 51, 205, 512, 1920},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        CurveRig bass(c.rate);
        bass.Build(2.0, 1.0);
        EXPECT_EQ(bass.dsp.EqCurve[c.b25 - 1], 1.0);
        EXPECT_EQ(bass.dsp.EqCurve[c.b25], 2.0);
        EXPECT_EQ(bass.dsp.EqCurve[c.b200], 2.0);
        // The bass transition steps down from 2 by 1/(b800-b200) per bin, so the 800 Hz bin keeps
        // one step.
        EXPECT_DOUBLE_EQ(bass.dsp.EqCurve[c.b800], 1.0 + 1.0 / (c.b800 - c.b200));
        EXPECT_EQ(bass.dsp.EqCurve[c.b800 + 1], 1.0);

        CurveRig treble(c.rate);
        treble.Build(1.0, 2.0);
        EXPECT_EQ(treble.dsp.EqCurve[c.b800 - 1], 1.0);
        // The treble transition starts at the 800 Hz bin with one step of 1/(b2000-b800) and
        // reaches 2 at the 2000 Hz bin.
        EXPECT_DOUBLE_EQ(treble.dsp.EqCurve[c.b800], 1.0 + 1.0 / (c.b2000 - c.b800));
        EXPECT_EQ(treble.dsp.EqCurve[c.b2000], 2.0);
        EXPECT_EQ(treble.dsp.EqCurve[c.b7500], 2.0);
        EXPECT_EQ(treble.dsp.EqCurve[c.b7500 + 1], 1.0);
    }
}

TEST(BuildEqCurve, BassShelfAndTransitionAt22050)
{
    CurveRig rig;
    rig.Build(2.0, 1.0);
    rig.ExpectOne(0, 4);
    for (int k = 5; k <= 37; ++k)
        ASSERT_EQ(rig.dsp.EqCurve[k], 2.0) << k;
    // 112 is 149 minus 37, the bins from the 200 Hz to the 800 Hz bin; at bin 38 the value is 1 +
    // 112/112 = 2.
    for (int k = 38; k <= 149; ++k)
        ASSERT_NEAR(rig.dsp.EqCurve[k], 1.0 + (150.0 - k) / 112.0, 1e-12) << k;
    EXPECT_NEAR(rig.dsp.EqCurve[38], 2.0, 1e-12);
    rig.ExpectOne(150, 2048);
    rig.ExpectMirrored();
}

TEST(BuildEqCurve, TrebleShelfAndTransitionAt22050)
{
    CurveRig rig;
    rig.Build(1.0, 2.0);
    rig.ExpectOne(0, 148);
    // 223 is 372 minus 149; at bin 371 the value is 1 + 223/223 = 2, and the shelf holds from 372
    // to 1393.
    for (int k = 149; k <= 371; ++k)
        ASSERT_NEAR(rig.dsp.EqCurve[k], 1.0 + (k - 148.0) / 223.0, 1e-12) << k;
    EXPECT_NEAR(rig.dsp.EqCurve[371], 2.0, 1e-12);
    for (int k = 372; k <= 1393; ++k)
        ASSERT_EQ(rig.dsp.EqCurve[k], 2.0) << k;
    rig.ExpectOne(1394, 2048);
    rig.ExpectMirrored();
}

TEST(BuildEqCurve, ShelfCutsScaleTheTransitionsDown)
{
    CurveRig rig;
    rig.Build(0.5, 0.5);
    // Bass: factor 1 - |run|, run growing by 0.5/112 from the 800 Hz bin down.
    EXPECT_DOUBLE_EQ(rig.dsp.EqCurve[37], 0.5);
    // Bin 100 is 50 steps from bin 150, giving 1 - 25/112, about 0.777.
    EXPECT_NEAR(rig.dsp.EqCurve[100], 1.0 - 50.0 * 0.5 / 112.0, 1e-12);
    // The 800 Hz bin takes the first step of both transitions.
    EXPECT_NEAR(rig.dsp.EqCurve[149], (1.0 - 0.5 / 112.0) * (1.0 - 0.5 / 223.0), 1e-12);
    EXPECT_NEAR(rig.dsp.EqCurve[371], 1.0 - 223.0 * 0.5 / 223.0, 1e-12);
    EXPECT_EQ(rig.dsp.EqCurve[372], 0.5);
    rig.ExpectMirrored();
}

TEST(BuildEqCurve, BandFourAloneAt22050)
{
    CurveRig rig;
    rig.dsp.EqBandGain[4] = 2.0;
    rig.Build(1.0, 1.0);
    // Band 4 rises over bins 74 to 149 in steps of 1/75 and falls over 150 to 223 in steps of
    // 1/74, peaking at 2 + 1/75 and ending at 1 + 1/75 before bin 224 returns to 1.
    rig.ExpectOne(0, 73);
    for (int k = 74; k <= 149; ++k)
        ASSERT_NEAR(rig.dsp.EqCurve[k], 1.0 + (k - 73.0) / 75.0, 1e-12) << k;
    for (int k = 150; k <= 223; ++k)
        ASSERT_NEAR(rig.dsp.EqCurve[k], 2.0 + 1.0 / 75.0 - (k - 149.0) / 74.0, 1e-12) << k;
    EXPECT_NEAR(rig.dsp.EqCurve[223], 1.0 + 1.0 / 75.0, 1e-12);
    rig.ExpectOne(224, 2048);
    rig.ExpectMirrored();
}

TEST(BuildEqCurve, DeepNarrowCutUsesTheMagnitudeOfRun)
{
    CurveRig rig(44100);
    rig.dsp.EqBandGain[0] = 0.1;
    rig.Build(1.0, 1.0);
    // Only bins 2 to 9 change; the factors reach the band gain of 0.1 at bin 4, dip to 0.025 at
    // bin 6 and rise again to 0.7.
    const double factors[] = {0.7, 0.4, 0.1, 0.2, 0.025, 0.25, 0.475, 0.7};
    for (int k = 2; k <= 9; ++k)
        EXPECT_NEAR(rig.dsp.EqCurve[k], factors[k - 2], 1e-12) << k;
    rig.ExpectOne(0, 1);
    rig.ExpectOne(10, 2048);
    rig.ExpectMirrored();
}

TEST(BuildEqCurve, StepsCombineInOrderAndStayMirrored)
{
    // At the 800 Hz bin the bass step adds, then the treble step scales, then
    // band 4 multiplies by its centre value.
    CurveRig rig;
    rig.dsp.EqBandGain[4] = 2.0;
    rig.Build(2.0, 0.5);
    EXPECT_NEAR(rig.dsp.EqCurve[149], (1.0 + 1.0 / 112.0) * (1.0 - 0.5 / 223.0) * (2.0 + 1.0 / 75.0), 1e-12);
    rig.ExpectMirrored();

    // All ten bands with extreme shelves at 32000 Hz: only the mirroring is checked.
    CurveRig all(32000);
    all.dsp.EqBandGain = {10.0, 0.1, 3.0, 0.3, 1.0, 2.5, 0.7, 1.0, 4.0, 0.2};
    all.Build(0.2, 6.3);
    all.ExpectMirrored();
}

// Without InitHighPass there is no bin width; treble is 2 because a treble gain of 0 leaves the
// curve unbuilt, as shown above.
TEST(BuildEqCurve, RefusesToBuildWithoutABinWidth)
{
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp(program, bufmath);
    dsp.TrebleGain = 2.0;
    EXPECT_THROW(dsp.BuildEqCurve(), std::logic_error);
}

} // namespace
} // namespace tonquill::test
