// The controls as the block processor's window: the processor reads the
// gate and manual gain from them and feeds the meter and the input lamp.
#include "controls_rig.h"

#include <QProgressBar>

#include <cmath>

namespace tonquill::test {
namespace {

class ProcessingLinkTest : public ControlsTest {
protected:
    SampleBlock in{}, out{};

    void SetUp() override
    {
        ControlsTest::SetUp();
        dsp.AllocateDspArrays();
        dsp.InitHighPass(program.HighPassHz, program.SampleRateHz / 2 - 300);
    }

    // A 1 kHz tone of the given amplitude in both channels.
    void FillTone(double amplitude)
    {
        for (int frame = 0; frame < ProcessingState::BlockFrames; ++frame) {
            const double s = amplitude * std::sin(2.0 * 3.141592653589793 * 1000.0 * frame / program.SampleRateHz);
            in[2 * frame] = static_cast<std::int16_t>(s);
            in[2 * frame + 1] = static_cast<std::int16_t>(s);
        }
    }
};

TEST_F(ProcessingLinkTest, GatedBlocksEmptyTheBarAndLoudBlocksLightTheLamps)
{
    StartWithPreset(); // gate 5, AGC on
    FillTone(3.0);     // peak below the gate level
    dsp.ProcessBlock(in, out, *controls);
    EXPECT_TRUE(program.GateClosed);
    EXPECT_EQ(controls->ProgreesLevel[0]->value(), 0);
    EXPECT_EQ(controls->ADCOverload->Colour(), LampPalette::Green);

    FillTone(31500.0);
    for (int block = 0; block < 3; ++block)
        dsp.ProcessBlock(in, out, *controls);
    EXPECT_FALSE(program.GateClosed);
    EXPECT_EQ(controls->ADCOverload->Colour(), LampPalette::Yellow);
    EXPECT_GT(controls->ProgreesLevel[0]->value(), 0);
}

TEST_F(ProcessingLinkTest, ManualGainFromTheSliderScalesTheOutput)
{
    settings.WriteSetting("Preset0", "On", "0");
    settings.WriteSetting("Preset0", "GateLevel", "0");
    settings.WriteSetting("Preset0", "Manual Gain", "40");
    StartWithPreset();
    FillTone(500.0);
    for (int block = 0; block < 3; ++block)
        dsp.ProcessBlock(in, out, *controls);
    // About 500 x 40 = 20000 at the peak: the bar shows it, below caution.
    EXPECT_GT(controls->ProgreesLevel[0]->value(), 15000);
    EXPECT_LT(controls->ProgreesLevel[0]->value(), 25000);
    EXPECT_EQ(controls->Caution[0]->Colour(), LampPalette::Green);
}

TEST_F(ProcessingLinkTest, StoredAgcTimesOutsideTheListsNeverReachBeyondTheProcessorsArrays)
{
    const std::pair<const char*, const char*> stored[] = {
        {"0", "0"}, {"-40", "-3"}, {"100000", "500"}, {"2147483647", "2147483647"}};
    for (const auto& [attack, hang] : stored) {
        settings.WriteSetting("Preset0", "Attacktime", QString::fromLatin1(attack));
        settings.WriteSetting("Preset0", "HangTime", QString::fromLatin1(hang));
        settings.WriteSetting("Preset0", "GateLevel", "0");
        controls = std::make_unique<MainControls>(dsp, program, settings, boxes);
        controls->ReloadDefaults();
        StartWithPreset();
        // On a first load the stored values stay as they are.
        EXPECT_EQ(dsp.AgcRampSamples, WholeNumberOrDefault(QString::fromLatin1(attack), 88));
        EXPECT_EQ(dsp.AgcHangBlocks, WholeNumberOrDefault(QString::fromLatin1(hang), 23));
        FillTone(8000.0);
        for (int block = 0; block < 4; ++block)
            dsp.ProcessBlock(in, out, *controls);
        for (double wanted : dsp.AgcGainHistory)
            EXPECT_TRUE(std::isfinite(wanted));
        EXPECT_GT(controls->ProgreesLevel[0]->value(), 0) << attack << " " << hang;
    }
}

} // namespace
} // namespace tonquill::test
