// Device creation on both paths over the virtual card.
#include "cardctl_calls.h"
#include "engine_rig.h"

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

const QString SoundCard = QStringLiteral("SoundCard");

// Builds the full text of the fatal device message: the problem text, then the error info exactly
// as passed (callers include its leading space), then the library the user is told to look for.
// The tests compare whole prompts against it, so any change to the engine's wording must be made
// here too.
QString Message1(const QString& problem, const QString& errorInfo, const QString& library)
{
    return problem + QStringLiteral("\ror DirectX installation is currupt.\r\rError Information : ") + errorInfo +
           QStringLiteral("\r\rCheck DirectX installation and/or sound card installation\r\rConfirm '") + library +
           QStringLiteral("' is in your system library folder.\r\rProgram will terminate.");
}

// Each missing device list, alone or together with the other, gives one fatal box whose problem
// part names what is missing. The program ends and CreateDevices returns false.
TEST(DeviceCreationTest, MissingDeviceListsEndTheProgramWithMessage1)
{
    const QString noPlayback =
        QStringLiteral("No sound card detected or DirectX compatible devices detected/installed");
    const QString noCapture =
        QStringLiteral("\r\rNo Sound Card Capture (Input or Record) devices detected/installed\r");
    struct Case {
        bool playback, capture;
        QString problem;
    };
    // When both lists are missing the two texts are joined playback first, so the capture text,
    // with its own leading breaks, follows the playback text directly.
    const Case cases[] = {{false, true, noPlayback}, {true, false, noCapture}, {false, false, noPlayback + noCapture}};
    for (const Case& c : cases) {
        EngineRig rig(6);
        if (!c.playback)
            rig.sound.card->RemoveDevice(TestSoundPlatform::PlaybackId);
        if (!c.capture)
            rig.sound.card->RemoveDevice(TestSoundPlatform::CaptureId);
        // The section is removed so that any "Size" value read afterwards could only have been
        // written by CreateDevices itself.
        rig.t.settings.DeleteSettingSection(SoundCard);
        rig.t.boxes.Answer(MsgResult::Ok);
        EXPECT_FALSE(rig.Engine().CreateDevices());
        EXPECT_TRUE(rig.t.end.Ended());
        // The rig's end hook and the engine's own flag must both report the end.
        EXPECT_TRUE(rig.Engine().EndedProgram());
        ASSERT_EQ(rig.t.boxes.Count(), 1);
        EXPECT_EQ(rig.t.boxes.Last().prompt,
                  Message1(c.problem, QStringLiteral(" 0"), QStringLiteral("libpulse.so.0")));
        EXPECT_EQ(rig.t.boxes.Last().style, 16);
        EXPECT_EQ(rig.t.boxes.Last().title, QStringLiteral("Tonquill"));
        // Nothing was read or written: no "Size" came back.
        EXPECT_EQ(rig.t.settings.ReadSetting(SoundCard, QStringLiteral("Size"), "none"), QStringLiteral("none"));
    }
}

// On the legacy path a failing capture list call gives the capture problem text, puts the
// failure's number into the error info and names the ALSA library, and the program still ends.
TEST(DeviceCreationTest, NoSoundDriverNamesTheErrorInMessage1)
{
    EngineRig rig(5);
    rig.sound.card->InjectFailure(SoundOperation::GetCaptureDeviceList, SoundResult::NoDriver);
    rig.t.boxes.Answer(MsgResult::Ok);
    rig.Engine().CreateDevices();
    ASSERT_EQ(rig.t.boxes.Count(), 1);
    const QString prompt = rig.t.boxes.Last().prompt;
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("\r\rNo Sound Card Capture"))) << prompt.toStdString();
    // The number is matched between its leading space and the two breaks that follow the error
    // info in Message1.
    EXPECT_TRUE(prompt.contains(QStringLiteral(" -2005401480\r\r"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("'libasound.so.2'")));
    EXPECT_TRUE(rig.t.end.Ended());
}

// Stored sizes 16, 24 and 32 are kept. Other whole numbers and plain text are reset to 24 with an
// information box. "23.6" becomes 24 with no box, so it is rounded rather than rejected. With
// nothing stored the size is 16 and no box is shown.
TEST(DeviceCreationTest, BufferSizeSettingIsCheckedAndReset)
{
    struct Case {
        const char* stored; // nullptr: nothing stored
        int size;
        bool message;
    };
    const Case cases[] = {{"16", 16, false},   {"24", 24, false},    {"32", 32, false},
                          {"20", 24, true},    {"0", 24, true},      {"48", 24, true},
                          {"23.6", 24, false}, {nullptr, 16, false}, {"abc", 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        EngineRig rig(5);
        if (c.stored)
            rig.t.settings.WriteSetting(SoundCard, QStringLiteral("Size"), QString::fromLatin1(c.stored));
        else
            rig.t.settings.DeleteSettingSection(SoundCard);
        rig.t.boxes.Answer(MsgResult::Ok);
        ASSERT_TRUE(rig.Engine().CreateDevices());
        SoundEngine& e = rig.Engine();
        EXPECT_EQ(e.CaptureBufferSize, c.size);
        // The capture ring is Size KiB and the playback ring is twice that. For example, Size 24
        // gives 24576 capture bytes and 49152 playback bytes.
        EXPECT_EQ(e.dscbLine->GetCaptureBufferCaps().Field(3), c.size * 1024);
        EXPECT_EQ(e.dsb->GetPlaybackBufferCaps().Field(3), c.size * 2048);
        EXPECT_EQ(rig.t.boxes.Count(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(rig.t.boxes.Last().prompt,
                      QStringLiteral("Corrupt Registry setting for buffer size.\rResetting to Standard Buffers"));
            EXPECT_EQ(rig.t.boxes.Last().style, 64);
            // The reset value is written back, so the next start reads 24 without a message.
            EXPECT_EQ(rig.t.settings.ReadSetting(SoundCard, QStringLiteral("Size"), "x"), QStringLiteral("24"));
        }
    }
}

// Capture and playback run at 22050 frames per second with 4-byte frames. CreateDevices alone
// leaves DevicesReady false on both paths, whatever the number of free hardware buffers.
TEST(DeviceCreationTest, DescriptionsAndFlagsOnBothPaths)
{
    for (int os : {5, 6}) {
        for (int freeBuffers : {0, 3}) {
            EngineRig rig(os, 24);
            rig.sound.card->SetFreeHardwareBuffers(freeBuffers);
            ASSERT_TRUE(rig.Engine().CreateDevices());
            SoundEngine& e = rig.Engine();
            EXPECT_EQ(e.CaptureDesc.flags, 0);
            EXPECT_EQ(e.CaptureDesc.format.blockAlign, 4);
            EXPECT_EQ(e.CaptureDesc.format.averageBytesPerSecond, 22050 * 4);
            EXPECT_EQ(e.PlaybackDesc.format.samplesPerSecond, 22050);
            // At os 6 the flags are one fixed value. Below 6 they are a base value plus 4 when
            // more than two hardware buffers are free, otherwise plus 8.
            EXPECT_EQ(e.PlaybackDesc.flags, os >= 6 ? 98944 : 98304 + (freeBuffers > 2 ? 4 : 8));
            EXPECT_EQ(e.ds->CooperationLevel(), 2);
            EXPECT_FALSE(rig.t.state.DevicesReady);
        }
    }
}

TEST(DeviceCreationTest, DefaultsAreItemTwoAndTheDefaultEntryIsNamedAfterIt)
{
    EngineRig rig(6);
    rig.sound.card->AddPlaybackDevice({"second_out", "Second Output", "m"});
    // The section is deleted on the next line, so this rig starts with nothing stored and the
    // write has no lasting effect.
    rig.t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QString()); // re-written below
    rig.t.settings.DeleteSettingSection(SoundCard);
    ASSERT_TRUE(rig.Engine().CreateDevices());
    EXPECT_EQ(rig.t.boxes.Count(), 0);
    // The added second output does not win. The rig's own playback and capture ids are chosen, and
    // the output name is the rig's playback description.
    EXPECT_EQ(rig.t.state.OutputDeviceGuid, QString::fromLatin1(TestSoundPlatform::PlaybackId));
    EXPECT_EQ(rig.t.state.LineInputDeviceGuid, QString::fromLatin1(TestSoundPlatform::CaptureId));
    EXPECT_EQ(rig.t.state.OutputDeviceName, QString::fromLatin1(TestSoundPlatform::PlaybackDescription));

    // The default entry (empty id) before Windows 6: named after item 2.
    EngineRig legacy(5);
    // The legacy rig keeps an empty stored Output id, which is the default entry. Its name must
    // still come from the rig's playback device description.
    legacy.sound.card->AddPlaybackDevice({"second_out", "Second Output", "m"});
    legacy.t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QString());
    ASSERT_TRUE(legacy.Engine().CreateDevices());
    EXPECT_EQ(legacy.t.state.OutputDeviceName, QString::fromLatin1(TestSoundPlatform::PlaybackDescription));
}

// A stored capture id that no device has leaves the earlier InputDeviceName unchanged and shows
// the path's own not-found text. CreateDevices fails, while the playback device opened before it
// is kept.
TEST(DeviceCreationTest, UnknownStoredIdKeepsTheNameAndFailsToOpen)
{
    for (int os : {5, 6}) {
        EngineRig rig(os);
        rig.t.state.InputDeviceName = QStringLiteral("Earlier");
        rig.t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("gone"));
        // Two answers are queued: Ok for the failure box and No for the box after it. The count
        // check below expects exactly two boxes.
        rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
        EXPECT_FALSE(rig.Engine().CreateDevices());
        EXPECT_EQ(rig.t.state.InputDeviceName, QStringLiteral("Earlier"));
        ASSERT_EQ(rig.t.boxes.Count(), 2);
        const QString expected =
            os >= 6 ? QStringLiteral("Unable to initalize the sound device for the receive audio or "
                                     "device is not DirectX compatible")
                    : QStringLiteral("Record/Input sound device not found or not DirectX compatible.\r\r"
                                     "Check proper sound card installation and/or Directx Installation");
        EXPECT_TRUE(rig.t.boxes.Shown()[0].prompt.startsWith(expected + QStringLiteral("\r\r")));
        EXPECT_EQ(rig.t.boxes.Shown()[0].style, 16400);
        EXPECT_TRUE(static_cast<bool>(rig.Engine().ds)); // the playback device stays
    }
}

// A card whose only input records its own output: a start without a chosen
// input must not record what it plays. It finds no input and says so as for
// a device that cannot be found; the user may still choose the monitor.
TEST(DeviceCreationTest, AStartWithoutAChoiceNeverRecordsItsOwnOutput)
{
    // The monitor's id is the playback id plus ".monitor". The added capture device names the
    // playback id as the output it records.
    const std::string monitor = std::string(TestSoundPlatform::PlaybackId) + ".monitor";
    const QString expected[] = {QStringLiteral("Record/Input sound device not found or not DirectX compatible.\r\r"
                                               "Check proper sound card installation and/or Directx Installation"),
                                QStringLiteral("Unable to initalize the sound device for the receive audio or "
                                               "device is not DirectX compatible")};
    // The expected texts are indexed by os - 5: the legacy text at 0 and the endpoint text at 1.
    for (int os : {5, 6}) {
        SCOPED_TRACE(os);
        auto monitorOnly = [&](EngineRig& rig) {
            rig.sound.card->RemoveDevice(TestSoundPlatform::CaptureId);
            rig.sound.card->AddCaptureDevice({monitor, "Monitor of Speakers", "m", TestSoundPlatform::PlaybackId});
        };
        EngineRig first(os);
        monitorOnly(first);
        first.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
        EXPECT_FALSE(first.Engine().CreateDevices());
        EXPECT_FALSE(static_cast<bool>(first.Engine().CaptureDevice));
        // Refusing the monitor of its own output is reported as NoDriver. Its description mentions
        // that the device records the output, and the user sees the same box as for an input that
        // cannot be found.
        EXPECT_EQ(first.Engine().LastError().number, SoundResult::NoDriver);
        EXPECT_NE(first.Engine().LastError().description.find("records the output"), std::string::npos)
            << first.Engine().LastError().description;
        ASSERT_GE(first.t.boxes.Count(), 1);
        EXPECT_TRUE(first.t.boxes.Shown()[0].prompt.startsWith(expected[os - 5] + QStringLiteral("\r\r")))
            << first.t.boxes.Shown()[0].prompt.toStdString();

        // The monitor of another output is taken as a last resort.
        EngineRig other(os);
        monitorOnly(other);
        other.sound.card->AddPlaybackDevice({"second_out", "Second Output", "m"});
        other.sound.card->AddCaptureDevice({"second_out.monitor", "Monitor of Second Output", "m", "second_out"});
        // With a second output present, that output's monitor is accepted as the input when
        // nothing else is left.
        ASSERT_TRUE(other.Engine().CreateDevices());
        EXPECT_EQ(other.t.state.LineInputDeviceGuid, QStringLiteral("second_out.monitor"));

        // The user's own choice stands.
        EngineRig chosen(os);
        monitorOnly(chosen);
        // An explicit LineInput setting that names the own-output monitor is honoured and shows no
        // box.
        chosen.t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QString::fromStdString(monitor));
        ASSERT_TRUE(chosen.Engine().CreateDevices());
        EXPECT_EQ(chosen.t.boxes.Count(), 0);
        EXPECT_EQ(chosen.t.state.LineInputDeviceGuid, QString::fromStdString(monitor));
    }
}

// Each creation step, failed with Allocated, gives its own text followed by two breaks and the "A
// file named" part, and then a second box. LastError keeps the injected result, and unlike the
// missing-list cases the program is not ended.
TEST(DeviceCreationTest, FailuresOfEachCreationStepGiveTheirMessage)
{
    struct Case {
        SoundOperation operation;
        QString message;
    };
    const Case cases[] = {
        {SoundOperation::CreatePlaybackDevice,
         QStringLiteral("Check proper sound card installation and/or Directx Installation")},
        {SoundOperation::CreateCaptureBuffer,
         QStringLiteral("Sound card is in use or sound card selected\rnot compatible with DirectX.")},
        {SoundOperation::CreatePlaybackBuffer,
         QStringLiteral("Primary Playback sound device not found or not DirectX compatiable.\r\r"
                        "Check proper sound card installation and/or Directx Installation")},
    };
    for (const Case& c : cases) {
        EngineRig rig(6);
        rig.sound.card->InjectFailure(c.operation, SoundResult::Allocated);
        rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
        EXPECT_FALSE(rig.Engine().CreateDevices());
        ASSERT_EQ(rig.t.boxes.Count(), 2);
        EXPECT_TRUE(rig.t.boxes.Shown()[0].prompt.startsWith(c.message + QStringLiteral("\r\rA file named")));
        EXPECT_EQ(rig.Engine().LastError().number, SoundResult::Allocated);
        EXPECT_FALSE(rig.t.end.Ended());
    }
}

TEST(DeviceCreationTest, MixerDevicesMatchByNameOnEachPath)
{
    // Legacy: equal names only; endpoint path: the mixer name begins the
    // description (an empty name matches at once).
    const std::string mixers = "device Line In\ndestination 1025 Recording\nline 19 Line In\n"
                               "device Line In (Test Card)\ndestination 1025 Recording\nline 19 Line In\n"
                               "device Speakers (Test\ndestination 1024 Playback\nline 32 Master\n"
                               "device Other\ndestination 1024 Playback\nline 32 Master\n";
    {
        EngineRig rig(5);
        rig.mixers = VirtualMixerBackend();
        rig.mixers.AddDescription(mixers);
        // The output index is preset to 9 to show that a failed legacy output match keeps the
        // stored index while clearing OutputMixerDevice.
        rig.t.state.OutputMixerIndex = 9;
        ASSERT_TRUE(rig.Engine().CreateDevices());
        // On the legacy path only the exact name "Line In (Test Card)" matches, so input mixer
        // device 1 is chosen over device 0.
        EXPECT_EQ(rig.LineInMixer.MixerDeviceIndex(), 1);
        EXPECT_EQ(rig.t.state.InputMixerIndex, 1);
        EXPECT_EQ(rig.t.state.InputMixerDevice, QString::fromStdString(rig.LineInMixer.Layout().key));
        EXPECT_EQ(rig.OutputMixer.MixerDeviceIndex(), 3); // no equal name: the last one tried
        EXPECT_EQ(rig.t.state.OutputMixerIndex, 9);
        EXPECT_EQ(rig.t.state.OutputMixerDevice, QString());
    }
    {
        EngineRig rig(6);
        rig.mixers = VirtualMixerBackend();
        rig.mixers.AddDescription(mixers);
        ASSERT_TRUE(rig.Engine().CreateDevices());
        EXPECT_EQ(rig.LineInMixer.MixerDeviceIndex(), 0); // "Line In" begins "Line In (Test Card)"
        EXPECT_EQ(rig.LineInMixer.DefaultMember(), 0);
        // "Speakers (Test" begins the playback description, so mixer device 2 matches by prefix on
        // this path.
        EXPECT_EQ(rig.OutputMixer.MixerDeviceIndex(), 2);
        EXPECT_EQ(rig.t.state.InputMixerIndex, 0);
        // One window label is set, joining the full output and input descriptions.
        ASSERT_EQ(rig.window.labels.size(), 1u);
        EXPECT_EQ(rig.window.labels[0],
                  QStringLiteral("Output is Speakers (Test Card)   /   Input is Line In (Test Card)"));
    }
}

// The legacy path's mixer tools open the matched mixer devices: after a
// switch to devices that no mixer device matches, none of the previous
// card's may stay.
TEST(DeviceCreationTest, LegacySwitchToDevicesWithoutAMixerClearsBothMixerDevices)
{
    // The first creation matches mixer devices for both default devices. The second switches to
    // devices from another module whose names match no mixer, and both stored mixer device strings
    // must then be empty, not left over from the first card.
    EngineRig rig(5);
    ASSERT_TRUE(rig.Engine().CreateDevices());
    ASSERT_FALSE(rig.t.state.OutputMixerDevice.isEmpty());
    ASSERT_FALSE(rig.t.state.InputMixerDevice.isEmpty());

    rig.sound.card->AddPlaybackDevice({"usb_out", "USB Headset Out", "usb.module"});
    rig.sound.card->AddCaptureDevice({"usb_in", "USB Headset In", "usb.module"});
    rig.t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("usb_out"));
    rig.t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("usb_in"));
    ASSERT_TRUE(rig.Engine().CreateDevices());
    EXPECT_EQ(rig.t.state.OutputDeviceName, QStringLiteral("USB Headset Out"));
    EXPECT_EQ(rig.t.state.OutputMixerDevice, QString());
    EXPECT_EQ(rig.t.state.InputMixerDevice, QString());
}

// The roles opened depend on the input description. "microphone", in any case, opens only the mic
// role. "Line In" alone opens only the line role. A description with both words, or with neither
// (Stereo Mix), opens both. VistaLineSelected follows whether the line role was opened.
TEST(DeviceCreationTest, CaptureRolesFollowTheInputName)
{
    struct Case {
        const char* description;
        bool mic, line; // roles opened
        bool lineSelected;
    };
    const Case cases[] = {
        {"Microphone (USB)", true, false, false}, {"microphone", true, false, false},
        {"Line In (HDA)", false, true, true},     {"Mic and Line In", true, true, true},
        {"Stereo Mix", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EngineRig rig(6);
        rig.sound.card->RemoveDevice(TestSoundPlatform::CaptureId);
        rig.sound.card->AddCaptureDevice({"cap", c.description, "m"});
        rig.t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("cap"));
        ASSERT_TRUE(rig.Engine().CreateDevices());
        RecordingEndpointCard& card = *rig.sound.endpoints;
        // Each creation closes the card once and opens it once, with the playback id and the
        // capture id placed in the roles chosen. An empty string marks a role that was not opened.
        EXPECT_EQ(card.closes, 1);
        ASSERT_EQ(card.opens.size(), 1u);
        EXPECT_EQ(card.opens[0].playback, TestSoundPlatform::PlaybackId);
        EXPECT_EQ(card.opens[0].micRecord, c.mic ? "cap" : "");
        EXPECT_EQ(card.opens[0].lineRecord, c.line ? "cap" : "");
        EXPECT_EQ(rig.t.state.VistaLineSelected, c.lineSelected);
    }
    // Before Windows 6 cardctl is never touched.
    EngineRig legacy(5);
    // The legacy rig makes no close or open call on the endpoint card.
    ASSERT_TRUE(legacy.Engine().CreateDevices());
    EXPECT_EQ(legacy.sound.endpoints->closes, 0);
    EXPECT_TRUE(legacy.sound.endpoints->opens.empty());
}

TEST(DeviceCreationTest, ControlsWarningFollowsNeverSeeWarn)
{
    struct Case {
        const char* stored; // nullptr: nothing stored
        std::int32_t openResult;
        bool warned;
    };
    // Whether the box appears depends on both the stored NeverSeeWarn value and the open result.
    // For example, with result 6, "0" gives no box and "1" gives one. With nothing stored, result
    // 3 warns and result 0 does not. With result 1, "x" warns and "2" does not.
    const Case cases[] = {{"0", 6, false},     {"1", 6, true}, {nullptr, 3, true},
                          {nullptr, 0, false}, {"x", 1, true}, {"2", 1, false}};
    for (const Case& c : cases) {
        EngineRig rig(6);
        if (c.stored)
            rig.t.settings.WriteSetting(QStringLiteral("Warnings"), QStringLiteral("NeverSeeWarn"),
                                        QString::fromLatin1(c.stored));
        rig.sound.endpoints->openResult = c.openResult;
        rig.t.boxes.Answer(MsgResult::Ok);
        ASSERT_TRUE(rig.Engine().CreateDevices());
        ASSERT_EQ(rig.t.boxes.Count(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_EQ(rig.t.boxes.Last().prompt,
                      QStringLiteral("Unable to initialize some or all sound card controls.\r"
                                     "Double check sound devices 'Sound Card->Select Sound Card' \r"
                                     "or you may have to use the PulseAudio Volume Control (pavucontrol).\r\r"
                                     "To disable this warning, deselect Sound Card warnings \r"
                                     "in the Select Sound Card dialog."));
            // The warning is an information box and creation still succeeds.
            EXPECT_EQ(rig.t.boxes.Last().style, 64);
        }
    }
}

// With the endpoint library missing, the card is closed twice, one fatal box names the library,
// and the program ends.
TEST(DeviceCreationTest, MissingCardCtlEndsTheProgramWithMessage6)
{
    EngineRig rig(6);
    rig.sound.endpoints->missing = true;
    rig.t.boxes.Answer(MsgResult::Ok);
    EXPECT_FALSE(rig.Engine().CreateDevices());
    EXPECT_TRUE(rig.t.end.Ended());
    EXPECT_EQ(rig.sound.endpoints->closes, 2);
    ASSERT_EQ(rig.t.boxes.Count(), 1);
    EXPECT_EQ(
        rig.t.boxes.Last().prompt,
        QStringLiteral("libcardctl.so not found\r\rPlease make sure 'libcardctl.so' is in the applications folder"));
    EXPECT_EQ(rig.t.boxes.Last().style, 16);
}

// Pointed at an empty directory, the late-bound card throws LibraryError numbered 53 on its first
// call rather than returning normally.
TEST(DeviceCreationTest, LateBoundCardReportsAMissingLibraryAsError53)
{
    QTemporaryDir empty;
    CardCtlCalls calls(empty.path().toStdString());
    LateBoundEndpointCard card(calls);
    try {
        card.CloseSoundCard();
        FAIL() << "no error";
    } catch (const LibraryError& e) {
        EXPECT_EQ(e.Number(), 53);
    }
}

// At os 6, a stored output with an empty stored input is handled as a first run. One box with
// style 0 is shown, the device dialog opens once, CreateDevices returns true, and no playback
// device is created.
TEST(DeviceCreationTest, EmptyStoredIdIsAFirstRunOnWindows6)
{
    EngineRig rig(6);
    rig.t.settings.WriteSetting(SoundCard, QStringLiteral("Output"),
                                QString::fromLatin1(TestSoundPlatform::PlaybackId));
    rig.t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QString());
    rig.t.boxes.Answer(MsgResult::Ok);
    EXPECT_TRUE(rig.Engine().CreateDevices());
    EXPECT_EQ(rig.window.dialogs, 1);
    ASSERT_EQ(rig.t.boxes.Count(), 1);
    EXPECT_EQ(rig.t.boxes.Last().prompt,
              QStringLiteral("This appears to be the first time running this software or\r"
                             "all sound devices have not been selected\r\r"
                             "Please select the sound devices that you will be using with this software."));
    EXPECT_EQ(rig.t.boxes.Last().style, 0);
    EXPECT_FALSE(static_cast<bool>(rig.Engine().ds));
}

} // namespace
} // namespace tonquill::test
