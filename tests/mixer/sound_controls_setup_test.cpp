// The mixer-slot table set-up over virtual cards.
#include "sound_controls_setup.h"

#include "mixer_test_support.h"

#include <gtest/gtest.h>

namespace tonquill {

// Found by GoogleTest for readable slot failures.
void PrintTo(const MixerSlot& s, std::ostream* os)
{
    *os << "{" << s.selDestination << "," << s.selLine << "," << s.selControl << "," << s.currentValue << ","
        << s.itemIndex << "," << s.isListItem << "," << s.itemCount << "}";
}

namespace {

using test::LoadFixtures;
using test::SelectDevice;

// Turns a raw fader value (0 to 65535) into the percentage the slots hold. The division runs in
// double and is then narrowed to float: 65535 gives 100, 32768 gives 50.000763, and 13107 gives
// 20.
float Percent(int32_t raw)
{
    return static_cast<float>(raw / 655.35);
}

// A slot with only its selectors and value set. The item fields stay zero, as in every slot these
// tests expect.
MixerSlot Slot(int16_t d, int16_t l, int16_t c, float v)
{
    return MixerSlot{d, l, c, v, 0, 0, 0};
}

// Members are built in declaration order, so the backend exists before the two MixerControls that
// take it. State starts at major version 5, the classic path, unlike the version 6 and 10 endpoint
// runs.
class SetUpTest : public ::testing::Test {
protected:
    // Fixture files are loaded first because SelectDevice looks a device up by name among those
    // already loaded.
    void Load(std::initializer_list<const char*> fixtures, const std::string& output, const std::string& lineIn)
    {
        LoadFixtures(backend, fixtures);
        SelectDevice(OutputMixer, output);
        SelectDevice(LineInMixer, lineIn);
    }
    void Run() { SetUpSoundControls(state, OutputMixer, LineInMixer); }
    // Only the first expected.size() slots are compared, and later slots are ignored.
    void ExpectSlots(const std::vector<MixerSlot>& expected)
    {
        for (size_t n = 0; n < expected.size(); ++n) {
            SCOPED_TRACE("slot " + std::to_string(n));
            EXPECT_EQ(state.MixerSlots[n], expected[n]);
        }
    }

    VirtualMixerBackend backend;
    MixerControl OutputMixer{backend};
    MixerControl LineInMixer{backend};
    ProgramState state = [] {
        ProgramState s;
        s.OsMajorVersion = 5;
        return s;
    }();
};

constexpr MixerSlot Missing = MissingMixerSlot;

TEST(ReadMixerSlotTest, RecordsTheSelectionAndScalesFaders)
{
    VirtualMixerBackend backend;
    backend.AddDescription("device A\ndestination 1024 P\nline 32 Master\ncontrol 133 Master Volume = 0 0\n"
                           "control 453 Master Mute = 1\n");
    MixerControl mixer(backend);

    const struct {
        int32_t raw;
        float percent;
    } faders[] = {{32768, 50.000763f}, {65535, 100.0f}, {655, 0.99946594f}, {0, 0.0f}};
    for (const auto& f : faders) {
        SCOPED_TRACE(f.raw);
        mixer.SetControlIndex(0);
        mixer.SetControlValue(0, f.raw);
        mixer.ApplyControlValue();
        int16_t line = 0, dest = 0, control = 0;
        // ReadMixerSlot reads whichever control is current on the mixer.
        const MixerSlot s = ReadMixerSlot(mixer, line, dest, control);
        EXPECT_FLOAT_EQ(s.currentValue, f.percent);
    }
    EXPECT_NEAR(Percent(655), 0.99946, 1e-5);
    EXPECT_EQ(Percent(32768), 50.000763f);

    mixer.SetControlIndex(1);
    int16_t line = 0, dest = 0, control = 1;
    // The mute is recorded as its raw value, 1.
    EXPECT_EQ(ReadMixerSlot(mixer, line, dest, control), Slot(0, 0, 1, 1.0f));
    // The arguments are recorded as given; the mixer is not asked to select.
    int16_t otherLine = 3, otherDest = 4, otherControl = 5;
    EXPECT_EQ(ReadMixerSlot(mixer, otherLine, otherDest, otherControl), Slot(4, 3, 5, 1.0f));

    // A line of −1 gives MissingMixerSlot whatever the destination and control, including values
    // out of range.
    for (int16_t d : {int16_t(0), int16_t(-1), int16_t(99)})
        for (int16_t c : {int16_t(0), int16_t(-1), int16_t(7)}) {
            int16_t minusOne = -1, dd = d, cc = c;
            EXPECT_EQ(ReadMixerSlot(mixer, minusOne, dd, cc), MissingMixerSlot);
        }
}

TEST_F(SetUpTest, ClassicCardFillsEveryRole)
{
    Load({"classic.mixer"}, "Classic Card", "Classic Card");
    // Slot 14 is preset to show that the classic set-up writes no slot past 13.
    state.MixerSlots[14] = Slot(9, 9, 9, 9.0f);
    Run();
    ExpectSlots({
        Slot(1, 0, 0, Percent(32768)), // 0 microphone record level
        Slot(1, 0, 1, 1.0f),           // 1 microphone record select
        Slot(1, 0, 2, 1.0f),           // 2 +20dB boost
        Slot(1, 1, 0, Percent(16384)), // 3 line-in record level
        Slot(1, 1, 1, 0.0f),           // 4 line-in record select
        Slot(0, 0, 0, Percent(49151)), // 5 master volume
        Slot(0, 0, 1, 0.0f),           // 6 master mute
        Slot(0, 1, 0, Percent(32768)), // 7 wave volume
        Slot(0, 1, 1, 0.0f),           // 8 wave mute
        Slot(0, 2, 0, Percent(655)),   // 9 microphone monitor
        Slot(0, 2, 1, 1.0f),           // 10 microphone monitor mute
        Slot(0, 3, 0, 100.0f),         // 11 line-in monitor
        Slot(0, 3, 1, 0.0f),           // 12 line-in monitor mute
        Slot(1, 1, 3, 0.0f),           // 13 first switch that is neither mute nor AGC
        Slot(9, 9, 9, 9.0f),           // 14 never touched
    });
    // The boost was found on the recording destination (slot 2 has destination 1), so BoostMixer
    // names the line-in mixer.
    EXPECT_EQ(state.BoostMixer, MixerInstance::LineInMixer);
    // The microphone is selected for recording and line-in is not, which gives the microphone
    // suffix.
    EXPECT_EQ(state.Win2KInput, "(Microphone)");
}

TEST_F(SetUpTest, RecordSelectStatesSetTheInputSuffix)
{
    Load({"classic.mixer", "boost_on_playback.mixer"}, "Classic Card", "Classic Card");
    const struct {
        int mic, line;
        const char* expected;
    } cases[] = {
        {1, 0, "(Microphone)"},
        {1, 1, "(LineIn)"},
        {0, 1, "(LineIn)"},
        {0, 0, "(unchanged)"},
    };
    // Line-in takes the suffix whenever its switch is on. The microphone alone gives (Microphone),
    // and with neither on the suffix is left as it was. Both select slots record their switch as 0
    // or 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Written directly: the two switches of a real card exclude each other.
        LineInMixer.SetDestinationIndex(1);
        for (auto [line, value] : {std::pair{0, c.mic}, std::pair{1, c.line}}) {
            LineInMixer.SetLineIndex(static_cast<int16_t>(line));
            LineInMixer.SetControlIndex(1);
            LineInMixer.SetControlValue(0, value);
            LineInMixer.ApplyControlValue();
        }
        // A sentinel shows whether Run writes the suffix at all.
        state.Win2KInput = "(unchanged)";
        Run();
        EXPECT_EQ(state.Win2KInput, c.expected);
        EXPECT_EQ(state.MixerSlots[slot::MicRecordSelect].currentValue, c.mic);
        EXPECT_EQ(state.MixerSlots[slot::LineInRecordSelect].currentValue, c.line);
    }

    // Microphone selected, no line-in switch at all: the suffix ends empty.
    SelectDevice(LineInMixer, "Plain Input Card");
    state.Win2KInput = "(unchanged)";
    Run();
    EXPECT_EQ(state.MixerSlots[slot::MicRecordSelect].currentValue, 1.0f);
    EXPECT_EQ(state.MixerSlots[slot::LineInRecordSelect], Missing);
    EXPECT_EQ(state.Win2KInput, "");
}

TEST_F(SetUpTest, BoostOnlyOnThePlaybackMixer)
{
    // The output is the boost card and the recording side is the plain card, so the boost is found
    // on the output mixer and replaces the LineInMixer preset.
    Load({"boost_on_playback.mixer"}, "Boost Output Card", "Plain Input Card");
    state.BoostMixer = MixerInstance::LineInMixer;
    Run();
    EXPECT_EQ(state.BoostMixer, MixerInstance::OutputMixer);
    EXPECT_EQ(state.MixerSlots[slot::MicBoost], Slot(0, 2, 2, 1.0f));
    // The input card's "MIC BOOST" fails the case-sensitive name test.
    EXPECT_EQ(state.MixerSlots[slot::RecordWithoutMonitor].currentValue, 2.0f);
    // The plain input card has no line-in, so all three line-in slots are missing, while the
    // microphone record level reads full.
    EXPECT_EQ(state.MixerSlots[slot::LineInRecordLevel], Missing);
    EXPECT_EQ(state.MixerSlots[slot::LineInMonitorVolume], Missing);
    EXPECT_EQ(state.MixerSlots[slot::LineInMonitorMute], Missing);
    EXPECT_EQ(state.MixerSlots[slot::MicRecordLevel], Slot(1, 0, 0, 100.0f));
}

TEST_F(SetUpTest, BoostReferenceStaysWhenNoBoostIsFound)
{
    // A first run on the classic card records the boost and no-monitor selectors on the line-in
    // mixer.
    Load({"classic.mixer", "no_lines.mixer"}, "Classic Card", "Classic Card");
    Run();
    ASSERT_EQ(state.BoostMixer, MixerInstance::LineInMixer);
    const MixerSlot boost = state.MixerSlots[slot::MicBoost];
    const MixerSlot noMonitor = state.MixerSlots[slot::RecordWithoutMonitor];

    SelectDevice(OutputMixer, "Empty Card");
    SelectDevice(LineInMixer, "Empty Card");
    // The second run, on a card with no lines, finds neither. BoostMixer and those selectors keep
    // the earlier run's values.
    Run();
    EXPECT_EQ(state.BoostMixer, MixerInstance::LineInMixer);
    // Not available: 2.0, and the selector fields of the earlier run stay.
    EXPECT_EQ(state.MixerSlots[slot::MicBoost], Slot(boost.selDestination, boost.selLine, boost.selControl, 2.0f));
    EXPECT_EQ(state.MixerSlots[slot::RecordWithoutMonitor],
              Slot(noMonitor.selDestination, noMonitor.selLine, noMonitor.selControl, 2.0f));
}

TEST_F(SetUpTest, CardWithoutLines)
{
    Load({"no_lines.mixer"}, "Empty Card", "Empty Card");
    Run(); // a first run: slots 2 and 13 start all zero
    // Every slot except 2 and 13 becomes MissingMixerSlot.
    for (int n : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(state.MixerSlots[n], Missing);
    }
    // Slots 2 and 13 keep their zero selectors and take 2.0, the not-available value. No boost
    // leaves BoostMixer as None, and the suffix ends empty.
    EXPECT_EQ(state.MixerSlots[slot::MicBoost], Slot(0, 0, 0, 2.0f));
    EXPECT_EQ(state.MixerSlots[slot::RecordWithoutMonitor], Slot(0, 0, 0, 2.0f));
    EXPECT_EQ(state.BoostMixer, MixerInstance::None);
    EXPECT_EQ(state.Win2KInput, "");
}

TEST_F(SetUpTest, FallbackScansOnACardWithBareLineIn)
{
    Load({"line_in_without_controls.mixer"}, "Bare Line Card", "Bare Line Card");
    // The (LineIn) preset is replaced by an empty suffix, because this card has no line-in select
    // switch.
    state.Win2KInput = "(LineIn)";
    Run();
    // Line in is found by name but has no control: recorded without one.
    EXPECT_EQ(state.MixerSlots[slot::LineInMonitorVolume], Slot(0, 1, -1, -1.0f));
    EXPECT_EQ(state.MixerSlots[slot::LineInMonitorMute], Slot(0, 1, -1, -1.0f));
    EXPECT_EQ(state.MixerSlots[slot::LineInRecordLevel], Slot(1, 1, -1, -1.0f));
    EXPECT_EQ(state.MixerSlots[slot::RecordWithoutMonitor].currentValue, 2.0f);
    // Wave is known only by its class: found by SelectLineByType2, recorded
    // from the line the scan leaves selected (the last), mute by type.
    EXPECT_EQ(state.MixerSlots[slot::WaveVolume], Slot(0, 2, 0, Percent(13107)));
    EXPECT_EQ(state.MixerSlots[slot::WaveMute], Slot(0, 2, 1, 1.0f));
    // The microphone select switch is found and off, so it is recorded as 0.
    EXPECT_EQ(state.MixerSlots[slot::MicRecordSelect], Slot(1, 0, 1, 0.0f));
    EXPECT_EQ(state.MixerSlots[slot::LineInRecordSelect], Missing);
    EXPECT_EQ(state.Win2KInput, "");
}

TEST_F(SetUpTest, MixerFailingMidWayLeavesTheRemainingSlots)
{
    // The output uses the classic card and the recording side uses the plain card, whose device is
    // removed before the run.
    Load({"classic.mixer", "boost_on_playback.mixer"}, "Classic Card", "Plain Input Card");
    // Every slot is preset to 7s so untouched slots can be told apart.
    for (auto& s : state.MixerSlots)
        s = Slot(7, 7, 7, 7.0f);
    backend.RemoveDevice("Plain Input Card");
    // The failure stops the set-up without an exception. Output-mixer slots such as master volume
    // and line-in monitor mute are still filled.
    EXPECT_NO_THROW(Run());
    EXPECT_EQ(state.MixerSlots[slot::MasterVolume], Slot(0, 0, 0, Percent(49151)));
    EXPECT_EQ(state.MixerSlots[slot::LineInMonitorMute], Slot(0, 3, 1, 0.0f));
    // The recording mixer's device is gone: the searches by layout ran, the
    // first value read failed (slot 0), and the later slots are as they were.
    EXPECT_EQ(state.MixerSlots[slot::LineInRecordLevel], Missing);
    for (int n : {0, 1, 2, 4}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(state.MixerSlots[n], Slot(7, 7, 7, 7.0f));
    }
}

TEST_F(SetUpTest, EndpointPathTakesTheLastVolumeAndMute)
{
    Load({"endpoint_two_volumes.mixer"}, "Speakers (Virtual Audio)", "Speakers (Virtual Audio)");
    // Major version 6 takes the endpoint path.
    state.OsMajorVersion = 6;
    for (auto& s : state.MixerSlots)
        s = Slot(7, 7, 7, 7.0f);
    state.Win2KInput = "(LineIn)";
    Run();
    EXPECT_EQ(state.MixerSlots[slot::SpeakerLevel], Slot(0, 1, 1, 50000.0f));
    EXPECT_EQ(state.MixerSlots[slot::SpeakerMute], Slot(0, 1, 0, 1.0f));
    // Only slots 6 and 7 are written on this path. Every other slot, BoostMixer and the (LineIn)
    // suffix stay as they were set.
    for (int n : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(state.MixerSlots[n], Slot(7, 7, 7, 7.0f));
    }
    EXPECT_EQ(state.BoostMixer, MixerInstance::None);
    EXPECT_EQ(state.Win2KInput, "(LineIn)");
}

TEST_F(SetUpTest, EndpointPathWithoutVolumeLeavesSlot7WithoutControl)
{
    Load({"no_lines.mixer"}, "Empty Card", "Empty Card");
    // Version 10 also takes the endpoint path.
    state.OsMajorVersion = 10;
    state.MixerSlots[slot::SpeakerLevel] = Slot(3, 3, 3, 3.0f);
    Run();
    // With no volume found, only the level slot's control becomes −1. Its destination, line and
    // value keep their preset 3s.
    EXPECT_EQ(state.MixerSlots[slot::SpeakerLevel], Slot(3, 3, -1, 3.0f));
}

} // namespace
} // namespace tonquill
