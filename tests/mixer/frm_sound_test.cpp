// The sound card controls window over virtual cards, driven through its real
// widgets: what it shows, what each control writes to the card, the closing,
// and a card that fails under it.
#include "sound_dialog_rig.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace tonquill::test {
namespace {

// The card with every role.
const std::string Classic = "Classic Card";
// Plain Card lacks a microphone monitor volume, a no-monitor switch and a wave mute.
const std::string Plain = "Plain Card";

// FaderValue scales percent onto 0..65535 and rounds halves to even. For example, 50 gives
// 32767.5, which becomes 32768, and 30 gives 19660.5, which becomes 19660. 75 gives 49151.25,
// which rounds down to 49151.
TEST(FaderScaleTest, PercentToFaderRoundsHalvesToEven)
{
    const struct {
        int percent;
        int32_t raw;
    } cases[] = {{0, 0}, {1, 655}, {30, 19660}, {40, 26214}, {50, 32768}, {75, 49151}, {100, 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(FaderValue(c.percent), c.raw) << c.percent;
    // Slot values (fader / 655.35 as a float) back to slider positions.
    EXPECT_EQ(SliderPosition(static_cast<float>(32768 / 655.35)), 50);
    // 655 / 655.35 is about 0.9995, so it rounds to 1. 32768 / 655.35 is just over 50, so it
    // rounds to 50.
    EXPECT_EQ(SliderPosition(static_cast<float>(655 / 655.35)), 1);
    // 2.5 goes down and 3.5 goes up: halves go to the even neighbour, as in FaderValue.
    EXPECT_EQ(SliderPosition(2.5f), 2);
    EXPECT_EQ(SliderPosition(3.5f), 4);
}

TEST_F(SoundDialogTest, ShowsTheCardsControlsWithTheirCaptions)
{
    Open(Classic);
    FrmSound& d = *dialog;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Sound Card Controls "));
    EXPECT_TRUE(t.state.SoundDialogOpen);
    EXPECT_EQ(d.lblPlay->text(), QStringLiteral("Classic Card"));
    EXPECT_EQ(d.lblRecord->text(), QStringLiteral("Classic Card"));
    EXPECT_EQ(d.Frame2->title(), QStringLiteral("Play Controls (Output)"));
    EXPECT_EQ(d.Frame1->title(), QStringLiteral("Record Controls (Input)"));
    EXPECT_EQ(d.lblMaster->text(), QStringLiteral("Master : "));
    EXPECT_EQ(d.lblLineOut->text(), QStringLiteral("Line Out : "));
    EXPECT_EQ(d.chk20Db->text(), QStringLiteral("+20 Db"));
    EXPECT_EQ(d.chkNoMon->text(), QStringLiteral("Mon Off"));
    EXPECT_EQ(d.playMic->toolTip(),
              QStringLiteral(" Set sound card microphone monitor output (Should probably be muted) "));
    EXPECT_EQ(d.Command1->text(), QStringLiteral("Sync"));
    EXPECT_EQ(d.Command1->toolTip(), QStringLiteral(" Update internal controls to current Windows mixer controls "));
    EXPECT_EQ(d.cmdOk->text(), QStringLiteral("Close"));
    EXPECT_EQ(d.cmdAuto->text(), QStringLiteral("Auto Set"));

    // Faders in percent (32768 shows as 50), switches as box states.
    const struct {
        QSlider* slider;
        int value;
    } sliders[] = {{d.MasterOut, 75}, {d.WaveOut, 50}, {d.playMic, 1}, {d.LineOut, 100}, {d.MicIn, 50}, {d.LineIn, 25}};
    for (const auto& s : sliders) {
        EXPECT_EQ(s.slider->value(), s.value) << s.slider->objectName().toStdString();
        EXPECT_TRUE(s.slider->isEnabled()) << s.slider->objectName().toStdString();
    }
    EXPECT_FALSE(d.MasterMute->isChecked());
    EXPECT_TRUE(d.micPlayMute->isChecked());
    EXPECT_TRUE(d.chk20Db->isChecked());
    EXPECT_FALSE(d.chkNoMon->isChecked());
    EXPECT_TRUE(d.chkNoMon->isEnabled());
    EXPECT_TRUE(d.chkmic->isChecked());
    // Classic starts with the microphone as record source.
    EXPECT_EQ(t.state.Win2KInput, QStringLiteral("(Microphone)"));
    EXPECT_EQ(t.state.BoostMixer, MixerInstance::LineInMixer);
}

// A user move writes only that slider's own control, once. The slot stores the slider percent as a
// float.
TEST_F(SoundDialogTest, SliderAtFiftyWritesBothChannelsOfItsFader)
{
    Open(Classic);
    const struct {
        QSlider* slider;
        const char* control;
        int slot;
    } cases[] = {{dialog->MasterOut, "Master Volume", slot::MasterVolume},
                 {dialog->WaveOut, "Wave Volume", slot::WaveVolume},
                 {dialog->playMic, "Microphone Volume", slot::MicMonitorVolume},
                 {dialog->LineOut, "Line In Volume", slot::LineInMonitorVolume},
                 {dialog->MicIn, "Microphone Volume", slot::MicRecordLevel},
                 {dialog->LineIn, "Line In Volume", slot::LineInRecordLevel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider->objectName().toStdString());
        backend.written.clear();
        // MoveSlider acts as a user drag. The plain setValue further down does not write.
        MoveSlider(c.slider, 50);
        EXPECT_EQ(backend.written, std::vector<std::string>{c.control});
        EXPECT_EQ(t.state.MixerSlots[c.slot].currentValue, 50.0f);
        MoveSlider(c.slider, 30);
        EXPECT_EQ(t.state.MixerSlots[c.slot].currentValue, 30.0f);
    }
    // The playback and the recording side's faders of the same name.
    EXPECT_EQ(Card(Classic, "Master Volume"), (std::vector<int32_t>{19660, 19660}));
    EXPECT_EQ(Card(Classic, "Wave Volume"), (std::vector<int32_t>{19660, 19660}));
    // The microphone monitor shares the name "Microphone Volume" with the record level, so it
    // cannot be found by name. It is read through the slot's destination, line and control indices
    // on the output mixer.
    const MixerSlot& monitor = t.state.MixerSlots[slot::MicMonitorVolume];
    host.output.SetDestinationIndex(monitor.selDestination);
    host.output.SetLineIndex(monitor.selLine);
    host.output.SetControlIndex(monitor.selControl);
    EXPECT_EQ(host.output.GetControlValue(0), 19660);
    EXPECT_EQ(host.output.GetControlValue(1), 19660);

    // A value the program sets writes nothing.
    backend.written.clear();
    // Only user-driven changes reach the card; a value the program sets on a slider does not.
    dialog->MasterOut->setValue(80);
    EXPECT_TRUE(backend.written.empty());
}

TEST_F(SoundDialogTest, EveryRefreshEvensOutMasterAndLineOutOnly)
{
    Open(Classic);
    // Master and wave start with unequal channels, to show which faders Sync evens out.
    SetCard(Classic, "Master Volume", {49151, 16384});
    SetCard(Classic, "Wave Volume", {32768, 0});
    MixerControl probe(backend);
    SelectDevice(probe, Classic);
    float left = 0, right = 0;
    ASSERT_EQ(probe.SelectVolumeControl(1024, 19, left, right), 0);
    // Left 0 and right 65535: after Sync the right channel takes the left's value.
    probe.SetControlValue(0, 0);
    probe.SetControlValue(1, 65535);
    probe.ApplyControlValue();

    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    // Master's right channel copies the left: 16384 becomes 49151.
    EXPECT_EQ(Card(Classic, "Master Volume"), (std::vector<int32_t>{49151, 49151}));
    EXPECT_EQ(probe.GetControlValue(0), 0);
    EXPECT_EQ(probe.GetControlValue(1), 0);
    EXPECT_EQ(dialog->LineOut->value(), 0);
    // Wave keeps its uneven channels.
    EXPECT_EQ(Card(Classic, "Wave Volume"), (std::vector<int32_t>{32768, 0}));
    // At least the opening and the Sync each ran a set-up.
    EXPECT_GE(host.setUps, 2);
}

TEST_F(SoundDialogTest, CardWithoutMicrophoneMonitorVolumeOrNoMonitorSwitch)
{
    Open(Plain);
    // A fader the card lacks shows 0, and both the slider and its label are disabled.
    EXPECT_EQ(dialog->playMic->value(), 0);
    EXPECT_FALSE(dialog->playMic->isEnabled());
    EXPECT_FALSE(dialog->lblMic->isEnabled());
    EXPECT_TRUE(dialog->micPlayMute->isEnabled()); // its mute is there
    EXPECT_FALSE(dialog->chkNoMon->isEnabled());
    EXPECT_FALSE(dialog->WaveMute->isEnabled());
    EXPECT_TRUE(dialog->chkline->isChecked());
    EXPECT_EQ(t.state.Win2KInput, QStringLiteral("(Line In)"));

    // Disabled controls write nothing, even when the program sets them.
    backend.written.clear();
    // Setting disabled boxes from the program writes nothing.
    dialog->chkNoMon->setChecked(true);
    dialog->WaveMute->setChecked(true);
    EXPECT_TRUE(backend.written.empty());
}

TEST_F(SoundDialogTest, WaveMuteThatAppearsOnlyAfterSyncIsEnabledThen)
{
    backend.cards.AddDescription("device Growing Card\ndestination 1024 Playback\nline 32 Master\n"
                                 "control 133 Master Volume = 32768 32768\nline 31 class=49 Wave\n"
                                 "control 133 Wave Volume = 32768 32768\n");
    Open("Growing Card", Classic);
    EXPECT_FALSE(dialog->WaveMute->isEnabled());

    // The card now reports a wave mute (it is on).
    backend.cards.RemoveDevice("Growing Card");
    backend.cards.AddDescription("device Growing Card\ndestination 1024 Playback\nline 32 Master\n"
                                 "control 133 Master Volume = 32768 32768\nline 31 class=49 Wave\n"
                                 "control 133 Wave Volume = 32768 32768\ncontrol 453 Wave Mute = 1\n");
    SelectDevice(host.output, "Growing Card");
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    // Sync rereads the roles, so the box becomes enabled and shows the switch's current state.
    EXPECT_TRUE(dialog->WaveMute->isEnabled());
    EXPECT_TRUE(dialog->WaveMute->isChecked());

    // The box was checked, so this click clears it and writes 0.
    QTest::mouseClick(dialog->WaveMute, Qt::LeftButton);
    EXPECT_EQ(Switch("Growing Card", "Wave Mute"), 0);
    EXPECT_EQ(t.state.MixerSlots[slot::WaveMute].currentValue, 0.0f);
}

TEST_F(SoundDialogTest, MuteBoostAndNoMonitorBoxesWriteTheirSwitches)
{
    Open(Classic);
    QTest::mouseClick(dialog->MasterMute, Qt::LeftButton);
    EXPECT_EQ(Card(Classic, "Master Mute"), std::vector<int32_t>{1});
    EXPECT_EQ(t.state.MixerSlots[slot::MasterMute].currentValue, 1.0f);

    // Checking "Mon Off" turns the record-without-monitor switch on (the
    // window writes -1, "on" to the mixer); unchecking turns it off.
    QTest::mouseClick(dialog->chkNoMon, Qt::LeftButton);
    EXPECT_EQ(Switch(Classic, "Mon Off"), 1);
    EXPECT_EQ(t.state.MixerSlots[slot::RecordWithoutMonitor].currentValue, 1.0f);
    // Turning "Mon Off" on leaves "Monitor Disable" at its own value.
    EXPECT_EQ(Switch(Classic, "Monitor Disable"), 1); // the second such switch is not the slot's
    QTest::mouseClick(dialog->chkNoMon, Qt::LeftButton);
    EXPECT_EQ(Switch(Classic, "Mon Off"), 0);

    // The boost writes its switch, then the microphone record level again.
    backend.written.clear();
    QTest::mouseClick(dialog->chk20Db, Qt::LeftButton);
    EXPECT_EQ(backend.written, (std::vector<std::string>{"+20dB Boost", "Microphone Volume"}));
    // The boost started on, so the click turns it off.
    EXPECT_EQ(Switch(Classic, "+20dB Boost"), 0);
}

TEST_F(SoundDialogTest, LineButtonChoosesTheSourceAndTheLabelShowsItAfterTheClose)
{
    Open(Classic);
    // Choosing Line In clears the microphone select and updates both select slots.
    QTest::mouseClick(dialog->chkline, Qt::LeftButton);
    EXPECT_EQ(Switch(Classic, "Line In Select"), 1);
    EXPECT_EQ(Switch(Classic, "Microphone Select"), 0);
    EXPECT_EQ(t.state.Win2KInput, QStringLiteral("(Line In)"));
    EXPECT_EQ(t.state.MixerSlots[slot::LineInRecordSelect].currentValue, 1.0f);
    EXPECT_EQ(t.state.MixerSlots[slot::MicRecordSelect].currentValue, 0.0f);
    // The label is handed to the host only on closing.
    EXPECT_TRUE(host.labels.empty());

    QTest::mouseClick(dialog->cmdOk, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(host.labels.size(), 1u);
    EXPECT_EQ(host.labels[0], QStringLiteral("(Line In)"));
}

// An unmuted microphone monitor triggers a question on closing. Answering No mutes it before the
// mixer states are stored.
TEST_F(SoundDialogTest, ClosingWithTheMonitorUnmutedAsksAndNoMutesItBeforeStoring)
{
    SetCard(Classic, "Microphone Mute", {0});
    Open(Classic);
    ASSERT_FALSE(dialog->micPlayMute->isChecked());
    t.boxes.Answer(MsgResult::No);
    // At the moment the question is shown, nothing is stored yet and no label has been renewed.
    // This shows the question comes first.
    t.boxes.onShow = [this](const MsgBoxRequest&) {
        EXPECT_EQ(Stored("SoundCard", "OutputMixer"), QStringLiteral("<none>"));
        EXPECT_TRUE(host.labels.empty());
    };
    dialog->close();

    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(t.boxes.Last().prompt, QStringLiteral("The Microphone on the Play Side should always be muted.\r"
                                                    "Leave un-muted ?"));
    EXPECT_EQ(t.boxes.Last().style, 324);
    EXPECT_EQ(t.boxes.Last().title, QStringLiteral("Tonquill"));
    EXPECT_EQ(Switch(Classic, "Microphone Mute"), 1);

    // The stored text holds the muted monitor: put back, it mutes it again.
    SetCard(Classic, "Microphone Mute", {0});
    host.output.RestoreMixerState(Stored("Soundcard", "OutputMixer").toStdString());
    EXPECT_EQ(Switch(Classic, "Microphone Mute"), 1);
    EXPECT_NE(Stored("Soundcard", "LineIn"), QStringLiteral("<none>"));
    EXPECT_FALSE(t.state.SoundDialogOpen);
    // The window's position is stored on closing as well.
    EXPECT_NE(Stored("Windows", "frmSound Left"), QStringLiteral("<none>"));
    EXPECT_NE(Stored("Windows", "frmSound Top"), QStringLiteral("<none>"));
}

// Answering Yes leaves the monitor unmuted. A card whose monitor has no mute asks nothing at all.
TEST_F(SoundDialogTest, AnsweringYesLeavesTheMonitorAndADisabledMuteAsksNothing)
{
    SetCard(Classic, "Microphone Mute", {0});
    Open(Classic);
    t.boxes.Answer(MsgResult::Yes);
    dialog->close();
    EXPECT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(Switch(Classic, "Microphone Mute"), 0);

    // A card without a microphone monitor mute.
    backend.cards.AddDescription("device Bare Card\ndestination 1024 Playback\nline 32 Master\n"
                                 "control 133 Master Volume = 32768 32768\n");
    t.boxes.Clear();
    Open("Bare Card", Classic);
    EXPECT_FALSE(dialog->micPlayMute->isEnabled());
    dialog->close();
    // With micPlayMute disabled, closing shows no question.
    EXPECT_EQ(t.boxes.Count(), 0);
    EXPECT_FALSE(t.state.SoundDialogOpen);
}

TEST_F(SoundDialogTest, OpensModalAndReopensAfterItsClose)
{
    SelectDevice(host.output, Classic);
    SelectDevice(host.lineIn, Classic);
    FrmSound modal(t.services, host);
    bool openWhileShown = false;
    // The zero-delay timer runs inside exec's loop, while the window is the active modal widget.
    // Clicking Close there ends exec.
    QTimer::singleShot(0, &modal, [&] {
        openWhileShown = t.state.SoundDialogOpen && QApplication::activeModalWidget() == &modal;
        modal.cmdOk->click();
    });
    modal.exec();
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(t.state.SoundDialogOpen);
    EXPECT_FALSE(modal.isVisible());

    // Shown again, it loads again; closed by the close box, it unloads.
    modal.show();
    EXPECT_TRUE(t.state.SoundDialogOpen);
    EXPECT_EQ(modal.MasterOut->value(), 75);
    modal.close();
    EXPECT_FALSE(t.state.SoundDialogOpen);
    EXPECT_EQ(host.labels.size(), 2u);
}

// The roles are reread on each show. One Select Card disables chkmic; after switching the line-in
// mixer to Classic, the next show enables and checks it.
TEST_F(SoundDialogTest, ReopenedOnAnotherCardStartsFromItsOwnRoles)
{
    Open("One Select Card");
    ASSERT_FALSE(dialog->chkmic->isEnabled());
    dialog->close();
    SelectDevice(host.lineIn, Classic);
    dialog->show();
    EXPECT_TRUE(dialog->chkmic->isEnabled());
    EXPECT_TRUE(dialog->chkmic->isChecked());
    dialog->close();
}

// --- A card that fails under the window ------------------------------------------

TEST_F(SoundDialogTest, MixerThatDisappearsLeavesTheWindowWorking)
{
    Open(Classic);
    const MixerSlotTable before = t.state.MixerSlots;
    // The card is removed after opening, so every later write fails.
    backend.cards.RemoveDevice(Classic);

    MoveSlider(dialog->MasterOut, 20);
    // The slot keeps its old value because the failed write left no new value to store.
    EXPECT_EQ(dialog->MasterOut->value(), 20); // stays where the user put it
    EXPECT_EQ(t.state.MixerSlots[slot::MasterVolume].currentValue, before[slot::MasterVolume].currentValue);
    QTest::mouseClick(dialog->MasterMute, Qt::LeftButton);
    EXPECT_TRUE(dialog->MasterMute->isChecked());
    QTest::mouseClick(dialog->chk20Db, Qt::LeftButton);
    QTest::mouseClick(dialog->chkline, Qt::LeftButton);
    // The source text stays on the microphone, since the line select could not be written.
    EXPECT_EQ(t.state.Win2KInput, QStringLiteral("(Microphone)"));
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    dialog->DoAuto();

    // Closing still renews the label and ends; nothing could be stored.
    QTest::mouseClick(dialog->cmdOk, Qt::LeftButton);
    EXPECT_FALSE(t.state.SoundDialogOpen);
    EXPECT_EQ(host.labels.size(), 1u);
    // Closing finds no card to read, so no mixer state is stored.
    EXPECT_EQ(Stored("Soundcard", "OutputMixer"), QStringLiteral("<none>"));
}

TEST_F(SoundDialogTest, ControlThatRefusesAValueLeavesTheOthersWorking)
{
    // Stubborn Card's master opens at 16384, which is 25%.
    Open("Stubborn Card");
    EXPECT_EQ(dialog->MasterOut->value(), 25);
    MoveSlider(dialog->MasterOut, 60);
    EXPECT_EQ(dialog->MasterOut->value(), 60);
    // The card kept 16384 rather than taking 60%. The slot takes the value read back, while the
    // slider stays where it was moved.
    EXPECT_EQ(t.state.MixerSlots[slot::MasterVolume].currentValue, static_cast<float>(16384 / 655.35));
    EXPECT_EQ(Card("Stubborn Card", "Master Volume"), (std::vector<int32_t>{16384, 16384}));

    QTest::mouseClick(dialog->WaveMute, Qt::LeftButton);
    EXPECT_EQ(Switch("Stubborn Card", "Wave Mute"), 0);
    EXPECT_EQ(t.state.MixerSlots[slot::WaveMute].currentValue, 0.0f);

    MoveSlider(dialog->WaveOut, 60);
    // The card's other controls still work: 60% is 39321.
    EXPECT_EQ(Card("Stubborn Card", "Wave Volume"), (std::vector<int32_t>{39321, 39321}));
    QTest::mouseClick(dialog->MasterMute, Qt::LeftButton);
    EXPECT_EQ(Switch("Stubborn Card", "Master Mute"), 1);
}

TEST_F(SoundDialogTest, MalformedStoredStateTextIsReplacedOnClose)
{
    // A stored output text that cannot be parsed, and an empty line-in text, are both in place
    // before the window opens.
    t.settings.WriteSetting("Soundcard", "OutputMixer", "tonquill-mixer-1 1024.0.0.133=oops,,");
    t.settings.WriteSetting("Soundcard", "LineIn", "");
    Open(Classic);
    dialog->close();
    const std::string text = Stored("Soundcard", "OutputMixer").toStdString();
    EXPECT_NO_THROW(host.output.RestoreMixerState(text)) << text;
    EXPECT_NO_THROW(host.lineIn.RestoreMixerState(Stored("Soundcard", "LineIn").toStdString()));
    // The text written on closing replaces the bad one, holding the master fader's 49151 on both
    // channels.
    EXPECT_NE(text.find("1024.0.0.133=49151,49151"), std::string::npos) << text;
}

} // namespace
} // namespace tonquill::test
