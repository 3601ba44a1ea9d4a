// The mixer control over virtual devices: selection, finders, values,
// record source and the whole-state text.
#include "mixer_test_support.h"

#include <gtest/gtest.h>

namespace tonquill {
namespace {

using test::LoadFixtures;
using test::SelectDevice;

// Exercises MixerControl over a virtual backend loaded from description fixtures. It covers
// selecting device, destination, line and control by index or by type codes; staging control
// values until they are applied; the exclusive record source; and saving and restoring the
// whole-state text. The selection is a cursor shared by all calls, so finders and value calls act
// on whatever was selected last, and refused selections or failed finders leave it where it was.
// Values reach the backend only on ApplyControlValue. UnreadableControls wraps a backend to make
// reads fail, and MixerStateTextTest adds a helper that selects one control and writes it on both
// channels.
class MixerControlTest : public ::testing::Test {
protected:
    void SetUp() override { LoadFixtures(backend, {"classic.mixer", "line_in_without_controls.mixer"}); }
    VirtualMixerBackend backend;
};

TEST_F(MixerControlTest, SelectionFollowsDeviceDestinationLineAndControl)
{
    MixerControl mixer(backend);
    EXPECT_EQ(mixer.MixerDeviceCount(), 2);
    EXPECT_EQ(mixer.MixerDeviceIndex(), 0);
    EXPECT_EQ(mixer.MixerDeviceName(), "Classic Card");

    // Changing the destination resets the line and control indices to 0.
    mixer.SetDestinationIndex(1);
    EXPECT_EQ(mixer.SelectionName(), "Recording");
    EXPECT_EQ(mixer.LineCount(), 2);
    EXPECT_EQ(mixer.LineIndex(), 0);
    EXPECT_EQ(mixer.ControlIndex(), 0);

    mixer.SetLineIndex(1);
    EXPECT_EQ(mixer.SelectionName(), "Line In");
    EXPECT_EQ(mixer.ControlCount(), 5);
    EXPECT_EQ(mixer.ControlIndex(), 0);
    mixer.SetControlIndex(3);
    EXPECT_EQ(mixer.SelectionName(), "Mon Off");

    int16_t kind = 0, family = 0, code = 0, cls = 0, dest = 0, reserved = 9;
    mixer.GetLineTypes(kind, family, code, cls);
    EXPECT_EQ(std::vector<int16_t>({kind, family, code, cls}), std::vector<int16_t>({8, 52, 19, 0}));
    mixer.GetLineTypes2(code, cls, dest, reserved);
    EXPECT_EQ(std::vector<int16_t>({code, cls, dest, reserved}), std::vector<int16_t>({19, 0, 1025, 0}));

    // This line has five controls, so the valid indices are 0 to 4, and -2 and 5 are refused.
    for (int16_t bad : {int16_t(-2), int16_t(5)})
        EXPECT_THROW(mixer.SetControlIndex(bad), MixerError);
    EXPECT_THROW(mixer.SetLineIndex(2), MixerError);
    EXPECT_THROW(mixer.SetDestinationIndex(2), MixerError);
    EXPECT_THROW(mixer.SetMixerDeviceIndex(2), MixerError);
    EXPECT_EQ(mixer.MixerDeviceName(), "Classic Card"); // a refused selection changes nothing
}

TEST_F(MixerControlTest, LineWithoutControlsSelectsNoControl)
{
    MixerControl mixer(backend);
    SelectDevice(mixer, "Bare Line Card");
    mixer.SetLineIndex(1);
    EXPECT_EQ(mixer.SelectionName(), "Line In");
    EXPECT_EQ(mixer.ControlCount(), 0);
    // A line without controls reports control index -1. Its info gives type 0 and its value reads
    // -1, but setting a value throws.
    EXPECT_EQ(mixer.ControlIndex(), -1);
    int16_t type = 7, channels = 7, items = 7;
    int32_t minimum = 7, maximum = 7;
    mixer.GetControlInfo(type, channels, items, minimum, maximum);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(mixer.GetControlValue(0), -1);
    EXPECT_THROW(mixer.SetControlValue(0, 1), MixerError);
}

TEST_F(MixerControlTest, FindersSelectByCodesAndLeaveTheSelectionWhenNotFound)
{
    MixerControl mixer(backend);
    float left = 0, right = 0;
    // Finders return 0 when they find a match and move the selection to it; otherwise they return
    // non-zero.
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 28, left, right), 0);
    EXPECT_EQ(mixer.SelectionName(), "Microphone Volume");
    EXPECT_NEAR(left, 0.99946, 1e-5);

    int16_t state = 5;
    ASSERT_EQ(mixer.SelectSwitchControl(1024, 28, state), 0);
    EXPECT_EQ(mixer.SelectionName(), "Microphone Mute");
    EXPECT_EQ(state, 1);
    ASSERT_EQ(mixer.SelectSwitchControl(1025, 28, state), 0);
    EXPECT_EQ(mixer.SelectionName(), "Microphone Select");

    EXPECT_EQ(mixer.SelectLineByType2(5, 49), 0);
    EXPECT_EQ(mixer.SelectionName(), "Wave");
    EXPECT_EQ(mixer.SelectLineByType4(8, 52, 19, 52), 0);
    EXPECT_EQ(mixer.SelectionName(), "Line In");
    EXPECT_EQ(mixer.SelectControlByType(5, 53, 28, 28, 453), 0);
    EXPECT_EQ(mixer.SelectionName(), "Microphone Mute");

    // Not found: 1, and the last selection stays.
    EXPECT_NE(mixer.SelectVolumeControl(1025, 32, left, right), 0);
    EXPECT_NE(mixer.SelectSwitchControl(1026, 28, state), 0);
    EXPECT_NE(mixer.SelectLineByType2(8, 49), 0);
    EXPECT_NE(mixer.SelectLineByType4(5, 53, 19, 52), 0);
    EXPECT_NE(mixer.SelectControlByType(5, 53, 28, 28, 451), 0);
    EXPECT_EQ(mixer.SelectionName(), "Microphone Mute");
    EXPECT_EQ(mixer.DestinationIndex(), 0);
    EXPECT_EQ(mixer.LineIndex(), 2);
    EXPECT_EQ(mixer.ControlIndex(), 1);
}

TEST_F(MixerControlTest, ValuesWaitForApplyAndAreClamped)
{
    MixerControl mixer(backend);
    float left = 0, right = 0;
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 32, left, right), 0);
    // Staged values reach the backend only on Apply, where 70000 is clamped to 65535.
    mixer.SetControlValue(0, 100);
    mixer.SetControlValue(1, 70000);
    EXPECT_EQ(backend.Values("Classic Card", "Master Volume"), std::vector<int32_t>({49151, 49151}));
    mixer.ApplyControlValue();
    EXPECT_EQ(backend.Values("Classic Card", "Master Volume"), std::vector<int32_t>({100, 65535}));
    EXPECT_EQ(mixer.GetControlValue(1), 65535);

    // A new selection drops what was not applied.
    mixer.SetControlValue(0, 5);
    mixer.SetControlIndex(0);
    mixer.ApplyControlValue();
    EXPECT_EQ(mixer.GetControlValue(0), 100);

    // Switches read 0 or 1 whatever non-zero value was written.
    int16_t state = 0;
    ASSERT_EQ(mixer.SelectSwitchControl(1024, 32, state), 0);
    mixer.SetControlValue(0, -1);
    mixer.ApplyControlValue();
    EXPECT_EQ(mixer.GetControlValue(0), 1);
    // Channel 2 is beyond this two-channel control, and -1 is never a valid channel.
    EXPECT_THROW(mixer.GetControlValue(2), MixerError);
    EXPECT_THROW(mixer.SetControlValue(-1, 0), MixerError);
}

TEST_F(MixerControlTest, OneChannelControlAnswersBothChannels)
{
    // For a one-channel control, reading channel 1 answers with the single value. Of two staged
    // channel values, only the last one written reaches the backend.
    backend.AddDescription(
        "device Mono\ndestination 1024 Playback\nline 32 Master\ncontrol 133 Master Volume = 1000\n");
    MixerControl mixer(backend);
    SelectDevice(mixer, "Mono");
    EXPECT_EQ(mixer.GetControlValue(1), 1000);
    mixer.SetControlValue(0, 2000);
    mixer.SetControlValue(1, 3000);
    mixer.ApplyControlValue();
    EXPECT_EQ(backend.Values("Mono", "Master Volume"), std::vector<int32_t>({3000}));
}

TEST_F(MixerControlTest, RecordSourceIsExclusive)
{
    MixerControl mixer(backend);
    // Selecting a source on one line clears the other. A line without a select control, or a
    // destination the call does not accept as a record destination, raises.
    mixer.SetRecordSource(1025, 19, 1);
    EXPECT_EQ(backend.Values("Classic Card", "Line In Select"), std::vector<int32_t>({1}));
    EXPECT_EQ(backend.Values("Classic Card", "Microphone Select"), std::vector<int32_t>({0}));
    mixer.SetRecordSource(1025, 28, 1);
    EXPECT_EQ(backend.Values("Classic Card", "Line In Select"), std::vector<int32_t>({0}));
    EXPECT_EQ(backend.Values("Classic Card", "Microphone Select"), std::vector<int32_t>({1}));
    EXPECT_THROW(mixer.SetRecordSource(1025, 32, 1), MixerError);
    EXPECT_THROW(mixer.SetRecordSource(1024, 28, 1), MixerError);
}

TEST_F(MixerControlTest, RefusedValueAndVanishedDeviceRaise)
{
    backend.AddDescription(
        "device Stiff\ndestination 1024 Playback\nline 32 Master\ncontrol 133 fixed Master Volume = 1 1\n");
    MixerControl mixer(backend);
    SelectDevice(mixer, "Stiff");
    // The control is marked fixed, so the backend refuses the staged 500 and Apply throws.
    mixer.SetControlValue(0, 500);
    EXPECT_THROW(mixer.ApplyControlValue(), MixerError);
    backend.RemoveDevice("Stiff");
    // Once the device is gone, both reading and saving raise.
    EXPECT_THROW(mixer.GetControlValue(0), MixerError);
    int16_t flags = 0;
    EXPECT_THROW(mixer.SaveMixerState(flags), MixerError);
}

// A backend whose one control (by destination, line and control index)
// cannot be read, or none of whose controls can.
class UnreadableControls : public MixerBackend {
public:
    explicit UnreadableControls(MixerBackend& inner) : inner_(inner) {}
    int DeviceCount() override { return inner_.DeviceCount(); }
    MixerDeviceInfo Device(int index) override { return inner_.Device(index); }
    std::vector<int32_t> Read(const MixerAddress& a) override
    {
        if (all || (a.destination == 0 && a.line == 0 && a.control == 0))
            throw MixerError("cannot read");
        return inner_.Read(a);
    }
    // Writes pass straight through, so only reading is disturbed.
    void Write(const MixerAddress& a, const std::vector<int32_t>& values) override { inner_.Write(a, values); }
    bool all = false;

private:
    MixerBackend& inner_;
};

// The state stored in place of an earlier one: a control that cannot be
// read keeps its earlier entry; with no earlier entry for it, or nothing
// readable at all, there is no text, so the earlier one stays.
TEST_F(MixerControlTest, StateToStoreKeepsTheStoredEntryOfAControlThatCannotBeRead)
{
    backend.AddDescription("device Small\ndestination 1024 Playback\nline 32 Master\n"
                           "control 133 Master Volume = 30000 30000\ncontrol 453 Master Mute = 1\n");
    UnreadableControls unreadable(backend);
    MixerControl mixer(unreadable);
    SelectDevice(mixer, "Small");
    int16_t flags = 0;
    const MixerStateText earlier = "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.1.453=0";
    // The unreadable volume keeps its earlier entry of 20000, while the mute's fresh reading of 1
    // replaces 0.
    EXPECT_EQ(mixer.SaveMixerState(flags, earlier), "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.1.453=1");
    EXPECT_THROW(mixer.SaveMixerState(flags), MixerError);
    // An empty text, a text without the volume's entry, and a text with a wrong header each leave
    // nothing to keep for the volume.
    for (const MixerStateText& stored : {MixerStateText(), MixerStateText("tonquill-mixer-1 1024.0.1.453=0"),
                                         MixerStateText("garbage 1024.0.0.133=20000,20000")})
        EXPECT_THROW(mixer.SaveMixerState(flags, stored), MixerError) << stored;
    unreadable.all = true;
    EXPECT_THROW(mixer.SaveMixerState(flags, earlier), MixerError);
}

TEST(MixerControlNoDevice, MembersRaiseUntilADeviceExists)
{
    VirtualMixerBackend empty;
    MixerControl mixer(empty);
    EXPECT_EQ(mixer.MixerDeviceCount(), 0);
    EXPECT_EQ(mixer.MixerDeviceIndex(), -1);
    EXPECT_THROW(mixer.MixerDeviceName(), MixerError);
    EXPECT_THROW(mixer.LineCount(), MixerError);
    EXPECT_THROW(mixer.SetMixerDeviceIndex(0), MixerError);
    mixer.RestoreMixerState(""); // nothing to do
}

TEST(VirtualMixerDescription, UnreadableLinesAreNamed)
{
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"destination 1024 Playback\n", "line 1"},
        {"device A\nline 32 Master\n", "line 2"},
        {"device A\ndestination x Playback\n", "line 2"},
        {"device A\ndestination 1024 P\nline 32 Master\ncontrol 133 Vol\n", "line 4"},
        {"device A\ndestination 1024 P\nline 32 Master\ncontrol 133 Vol = 1 2 3\n", "line 4"},
        {"device A\ndestination 1024 P\nline 32 tint=3 Master\n", "line 3"},
        {"device A\nspeaker 3\n", "line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VirtualMixerBackend backend;
        try {
            backend.AddDescription(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const MixerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The whole-state text.

class MixerStateTextTest : public MixerControlTest {
protected:
    // Selects by index, stages the same value on both channels, and applies it.
    void Set(MixerControl& mixer, int16_t destination, int16_t line, int16_t control, int32_t value)
    {
        mixer.SetDestinationIndex(destination);
        mixer.SetLineIndex(line);
        mixer.SetControlIndex(control);
        mixer.SetControlValue(0, value);
        mixer.SetControlValue(1, value);
        mixer.ApplyControlValue();
    }
};

TEST_F(MixerStateTextTest, RestorePutsEveryControlBack)
{
    MixerControl mixer(backend);
    int16_t flags = 0;
    const MixerStateText saved = mixer.SaveMixerState(flags);
    // The state text is a single line, so it fits in one setting value.
    EXPECT_EQ(saved.find('\n'), std::string::npos);

    Set(mixer, 0, 0, 0, 7); // master volume
    Set(mixer, 0, 2, 1, 0); // microphone mute
    Set(mixer, 1, 1, 3, 1); // mon off
    mixer.SetRecordSource(1025, 19, 1);
    EXPECT_NE(mixer.SaveMixerState(flags), saved);

    // Restoring the saved text puts every changed control back, including the record source.
    mixer.RestoreMixerState(saved);
    EXPECT_EQ(mixer.SaveMixerState(flags), saved);
    EXPECT_EQ(backend.Values("Classic Card", "Master Volume"), std::vector<int32_t>({49151, 49151}));
}

TEST_F(MixerStateTextTest, MalformedTextRestoresNothing)
{
    MixerControl mixer(backend);
    int16_t flags = 0;
    const MixerStateText before = mixer.SaveMixerState(flags);
    // Each text has a flaw in its header, an address, a value, the value count, spacing or a
    // trailing newline. None of them may write anything.
    const char* texts[] = {
        "garbage",
        "tonquill-mixer-2 1024.0.0.133=1,1",
        "tonquill-mixer-1 1024.0.0.133=1,1 1024.0.1.453=x",
        "tonquill-mixer-1 1024.0.0.133=1,1,1",
        "tonquill-mixer-1 1024.0.0=1",
        "tonquill-mixer-1 1024.0.0.133.5=1",
        "tonquill-mixer-1 1024.0.0.133=",
        "tonquill-mixer-1 1024.0.0.133=1,",
        "tonquill-mixer-1 1024.-1.0.133=1",
        "tonquill-mixer-1 1024.0.0.133=99999999999999999999",
        "tonquill-mixer-1  1024.0.0.133=1",
        "tonquill-mixer-1 1024.0.0.133=1\n",
        " tonquill-mixer-1",
    };
    const int writes = backend.WriteCount();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(mixer.RestoreMixerState(text), MixerError);
    }
    // The write count is unchanged, so a rejected text wrote nothing, even where its first entries
    // were well formed.
    EXPECT_EQ(backend.WriteCount(), writes);
    EXPECT_EQ(mixer.SaveMixerState(flags), before);
}

TEST_F(MixerStateTextTest, UnknownControlsArePassedOverAndValuesClamped)
{
    MixerControl mixer(backend);
    mixer.RestoreMixerState("tonquill-mixer-1"); // header only: nothing to do
    // Addresses that are not on this card are passed over. 70000 and -5 are clamped to 65535 and
    // 0.
    mixer.RestoreMixerState(
        "tonquill-mixer-1 1024.9.0.133=1 1024.0.9.133=1 1026.0.0.133=1 1024.0.1.133=1 " // not on this card
        "1024.0.0.133=70000,-5 1024.1.1.453=7 1025.0.0.133=1234");
    EXPECT_EQ(backend.Values("Classic Card", "Master Volume"), std::vector<int32_t>({65535, 0}));
    EXPECT_EQ(backend.Values("Classic Card", "Master Mute"), std::vector<int32_t>({0})); // type did not match
    EXPECT_EQ(backend.Values("Classic Card", "Wave Mute"), std::vector<int32_t>({1}));
    EXPECT_EQ(backend.Values("Classic Card", "Microphone Volume")[0], 655); // playback side untouched
    EXPECT_EQ(backend.Values("Classic Card", "Microphone Select"), std::vector<int32_t>({1}));
    mixer.SetDestinationIndex(1);
    EXPECT_EQ(mixer.GetControlValue(1), 1234); // one value fills both channels
}

TEST_F(MixerStateTextTest, RefusingControlDoesNotStopTheOthers)
{
    backend.AddDescription(
        "device Stiff\ndestination 1024 Playback\nline 32 Master\ncontrol 133 fixed Master Volume = 1 1\n"
        "control 453 Master Mute = 0\n");
    MixerControl mixer(backend);
    SelectDevice(mixer, "Stiff");
    // The fixed volume refuses its value and the call raises, but the mute that follows it is
    // still restored.
    EXPECT_THROW(mixer.RestoreMixerState("tonquill-mixer-1 1024.0.0.133=5,5 1024.0.1.453=1"), MixerError);
    EXPECT_EQ(backend.Values("Stiff", "Master Mute"), std::vector<int32_t>({1}));
}

} // namespace
} // namespace tonquill
