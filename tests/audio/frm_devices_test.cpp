// The device selection dialog over the virtual sound card, a temporary
// settings store and scripted message boxes, driven by real widget events.
#include "fake_dialog_engine.h"
#include "frm_devices.h"
#include "test_app_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tonquill::test {
namespace {

// Settings section that holds the device, rate, buffer size and high-pass values the dialog reads
// at load and writes on Ok.
const QString SoundCard = QStringLiteral("SoundCard");

// Each test gets a fresh temporary directory, settings store, virtual card and engine, so nothing
// stored by one test reaches another.
class FrmDevicesTest : public ::testing::Test {
protected:
    // The device ids and display names below are the ones the tests later match, and the lists
    // show them in the order they are added here.
    void SetUp() override
    {
        ASSERT_TRUE(t.dir.isValid());
        // Two playback and two capture devices give each list a second entry, so a test can move
        // the selection down one step and see a changed choice.
        card->AddPlaybackDevice({"out-a", "Speakers A (Virtual Card)", "virtual.c"});
        card->AddPlaybackDevice({"out-b", "Speakers B (Virtual Card)", "virtual.c"});
        card->AddCaptureDevice({"in-line", "Line In (Virtual Card)", "virtual.c"});
        card->AddCaptureDevice({"in-mic", "Microphone (Virtual Card)", "virtual.c"});
        // The help file path points into the temporary directory, so the Help test can compare the
        // requested file with this exact path.
        t.state.HelpFile = t.dir.filePath(QStringLiteral("tonquill.chm"));
    }

    // Running streams on out-a / in-line, the devices working.
    void StartStreams()
    {
        // Opens out-a and in-line and runs them, and marks the devices as working, so the dialog's
        // load has live streams to stop.
        engine.Open("out-a", "in-line");
        engine.Run();
        t.state.DevicesReady = true;
    }

    // Loads and shows the dialog as opening it does (without the modal loop).
    FrmDevices& Open()
    {
        // Assigning a new dialog destroys the previous one, so a reference returned by an earlier
        // Open() must not be used after the next call.
        dialog = std::make_unique<FrmDevices>(t.services, engine, engine);
        dialog->Form_Load();
        dialog->show();
        return *dialog;
    }

    // Clicks near the left end, where a check box or option button has its
    // indicator (a push button takes a click anywhere).
    void Click(QAbstractButton* button)
    {
        // The x offset is 8 pixels, or half the width on narrower buttons: a 100-pixel button is
        // clicked at x 8, a 10-pixel one at x 5.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(8, button->width() / 2), button->height() / 2));
    }

    // Moves a list's selection down by steps with the keyboard.
    void ChooseDown(QComboBox* list, int steps)
    {
        // Key presses go to the widget with focus, so the list is focused first, and each Down key
        // moves its current index by one.
        list->setFocus();
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(list, Qt::Key_Down);
    }

    QString Stored(const QString& section, const QString& name)
    {
        return t.settings.ReadSetting(section, name, QStringLiteral("<none>"));
    }

    // Looks for a call name anywhere in the engine's recorded calls, so tests usually clear the
    // record first to see only the calls after that point.
    bool Called(const std::string& call) const
    {
        return std::find(engine.calls.begin(), engine.calls.end(), call) != engine.calls.end();
    }

    // Members are built in declaration order: the card needs the poster, and the engine needs the
    // card and t's state and settings, so this order must stay.
    TestAppServices t;
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    std::shared_ptr<VirtualSoundCard> card = std::make_shared<VirtualSoundCard>(poster);
    FakeDialogEngine engine{card, t.state, t.settings};
    // Declared last, so it is destroyed first, while the engine and services it was built with
    // still exist.
    std::unique_ptr<FrmDevices> dialog;
};

TEST_F(FrmDevicesTest, ShowsEveryControlWithItsDesignValues)
{
    FrmDevices& d = Open();
    EXPECT_EQ(d.windowTitle(), "Select Sound Devices");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.Frame1->title(), "Sound Devices");
    EXPECT_EQ(d.Label1->text(), "Playback Device:");
    EXPECT_EQ(d.Label3->text(), "Device to use for Output audio (Speakers)");
    EXPECT_EQ(d.Label6->text(), "Input Device :");
    EXPECT_EQ(d.lblLineIn->text(), "Device to use for Input : ");
    EXPECT_EQ(d.cmbOutputMixer->toolTip(), " Sound device to use for output");
    EXPECT_EQ(d.cmbLine->toolTip(), " Sound device for Line In (Vista) ");
    EXPECT_EQ(d.lblSampleRate->text(), "Sample Rate:");
    // The rate list has exactly four entries, each shown as the number that SampleRateOfEntry
    // gives for its index.
    ASSERT_EQ(d.cmbSampleRate->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.cmbSampleRate->itemText(i), QString::number(SampleRateOfEntry[i]));
    EXPECT_EQ(d.optBufferSize[0]->text(), "Small Buffers");
    EXPECT_EQ(d.optBufferSize[1]->text(), "Standard Buffers");
    EXPECT_EQ(d.optBufferSize[2]->text(), "Large Buffers");
    EXPECT_EQ(d.Label2->text(), "Eq HighPass : ");
    // A page step of 25 is what the high-pass test relies on: three Page Up presses from 50 reach
    // 125.
    EXPECT_EQ(d.sldHighPass->minimum(), 25);
    EXPECT_EQ(d.sldHighPass->maximum(), 250);
    EXPECT_EQ(d.sldHighPass->singleStep(), 1);
    EXPECT_EQ(d.sldHighPass->pageStep(), 25);
    EXPECT_EQ(d.sldHighPass->tickInterval(), 25);
    EXPECT_EQ(d.chkWarnings->text(), "Show Warnings on Startup");
    EXPECT_EQ(d.cmdOkay->text(), "Ok");
    EXPECT_EQ(d.cmdCancel->text(), "Cancel");
    EXPECT_EQ(d.cmdHelp->text(), "Help");

    // Items 2 onward of the device lists; the default entry is never listed.
    ASSERT_EQ(d.cmbOutputMixer->count(), 2);
    EXPECT_EQ(d.cmbOutputMixer->itemText(0), "Speakers A (Virtual Card)");
    EXPECT_EQ(d.cmbOutputMixer->itemText(1), "Speakers B (Virtual Card)");
    ASSERT_EQ(d.cmbLine->count(), 2);
    EXPECT_EQ(d.cmbLine->itemText(1), "Microphone (Virtual Card)");

    // With nothing stored: standard defaults of the store.
    EXPECT_TRUE(d.optBufferSize[0]->isChecked());
    // With no stored rate the third entry (index 2) is selected; unreadable stored rates fall back
    // to this same index.
    EXPECT_EQ(d.cmbSampleRate->currentIndex(), 2);
    EXPECT_EQ(d.sldHighPass->value(), 50);
    EXPECT_EQ(d.lblHighPass->text(), "50 Hz");
    EXPECT_TRUE(d.chkWarnings->isChecked());
    EXPECT_EQ(d.HelpContextID, 350);
    EXPECT_TRUE(t.state.DeviceDialogOpen);
    EXPECT_TRUE(t.boxes.Shown().empty());
}

// Opening the dialog has to stop capture and playback and erase both sound buffers before the user
// changes anything.
TEST_F(FrmDevicesTest, LoadStopsTheStreamsAndSilencesThem)
{
    StartStreams();
    Open();
    // A capture status of 0 means neither the capturing flag nor the looping flag is set after
    // load.
    EXPECT_EQ(engine.DscbLine()->GetCaptureStatus(), 0);
    EXPECT_FALSE(engine.Dsb()->Playing());
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"EraseSoundBuff", "EraseSoundBuff"}));

    // Without any stream the load goes on all the same.
    t.state.DevicesReady = false;
    // The buffers are released so the second load runs with no streams at all; it still erases
    // twice and shows no message.
    engine.DscbLine().Release();
    engine.Dsb().Release();
    engine.calls.clear();
    FrmDevices& d = Open();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"EraseSoundBuff", "EraseSoundBuff"}));
    EXPECT_EQ(d.cmbOutputMixer->currentIndex(), 0);
    EXPECT_TRUE(t.boxes.Shown().empty());
}

TEST_F(FrmDevicesTest, NoStoredDevicesSelectTheFirstEntriesAndCancelFollowsWorkingDevices)
{
    // Cancel is enabled only while the devices work, because without working devices there is
    // nothing for it to resume.
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        t.state.DevicesReady = ready;
        FrmDevices& d = Open();
        EXPECT_EQ(d.cmbOutputMixer->currentIndex(), 0);
        EXPECT_EQ(d.cmbLine->currentIndex(), 0);
        EXPECT_EQ(d.cmdCancel->isEnabled(), ready);
    }
}

// With no stored input the dialog never preselects the monitor of the
// output it preselects; the user may still choose it.
TEST_F(FrmDevicesTest, NoStoredInputNeverPreselectsTheOutputsOwnMonitor)
{
    // The only capture device left is the monitor of out-a, the output that is preselected, so the
    // input list ends up with no selection.
    card->RemoveDevice("in-line");
    card->RemoveDevice("in-mic");
    card->AddCaptureDevice({"out-a.monitor", "Monitor of Speakers A", "virtual.c", "out-a"});
    FrmDevices& d = Open();
    EXPECT_EQ(d.cmbOutputMixer->currentIndex(), 0);
    ASSERT_EQ(d.cmbLine->count(), 1);
    // An index of -1 leaves the input unselected, which also keeps Cancel disabled, as the next
    // check shows.
    EXPECT_EQ(d.cmbLine->currentIndex(), -1);
    EXPECT_FALSE(d.cmdCancel->isEnabled());

    // The monitor of another output is preselected.
    card->AddCaptureDevice({"out-b.monitor", "Monitor of Speakers B", "virtual.c", "out-b"});
    FrmDevices& again = Open();
    EXPECT_EQ(again.cmbLine->currentText(), "Monitor of Speakers B");

    // Choosing that monitor by hand is accepted: Ok stores it and the engine opens it without any
    // message.
    again.cmbLine->setCurrentIndex(0);
    Click(again.cmdOkay);
    EXPECT_TRUE(t.boxes.Shown().empty());
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("LineInput")), "out-a.monitor");
    EXPECT_EQ(engine.openedInput, "out-a.monitor");
}

// Stored ids are matched against device ids, not display names, and the match selects that
// device's position in the list.
TEST_F(FrmDevicesTest, StoredDevicesAreSelectedByTheirExactId)
{
    t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("out-b"));
    t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("in-mic"));
    t.state.DevicesReady = true;
    FrmDevices& d = Open();
    EXPECT_EQ(d.cmbOutputMixer->currentIndex(), 1);
    EXPECT_EQ(d.cmbLine->currentIndex(), 1);
    EXPECT_TRUE(d.cmdCancel->isEnabled());

    // The comparison keeps letter case.
    t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("OUT-B"));
    // "OUT-B" differs from "out-b" only in case and selects nothing, so the comparison keeps
    // letter case.
    EXPECT_EQ(Open().cmbOutputMixer->currentIndex(), -1);
}

// Runs once for the output list and once for the input list, each time with only that value set to
// an id no device has.
TEST_F(FrmDevicesTest, AStoredIdThatNoLongerExistsLeavesNoSelectionAndOkRefuses)
{
    struct Case {
        const char* valueName;
        const char* message;
    };
    for (const Case c : {Case{"Output", SelectPlaybackMessage}, Case{"LineInput", SelectLineInputMessage}}) {
        SCOPED_TRACE(c.valueName);
        t.boxes.Clear();
        // Deleting the section before each pass leaves the other value absent, which on its own
        // would select the first entry.
        t.settings.DeleteSettingSection(SoundCard);
        t.settings.WriteSetting(SoundCard, QString::fromLatin1(c.valueName), QStringLiteral("gone"));
        t.state.DevicesReady = true;
        engine.calls.clear();
        FrmDevices& d = Open();
        QComboBox* list = QString::fromLatin1(c.valueName) == "Output" ? d.cmbOutputMixer : d.cmbLine;
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_FALSE(d.cmdCancel->isEnabled());

        Click(d.cmdOkay);
        ASSERT_EQ(t.boxes.Count(), 1);
        EXPECT_EQ(t.boxes.Last().prompt, c.message);
        EXPECT_EQ(t.boxes.Last().style, 16);
        EXPECT_EQ(t.boxes.Last().title, "Tonquill");
        // After the message, focus goes back to the list that has no choice, and Ok neither
        // restarts nor overwrites the stored "gone".
        EXPECT_EQ(d.focusWidget(), list);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(Called("ReStart"));
        EXPECT_EQ(Stored(SoundCard, QString::fromLatin1(c.valueName)), "gone");
    }
}

// Changes every control and then checks each stored value, the program rate, the restart call
// order and the restarted capture flags.
TEST_F(FrmDevicesTest, OkStoresTheChoicesAndRestartsOnTheChosenDevices)
{
    StartStreams();
    FrmDevices& d = Open();
    // Moves the output to out-b and the input to in-mic, the rate from index 2 to 3, picks large
    // buffers and clears the warnings box.
    ChooseDown(d.cmbOutputMixer, 1);
    ChooseDown(d.cmbLine, 1);
    ChooseDown(d.cmbSampleRate, 1); // 16000
    Click(d.optBufferSize[2]);
    Click(d.chkWarnings); // cleared
    engine.calls.clear();

    Click(d.cmdOkay);
    EXPECT_TRUE(t.boxes.Shown().empty());
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "out-b");
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("LineInput")), "in-mic");
    // The rate is stored as the list index, "3", while the program state gets the rate of that
    // entry; large buffers are stored as "32".
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("SampleRate")), "3");
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Size")), "32");
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("HighPass")), "50");
    EXPECT_EQ(Stored(QStringLiteral("Warnings"), QStringLiteral("NeverSeeWarn")), "0");
    EXPECT_EQ(t.state.SampleRateHz, 16000);

    // Restarted on the new devices, label shown, then unloaded by code.
    EXPECT_EQ(engine.openedOutput, "out-b");
    EXPECT_EQ(engine.openedInput, "in-mic");
    // The calls were cleared just before Ok, so these are Ok's calls only: restart, then the
    // label, then the sound controls.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"ReStart", "SetSoundCardLabel", "SetUpSoundControls"}));
    EXPECT_TRUE(t.state.DevicesReady);
    EXPECT_FALSE(t.state.DeviceDialogOpen);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(engine.DscbLine()->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
    // Its position is kept for the next opening.
    EXPECT_NE(Stored(QStringLiteral("Windows"), QStringLiteral("frmDevices Left")), "<none>");
}

// Small buffers with rate entries 0 or 1 bring up a Yes/No question; entries 2 and 3 go straight
// on to the restart.
TEST_F(FrmDevicesTest, SmallBuffersAboveTwentyTwoKilohertzAsk)
{
    struct Case {
        int rateEntry;
        int answer; // 0: no question expected
        bool restarted;
    };
    for (const Case c : {Case{0, MsgResult::No, false}, Case{0, MsgResult::Yes, true}, Case{1, MsgResult::No, false},
                         Case{2, 0, true}, Case{3, 0, true}}) {
        SCOPED_TRACE(c.rateEntry);
        SCOPED_TRACE(c.answer);
        t.boxes.Clear();
        engine.calls.clear();
        // The state rate is reset each pass, so the check below shows the rate of the stored entry
        // rather than one left from an earlier pass.
        t.state.SampleRateHz = 22050;
        t.settings.WriteSetting(SoundCard, QStringLiteral("SampleRate"), QString::number(c.rateEntry));
        // A Size of "16" loads the small-buffer option, which together with entry 0 or 1 is what
        // triggers the question.
        t.settings.WriteSetting(SoundCard, QStringLiteral("Size"), QStringLiteral("16"));
        t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("out-a"));
        t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("in-line"));
        FrmDevices& d = Open();
        ChooseDown(d.cmbOutputMixer, 1); // out-b: stored only past the question
        if (c.answer != 0)
            t.boxes.Answer(c.answer);
        Click(d.cmdOkay);

        if (c.answer != 0) {
            ASSERT_EQ(t.boxes.Count(), 1);
            EXPECT_EQ(t.boxes.Last().prompt, SmallBuffersQuestion);
            EXPECT_EQ(t.boxes.Last().style, 324);
        } else {
            EXPECT_EQ(t.boxes.Count(), 0);
        }
        EXPECT_EQ(Stored(SoundCard, QStringLiteral("SampleRate")), QString::number(c.rateEntry));
        // The program rate follows the entry even when the answer is No, while the changed output
        // is stored only when the restart goes ahead.
        EXPECT_EQ(t.state.SampleRateHz, SampleRateOfEntry[c.rateEntry]);
        EXPECT_EQ(Called("ReStart"), c.restarted);
        // A No keeps out-a stored and the dialog open; a Yes, or no question, stores out-b and
        // closes the dialog.
        EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), c.restarted ? "out-b" : "out-a");
        EXPECT_EQ(d.isVisible(), !c.restarted);
    }
}

// Each case is run with the box ticked and cleared, so both stored values are checked for every
// starting value.
TEST_F(FrmDevicesTest, WarningsBoxOnBothPaths)
{
    struct Case {
        int os;
        const char* stored; // nullptr: nothing stored
        bool checkedAtLoad;
        const char* storedByOkWhenChecked;
        const char* storedByOkWhenClear;
    };
    const QString legacySection = QStringLiteral("Virtual MixerWarn");
    // With os 6 or above a stored "0" clears the box and Ok stores "1" for ticked; below 6 the
    // values are the other way round.
    for (const Case c : {Case{6, nullptr, true, "1", "0"}, Case{6, "0", false, "1", "0"}, Case{6, "1", true, "1", "0"},
                         Case{6, "x", true, "1", "0"}, Case{5, nullptr, true, "0", "1"}, Case{5, "1", false, "0", "1"},
                         Case{5, "0", true, "0", "1"}, Case{5, "x", true, "0", "1"}}) {
        for (bool check : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.os << " " << (c.stored ? c.stored : "-") << " " << check);
            t.state.OsMajorVersion = c.os;
            // Versions below 6 use a separate section name, so every load and store in a case goes
            // to the section for that version.
            const QString section = c.os >= 6 ? QStringLiteral("Warnings") : legacySection;
            t.settings.DeleteSettingSection(section);
            if (c.stored)
                t.settings.WriteSetting(section, QStringLiteral("NeverSeeWarn"), QString::fromLatin1(c.stored));
            FrmDevices& d = Open();
            // The help context id depends on the version, 350 from 6 on and 360 below it.
            EXPECT_EQ(d.HelpContextID, c.os >= 6 ? 350 : 360);
            EXPECT_EQ(d.chkWarnings->isChecked(), c.checkedAtLoad);
            if (d.chkWarnings->isChecked() != check)
                Click(d.chkWarnings);
            Click(d.cmdOkay);
            EXPECT_EQ(Stored(section, QStringLiteral("NeverSeeWarn")),
                      check ? c.storedByOkWhenChecked : c.storedByOkWhenClear);
        }
    }
}

// Moving the slider updates the label at once, but only Ok stores the value and sets it in the
// program state.
TEST_F(FrmDevicesTest, HighPassSliderIsShownAtOnceButAppliedOnlyByOk)
{
    t.state.DevicesReady = true;
    t.state.HighPassHz = 50;
    FrmDevices& d = Open();
    d.sldHighPass->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(d.sldHighPass, Qt::Key_PageUp);
    // 50 plus three page steps of 25 gives 125; Left then Right moves by one step each, to 124 and
    // back to 125.
    EXPECT_EQ(d.sldHighPass->value(), 125);
    EXPECT_EQ(d.lblHighPass->text(), "125 Hz");
    // The label keeps step with the slider on each key press, as "124 Hz" right after the Left key
    // shows.
    QTest::keyClick(d.sldHighPass, Qt::Key_Left);
    EXPECT_EQ(d.lblHighPass->text(), "124 Hz");
    QTest::keyClick(d.sldHighPass, Qt::Key_Right);

    // Cancel: nothing stored, nothing applied.
    Click(d.cmdCancel);
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("HighPass")), "<none>");
    EXPECT_EQ(t.state.HighPassHz, 50);

    FrmDevices& again = Open();
    again.sldHighPass->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(again.sldHighPass, Qt::Key_PageUp);
    Click(again.cmdOkay);
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("HighPass")), "125");
    EXPECT_EQ(t.state.HighPassHz, 125);
    EXPECT_EQ(Open().lblHighPass->text(), "125 Hz");
}

// Each stored text below is loaded once, and the test expects the control to show either that
// value or the default for the control.
TEST_F(FrmDevicesTest, GarbageStoredValuesLoadTheDefaults)
{
    struct Case {
        const char* name;
        const char* text;
    };
    // Size: 16, 24, 32 or else the standard buffers.
    for (const Case c : {Case{"Size", "24"}, Case{"Size", "32"}, Case{"Size", "23.6"}, Case{"Size", "20"},
                         Case{"Size", "abc"}, Case{"Size", ""}}) {
        SCOPED_TRACE(c.text);
        // Only "32" checks the large option; "24", "20", "23.6", "abc" and "" all check the
        // standard option.
        t.settings.WriteSetting(SoundCard, QString::fromLatin1(c.name), QString::fromLatin1(c.text));
        FrmDevices& d = Open();
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(d.optBufferSize[2]->isChecked(), text == "32");
        EXPECT_EQ(d.optBufferSize[1]->isChecked(), text != "32");
    }
    struct Loaded {
        const char* text;
        int expected;
    };
    // Rate indices 0 to 3 are used as stored; "7", "-1", "x" and the overflowing "1e9999" all
    // select index 2.
    for (const Loaded c :
         {Loaded{"0", 0}, Loaded{"3", 3}, Loaded{"7", 2}, Loaded{"-1", 2}, Loaded{"x", 2}, Loaded{"1e9999", 2}}) {
        SCOPED_TRACE(c.text);
        t.settings.WriteSetting(SoundCard, QStringLiteral("SampleRate"), QString::fromLatin1(c.text));
        EXPECT_EQ(Open().cmbSampleRate->currentIndex(), c.expected);
    }
    // Values from 25 to 250 are kept, "24", "251" and "x" give 50, and "100.5" gives 100.
    for (const Loaded c : {Loaded{"25", 25}, Loaded{"250", 250}, Loaded{"24", 50}, Loaded{"251", 50}, Loaded{"x", 50},
                           Loaded{"100.5", 100}}) {
        SCOPED_TRACE(c.text);
        t.settings.WriteSetting(SoundCard, QStringLiteral("HighPass"), QString::fromLatin1(c.text));
        FrmDevices& d = Open();
        EXPECT_EQ(d.sldHighPass->value(), c.expected);
        EXPECT_EQ(d.lblHighPass->text(), QStringLiteral("%1 Hz").arg(c.expected));
    }
    EXPECT_TRUE(t.boxes.Shown().empty());
}

// Closing from the title bar while the devices do not work asks a question; Yes keeps the dialog,
// No ends the program.
TEST_F(FrmDevicesTest, CloseBoxWithoutWorkingDevicesAsksToTryAgain)
{
    t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("out-a"));
    t.state.DevicesReady = false;
    FrmDevices& d = Open();

    t.boxes.Answer(MsgResult::Yes);
    // Closing requests the window close, and the Yes answer set just before it makes the dialog
    // refuse to close.
    d.close();
    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(t.boxes.Last().prompt, CloseNotWorkingQuestion);
    EXPECT_EQ(t.boxes.Last().style, 20);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(t.state.DeviceDialogOpen);
    EXPECT_FALSE(t.end.Ended());
    // The position is saved on the refused close too.
    EXPECT_NE(Stored(QStringLiteral("Windows"), QStringLiteral("frmDevices Top")), "<none>");

    // Escape is the close box as well.
    t.boxes.Answer(MsgResult::No);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(t.boxes.Count(), 2);
    // Escape brings up the same question; after the No, the Output value written at the start no
    // longer reads back from the store.
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "<none>");
    EXPECT_TRUE(t.end.Ended());
    EXPECT_FALSE(Called("SetUpSoundControls"));
}

// With working devices, closing asks nothing: after the two erases done at load, capture starts
// looping again and the sound controls are set up.
TEST_F(FrmDevicesTest, CloseBoxWithWorkingDevicesResumesTheStreams)
{
    StartStreams();
    FrmDevices& d = Open();
    ASSERT_EQ(engine.DscbLine()->GetCaptureStatus(), 0);
    d.close();
    EXPECT_TRUE(t.boxes.Shown().empty());
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(t.state.DeviceDialogOpen);
    // The first two entries come from the load; closing adds only the looping start and the
    // controls setup, in that order.
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"EraseSoundBuff", "EraseSoundBuff", "StartLooping", "SetUpSoundControls"}));
    EXPECT_EQ(engine.DscbLine()->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
}

// Three cases: working devices resume, stored devices that no longer work are restarted, and a
// list without a choice brings a question.
TEST_F(FrmDevicesTest, CancelResumesOrRestarts)
{
    // Working devices: capture resumes, nothing stored.
    StartStreams();
    FrmDevices& d = Open();
    ChooseDown(d.cmbOutputMixer, 1);
    engine.calls.clear();
    Click(d.cmdCancel);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"StartLooping", "SetUpSoundControls"}));
    EXPECT_EQ(engine.DscbLine()->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "<none>");
    EXPECT_FALSE(d.isVisible());

    // Devices not working, both chosen: a restart with the stored devices.
    t.state.DevicesReady = false;
    t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("out-b"));
    t.settings.WriteSetting(SoundCard, QStringLiteral("LineInput"), QStringLiteral("in-mic"));
    FrmDevices& again = Open();
    engine.calls.clear();
    // Called directly because Cancel is disabled while the devices do not work, so a click on the
    // button would do nothing.
    again.cmdCancel_Click();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"ReStart", "SetUpSoundControls"}));
    EXPECT_EQ(engine.openedOutput, "out-b");
    EXPECT_FALSE(again.isVisible());

    // Not working and a list without a choice: the question.
    t.state.DevicesReady = false;
    t.settings.WriteSetting(SoundCard, QStringLiteral("Output"), QStringLiteral("gone"));
    FrmDevices& third = Open();
    // Two scripted answers: Yes to the first question keeps the dialog, and No to the second ends
    // the program.
    t.boxes.Answer({MsgResult::Yes, MsgResult::No});
    third.cmdCancel_Click();
    EXPECT_EQ(t.boxes.Last().prompt, CancelNotSelectedQuestion);
    EXPECT_EQ(t.boxes.Last().style, 20);
    EXPECT_TRUE(third.isVisible());
    EXPECT_FALSE(t.end.Ended());
    third.cmdCancel_Click();
    EXPECT_TRUE(t.end.Ended());
}

// A restart that fails on Ok writes one log entry with the error, leaves the devices marked not
// working and keeps the dialog open.
TEST_F(FrmDevicesTest, FailedRestartIsLoggedAndTheDialogStays)
{
    StartStreams();
    FrmDevices& d = Open();
    // The capture buffer creation is set to fail; in this test the later restart from Cancel
    // succeeds.
    card->InjectFailure(SoundOperation::CreateCaptureBuffer, SoundResult::Allocated);
    Click(d.cmdOkay);
    ASSERT_EQ(engine.logCalls.size(), 1u);
    const auto& log = engine.logCalls.front();
    EXPECT_EQ(log.tStr, RestartFailedMessage);
    EXPECT_EQ(log.Buttons, 16);
    EXPECT_EQ(log.e_number, SoundResult::Allocated);
    EXPECT_FALSE(log.e_descp.isEmpty());
    EXPECT_EQ(log.Help, "");
    EXPECT_EQ(log.Topic, 0);
    EXPECT_FALSE(t.state.DevicesReady);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(t.state.DeviceDialogOpen);
    EXPECT_FALSE(Called("SetSoundCardLabel"));
    // What was stored before the restart stays.
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "out-a");

    // Cancel now tries the stored devices once more.
    engine.calls.clear();
    // Cancel is enabled again here and restarts on the stored out-a, which this time works and
    // closes the dialog.
    Click(d.cmdCancel);
    EXPECT_EQ(engine.calls.front(), "ReStart");
    EXPECT_TRUE(t.state.DevicesReady);
    EXPECT_FALSE(d.isVisible());
}

// Once the devices work again, the error log and diagnostic report files are deleted and the
// written flag is cleared.
TEST_F(FrmDevicesTest, ClosingAfterADeviceFailureDeletesTheDesktopFiles)
{
    engine.errorLog = t.dir.filePath(QStringLiteral("Kelvo Error.txt"));
    engine.diagnosticReport = t.dir.filePath(QStringLiteral("Kelvo DirectX Test.txt"));
    const QStringList files = {engine.errorLog, engine.diagnosticReport};
    for (const QString& name : files) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("report\r\n");
    }
    // The flag says the report files were written; closing the dialog afterwards is expected to
    // clear it.
    t.state.ErrorLogWritten = true;
    t.state.DevicesReady = false;
    FrmDevices& d = Open();
    Click(d.cmdOkay);
    EXPECT_FALSE(d.isVisible());
    for (const QString& name : files)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    EXPECT_FALSE(t.state.ErrorLogWritten);

    // Missing files are no failure.
    t.state.ErrorLogWritten = true;
    t.state.DevicesReady = true;
    // The files were already deleted by the first close, and clearing the flag still succeeds
    // without showing any message.
    Open().close();
    EXPECT_FALSE(t.state.ErrorLogWritten);
    EXPECT_TRUE(t.boxes.Shown().empty());
}

// List failures at load or at Ok, and devices that vanish between load and Ok, each show a message
// naming the problem and store nothing.
TEST_F(FrmDevicesTest, DeviceListsThatFailOrChangeGiveAClearMessage)
{
    // A list that cannot be had at load: a message, an empty list, no Cancel.
    t.state.DevicesReady = true;
    card->InjectFailure(SoundOperation::GetPlaybackDeviceList, SoundResult::NoDriver);
    FrmDevices& d = Open();
    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_TRUE(t.boxes.Last().prompt.startsWith("Unable to get the list of output sound devices."));
    EXPECT_EQ(t.boxes.Last().style, 16);
    EXPECT_EQ(d.cmbOutputMixer->count(), 0);
    // Only the output list failed, so the input list still loads and selects its first entry.
    EXPECT_EQ(d.cmbLine->currentIndex(), 0);
    EXPECT_FALSE(d.cmdCancel->isEnabled());
    Click(d.cmdOkay);
    EXPECT_EQ(t.boxes.Last().prompt, SelectPlaybackMessage);

    // A device that vanished since the list was filled is not stored.
    t.boxes.Clear();
    // This reopening lists both outputs again; out-b is removed after it is chosen, so Ok finds it
    // missing.
    FrmDevices& again = Open();
    ChooseDown(again.cmbOutputMixer, 1);
    card->RemoveDevice("out-b");
    Click(again.cmdOkay);
    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(t.boxes.Last().prompt,
              QStringLiteral("\"Speakers B (Virtual Card)\" is no longer available.\r\r") + SelectPlaybackMessage);
    EXPECT_FALSE(Called("ReStart"));
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "<none>");
    EXPECT_TRUE(again.isVisible());

    // A device list that fails at OK stops it the same way.
    again.cmbOutputMixer->setCurrentIndex(0);
    // With a valid output chosen, the failing input list stops Ok after the output is already
    // stored as out-a, and before any restart.
    card->InjectFailure(SoundOperation::GetCaptureDeviceList, SoundResult::Generic);
    Click(again.cmdOkay);
    EXPECT_TRUE(t.boxes.Last().prompt.startsWith("Unable to get the list of input sound devices."))
        << t.boxes.Last().prompt.toStdString();
    EXPECT_EQ(Stored(SoundCard, QStringLiteral("Output")), "out-a");
    EXPECT_FALSE(Called("ReStart"));

    // A card with no device at all: empty lists, empty defaults.
    auto bare = std::make_shared<VirtualSoundCard>(poster);
    // A separate engine over a card with no devices; the dialog is built on the stack and only
    // loaded, never shown.
    FakeDialogEngine bareEngine{bare, t.state, t.settings};
    t.settings.DeleteSettingSection(SoundCard);
    FrmDevices empty(t.services, bareEngine, bareEngine);
    empty.Form_Load();
    EXPECT_EQ(empty.cmbOutputMixer->count(), 0);
    EXPECT_EQ(empty.cmbLine->currentIndex(), -1);
    EXPECT_FALSE(empty.cmdCancel->isEnabled());
}

// Help requests the help file and topic 350; when the request fails, one message is shown and the
// dialog stays open.
TEST_F(FrmDevicesTest, HelpOpensTheDialogsTopic)
{
    FrmDevices& d = Open();
    Click(d.cmdHelp);
    ASSERT_EQ(t.shell.helpRequests.size(), 1u);
    EXPECT_EQ(t.shell.helpRequests[0].helpFile, t.state.HelpFile);
    EXPECT_EQ(t.shell.helpRequests[0].topic, 350);
    EXPECT_TRUE(t.boxes.Shown().empty());

    // Makes the help request fail, so the second click shows one message instead of opening help.
    t.shell.failHelp = true;
    Click(d.cmdHelp);
    EXPECT_EQ(t.boxes.Count(), 1);
    EXPECT_TRUE(d.isVisible());
}

// ShowModal returns only once the dialog is unloaded, which here happens when Cancel is clicked
// during the modal loop.
TEST_F(FrmDevicesTest, ShowModalRunsUntilTheDialogIsUnloaded)
{
    StartStreams();
    FrmDevices d(t.services, engine, engine);
    // Clicks Cancel once the dialog runs modally (the load itself lets
    // window events run before that).
    QTimer poll;
    // Checked every 10 ms; the click is sent only once the dialog is the active modal widget, so
    // clicks made during the load are avoided.
    QObject::connect(&poll, &QTimer::timeout, &d, [&] {
        if (QApplication::activeModalWidget() == &d)
            QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
    });
    poll.start(10);
    // A dialog that never became modal must not hang the test.
    QTimer::singleShot(60000, &d, [&] { d.Unload(); });
    // The 60-second single shot unloads the dialog, so a failure to become modal ends the loop
    // instead of hanging the test.
    d.ShowModal();
    poll.stop();
    EXPECT_EQ(engine.calls.back(), "SetUpSoundControls");
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(t.state.DeviceDialogOpen);
}

} // namespace
} // namespace tonquill::test
