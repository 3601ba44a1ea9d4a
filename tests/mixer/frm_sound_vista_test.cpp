// The sound controls window with real widget events, over the virtual cards
// (through libcardctl.so) and a virtual playback mixer.
#include "frm_sound_vista.h"
#include "frm_vista_tone.h"
#include "sound_vista_rig.h"
#include "vista_levels.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace tonquill {
namespace {

using test::DeskSpeakers;

// Drives the sound controls window through real mouse and key events, over a rig that opens
// virtual cards in playback, microphone-record and line-record roles, plus a virtual playback
// mixer. It then checks the widgets against what the card library and the mixer report. Each test
// sets up the card with OpenCard, and often with UseSpeakers or SetMixer, before Show builds the
// window, because the window reads its state when it loads. Later card changes reach the window
// only through cmdSync, reactivation or a new load. The fixture's card reference aliases the rig's
// library calls, so the tests read the same state the window writes.
class FrmSoundVistaTest : public ::testing::Test {
protected:
    // A getter's value; the read itself must succeed.
    template <typename Getter>
    int32_t Read(Getter& getter)
    {
        // The getter reports success through the pointer. A non-zero status fails the test, but
        // the value is still returned so the comparison that follows still runs.
        int32_t status = 0;
        const int32_t value = getter(&status);
        EXPECT_EQ(status, 0);
        return value;
    }
    // Both helpers send their events synchronously, so the window's handlers have already run when
    // the next line checks the card.
    static void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
    static void Key(QWidget* control, Qt::Key key) { QTest::keyClick(control, key); }

    // Google Test builds a new fixture for each test, so each test starts with its own rig.
    test::SoundVistaRig rig;
    // Declared after rig so that it binds to an already constructed member, since members are
    // initialised in declaration order.
    CardCtlCalls& card = rig.card;
};

TEST_F(FrmSoundVistaTest, OpensWithTheCardsStateAndStoresEverythingOnClose)
{
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    // Snapshots the card's levels before the window opens, so the later comparison can prove that
    // loading only read from the card.
    const QString before = GetVistaLevels(card);
    FrmSoundVista& w = rig.Show();

    EXPECT_EQ(w.windowTitle(), "Sound Controls");
    EXPECT_TRUE(rig.t.state.SoundDialogOpen);
    EXPECT_EQ(w.lblOutputMixer->text(), "Speakers (Desk Audio)");
    EXPECT_EQ(w.lblLineInMixer->text(), "Microphone (Desk Audio)");
    EXPECT_EQ(w.chkNoMon->text(), "No Mon");
    EXPECT_EQ(w.sldLinePlay->toolTip(), " Playback Line Level");
    EXPECT_EQ(w.sldMaster->value(), Read(card.GetMasterVolume));
    EXPECT_EQ(w.sldLinePlay->value(), Read(card.GetLinePlayBack));
    EXPECT_EQ(w.sldMicPlay->value(), Read(card.GetMicPlayBack));
    // sldLine is the record slider; here it follows the microphone record level, as it does in the
    // microphone-record role.
    EXPECT_EQ(w.sldLine->value(), Read(card.GetMicRecordVolume));
    EXPECT_TRUE(w.chkLinePlay->isChecked()); // the line branch is muted
    EXPECT_FALSE(w.chkMicPlay->isChecked());
    EXPECT_TRUE(w.chk20Db->isChecked() && w.chk20Db->isEnabled());
    EXPECT_TRUE(w.cmdTone->isEnabled());
    EXPECT_EQ(w.sldSpeakers->value(), 80); // 52428 / 655 = 80.04
    for (QSlider* s : {w.sldMaster, w.sldSpeakers, w.sldLinePlay, w.sldMicPlay, w.sldLine}) {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 100);
        EXPECT_EQ(s->pageStep(), 5);
        EXPECT_TRUE(s->isEnabled()) << s->objectName().toStdString();
    }
    // Opening wrote nothing back that changes the card.
    EXPECT_EQ(GetVistaLevels(card), before);

    // Command1 closes the window. Closing hides it, clears SoundDialogOpen, and stores both mixer
    // states, the card's level text and the window position.
    Click(w.Command1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(rig.t.state.SoundDialogOpen);
    int16_t flags = 0;
    // The stored mixer text must equal what SaveMixerState produces now, so closing saved the
    // mixers' present state.
    EXPECT_EQ(rig.t.settings.ReadSetting("SoundCard", "OutputMixer", "none").toStdString(),
              rig.output.SaveMixerState(flags));
    EXPECT_EQ(rig.t.settings.ReadSetting("SoundCard", "LineIn", "none").toStdString(),
              rig.lineIn.SaveMixerState(flags));
    // The Vista entry equals the levels read before opening, because nothing has changed them
    // since.
    EXPECT_EQ(rig.t.settings.ReadSetting("SoundCard", "Vista", "none"), before);
    EXPECT_NE(rig.t.settings.ReadSetting("Windows", "frmSoundVista Left", "none"), "none");
}

// The record slider stands in the playback sliders' column, in the
// interface font and in a larger one.
TEST_F(FrmSoundVistaTest, RecordSliderLinesUpWithThePlaybackSliders)
{
    FrmSoundVista& w = rig.Show();
    // Returns a slider's left and right edges in window coordinates, so sliders that sit in
    // different group boxes can be compared.
    auto span = [&w](const QWidget* slider) {
        const int left = slider->mapTo(&w, QPoint(0, 0)).x();
        return std::pair{left, left + slider->width()};
    };
    // Point size 0 keeps the window's own font. 16 enlarges it and re-lays the window out, so the
    // column is checked after the layout has reacted.
    for (int pointSize : {0, 16}) {
        SCOPED_TRACE(pointSize);
        if (pointSize != 0) {
            QFont large = w.font();
            large.setPointSize(pointSize);
            w.setFont(large);
            w.adjustSize();
            // Lets pending layout requests run before any positions are measured.
            QApplication::processEvents();
        }
        for (const QWidget* slider : {w.sldMaster, w.sldSpeakers, w.sldLinePlay, w.sldMicPlay})
            EXPECT_EQ(span(slider), span(w.sldLine)) << slider->objectName().toStdString();
    }
}

TEST_F(FrmSoundVistaTest, OpensModalToo)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    // Built directly rather than through rig.Show, so the test makes the Show(true) call itself;
    // that call blocks until the window closes.
    FrmSoundVista w(rig.t.services, rig);
    bool modal = false;
    // Fires inside the modal loop started by Show(true). It records whether this window is the
    // active modal one, then clicks Command1 to end the loop; without that click the test would
    // never return.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == &w && rig.t.state.SoundDialogOpen;
        QTest::mouseClick(w.Command1, Qt::LeftButton);
    });
    w.Show(true);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(rig.t.state.SoundDialogOpen);
    // The modal path stores the card's levels on close just as the modeless path does.
    EXPECT_EQ(rig.t.settings.ReadSetting("Soundcard", "Vista", "none"), GetVistaLevels(card));
}

TEST_F(FrmSoundVistaTest, MissingLibraryIsReportedAndEndsTheProgram)
{
    // Gives the window a library bound to a folder that does not exist, so the library cannot be
    // loaded.
    struct NoLibrary : test::SoundVistaRig {
        CardCtlCalls& CardCtl() override { return missing; }
        CardCtlCalls missing{"/nonexistent-folder"};
    } noLibrary;
    FrmSoundVista& w = noLibrary.Show();
    // The end request is recorded by the test services, so the test process keeps running and can
    // inspect the message box.
    EXPECT_TRUE(noLibrary.t.end.Ended());
    ASSERT_GE(noLibrary.t.boxes.Count(), 1);
    EXPECT_EQ(noLibrary.t.boxes.Shown()[0].prompt, CardCtlMissingMessage);
    EXPECT_EQ(noLibrary.t.boxes.Shown()[0].style, 16);
    w.Unload();
}

TEST_F(FrmSoundVistaTest, ClosingByTheCloseBoxAlsoStores)
{
    rig.OpenCard("usb-out", "usb-in", "");
    FrmSoundVista& w = rig.Show();
    // close() goes through the window's close event, which stores the same things Command1 does.
    w.close();
    EXPECT_FALSE(rig.t.state.SoundDialogOpen);
    EXPECT_EQ(rig.t.settings.ReadSetting("Soundcard", "Vista", "none"), GetVistaLevels(card));
}

TEST_F(FrmSoundVistaTest, BecomingTheActiveWindowAgainReloadsFromTheCard)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    FrmSoundVista& w = rig.Show();
    // Another window takes focus first, so that activating the sound window later is a real change
    // of active window.
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    int32_t status = 0;
    // Changes the card behind the window's back. The ASSERT confirms the slider still shows the
    // old value, so only the reactivation can make the final check pass.
    card.SetLinePlayBack(60, &status);
    const int32_t now = Read(card.GetLinePlayBack);
    ASSERT_NE(w.sldLinePlay->value(), now);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.sldLinePlay->value(), now);
}

TEST_F(FrmSoundVistaTest, ToneButtonFollowsTheCardsToneControls)
{
    rig.OpenCard("usb-out", "usb-in", "");
    FrmSoundVista& w = rig.Show();
    EXPECT_FALSE(w.cmdTone->isEnabled());
    // Reopens with a card that has tone controls. The button follows that change only once cmdSync
    // rereads the card.
    rig.OpenCard("treble-out", "", "");
    Click(w.cmdSync);
    EXPECT_TRUE(w.cmdTone->isEnabled());
}

TEST_F(FrmSoundVistaTest, ToneButtonOpensTheToneWindowModally)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    FrmSoundVista& w = rig.Show();
    QString seen;
    // Runs inside the tone window's modal loop: it reads the title and the bass label, then closes
    // the window so Click(w.cmdTone) can return. If no tone window is modal, seen stays empty and
    // the check below fails.
    QTimer::singleShot(0, [&seen] {
        auto* tone = qobject_cast<FrmVistaTone*>(QApplication::activeModalWidget());
        if (tone == nullptr)
            return;
        seen = tone->windowTitle() + " " + tone->lblBassValue->text();
        QTest::mouseClick(tone->cmdClose, Qt::LeftButton);
    });
    Click(w.cmdTone);
    EXPECT_EQ(seen, "Tone Controls 2 dB");
    // Opening the tone window wrote the whole dB it showed.
    double db = 0;
    int32_t status = 0;
    card.GetBass(&db, &status);
    EXPECT_EQ(db, 2.0);
}

TEST_F(FrmSoundVistaTest, RecordRowFollowsTheRoleTheDeviceWasOpenedIn)
{
    for (const bool line : {false, true}) {
        SCOPED_TRACE(line ? "line-record role" : "microphone-record role");
        rig.OpenCard("desk-out", "desk-mic", "desk-line");
        // Set after OpenCard and before Show, because the window picks the record row's source
        // when it loads.
        rig.t.state.VistaLineSelected = line;
        FrmSoundVista& w = rig.Show();
        const int32_t mic = Read(card.GetMicRecordVolume);
        const int32_t lineLevel = Read(card.GetLineRecordVolume);
        // The two record levels must differ, or the check could not tell which one the slider
        // follows.
        ASSERT_NE(mic, lineLevel);
        EXPECT_EQ(w.sldLine->value(), line ? lineLevel : mic);
        // The card has a boost; with the line role the box stays off.
        EXPECT_EQ(w.chk20Db->isEnabled(), !line);

        // PageDown moves the slider by its page step of 5, and the slider writes only to the level
        // of the chosen role.
        Key(w.sldLine, Qt::Key_PageDown);
        const int32_t moved = w.sldLine->value();
        EXPECT_EQ(moved, (line ? lineLevel : mic) - 5);
        const int32_t nowMic = Read(card.GetMicRecordVolume);
        const int32_t nowLine = Read(card.GetLineRecordVolume);
        // Both conversions truncate: a level written as v reads v or v - 1.
        EXPECT_NEAR(line ? nowLine : nowMic, moved, 1);
        // The other role's level is unchanged, which shows the slider wrote to only one control.
        EXPECT_EQ(line ? nowMic : nowLine, line ? mic : lineLevel);
        w.Unload();
    }
}

TEST_F(FrmSoundVistaTest, FailedRowsStayDisabledWhileTheFourGroupsFollowEachRefresh)
{
    // No topology and no line role: the playback branches, the record
    // level (no microphone role), No Mon, Tone and the boost all fail; the
    // playback device has no volume control.
    rig.OpenCard("usb-out", "", "");
    rig.UseSpeakers("Bare Output");
    FrmSoundVista& w = rig.Show();
    // The rows failed at load and stay disabled for the rest of that load. The groups are
    // re-evaluated on every refresh.
    const QWidget* rows[] = {w.sldLinePlay, w.lblLinePlay, w.chkLinePlay, w.sldMicPlay,
                             w.lblMicPlay,  w.chkMicPlay,  w.sldLine,     w.lblLineRecord};
    const QWidget* groups[] = {w.sldSpeakers, w.chkSpeakerMute, w.Label1, w.chkNoMon, w.cmdTone, w.chk20Db};
    for (const QWidget* c : rows)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    for (const QWidget* c : groups)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(w.sldMaster->isEnabled());
    EXPECT_TRUE(w.chkMasterMute->isEnabled());

    // Everything can be read now.
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    rig.UseSpeakers(DeskSpeakers);
    // cmdSync refreshes the window: the groups turn back on, but the failed rows stay off even
    // though the card could now serve them.
    Click(w.cmdSync);
    for (const QWidget* c : rows)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    for (const QWidget* c : groups)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    // The desk speakers read 52428, and 52428 / 655 = 80.04 rounds to 80.
    EXPECT_EQ(w.sldSpeakers->value(), 80);

    // The card and the playback device disappear: the four groups follow,
    // and the master row, failing now, stays off too.
    card.CloseSoundCard();
    rig.backend.RemoveDevice(DeskSpeakers);
    Click(w.cmdSync);
    for (const QWidget* c : groups)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // With the device gone, the speaker slider is set to 0.
    EXPECT_EQ(w.sldSpeakers->value(), 0);
    EXPECT_FALSE(w.sldMaster->isEnabled());
    EXPECT_FALSE(w.lblSpeaker->isEnabled());
    EXPECT_FALSE(w.chkMasterMute->isEnabled());

    // A new load starts with every row on.
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    // Unload followed by Show(false) is a new load, which forgets which rows had failed.
    w.Unload();
    w.Show(false);
    for (const QWidget* c : rows)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(w.sldMaster->isEnabled());
}

TEST_F(FrmSoundVistaTest, MasterSliderShowsWhatTheLibraryTook)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    FrmSoundVista& w = rig.Show();
    // Home then PageUp gives 0 + 5 = 5. The library's reading may be one lower, because the
    // conversions truncate.
    Key(w.sldMaster, Qt::Key_Home);
    Key(w.sldMaster, Qt::Key_PageUp);
    EXPECT_EQ(w.sldMaster->value(), 5);
    EXPECT_NEAR(Read(card.GetMasterVolume), 5, 1);

    // The playback role gone: the library holds no master control.
    rig.OpenCard("no-such-output", "desk-mic", "");
    // The slider is reset from the library after each move. With no master control available, it
    // shows 0.
    Key(w.sldMaster, Qt::Key_PageUp);
    EXPECT_EQ(w.sldMaster->value(), 0);
}

TEST_F(FrmSoundVistaTest, SpeakerRowScalesBy655)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    FrmSoundVista& w = rig.Show();
    // Raw fader readings and the percent the slider must show. The fader is divided by 655 and
    // rounded to the nearest integer: 327 / 655 = 0.499 gives 0, 328 / 655 = 0.501 gives 1, and
    // 65535 / 655 = 100.05 gives 100.
    const struct {
        int32_t fader;
        int percent;
    } reads[] = {{65535, 100}, {327, 0}, {328, 1}, {32750, 50}, {0, 0}};
    for (const auto& r : reads) {
        rig.SetMixer(DeskSpeakers, 0, r.fader);
        Click(w.cmdSync);
        EXPECT_EQ(w.sldSpeakers->value(), r.percent) << r.fader;
    }

    // End sets 100 and writes 100 * 655 = 65500 to both channels. PageDown then sets 95, which
    // writes 95 * 655 = 62225.
    Key(w.sldSpeakers, Qt::Key_End);
    EXPECT_EQ(rig.Mixer(DeskSpeakers, "Volume"), (std::vector<int32_t>{65500, 65500}));
    Key(w.sldSpeakers, Qt::Key_PageDown);
    EXPECT_EQ(rig.Mixer(DeskSpeakers, "Volume"), (std::vector<int32_t>{62225, 62225}));
    // The level slot keeps the value the set-up read.
    EXPECT_EQ(rig.t.state.MixerSlots[slot::SpeakerLevel].currentValue, 52428.0f);

    // Checking the mute box writes 1 both to the device's mute and to the speaker-mute slot.
    Click(w.chkSpeakerMute);
    EXPECT_EQ(rig.Mixer(DeskSpeakers, "Mute"), (std::vector<int32_t>{1}));
    EXPECT_EQ(rig.t.state.MixerSlots[slot::SpeakerMute].currentValue, 1.0f);
    // Clearing the device's mute and refreshing unchecks the box, so the box follows the device.
    rig.SetMixer(DeskSpeakers, 1, 0);
    Click(w.cmdSync);
    EXPECT_FALSE(w.chkSpeakerMute->isChecked());
}

TEST_F(FrmSoundVistaTest, SpeakerRowWithoutAUsableControlIsDisabled)
{
    rig.OpenCard("desk-out", "desk-mic", "");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool writesNothing; // no speaker control to write to
    };
    // Three ways for the speaker row to be unusable. writesNothing marks the cases in which Auto
    // must leave the backend's write count unchanged.
    const Case cases[] = {
        {"no volume control (slot 7 missing)", [&] { rig.UseSpeakers("Bare Output"); }, true},
        {"a mute value beyond 16 bits", [&] { rig.UseSpeakers("Odd Output"); }, false},
        {"the device is gone",
         [&] {
             rig.UseSpeakers(DeskSpeakers);
             rig.backend.RemoveDevice(DeskSpeakers);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        FrmSoundVista& w = rig.Show();
        EXPECT_FALSE(w.sldSpeakers->isEnabled());
        EXPECT_FALSE(w.chkSpeakerMute->isEnabled());
        EXPECT_FALSE(w.Label1->isEnabled());
        EXPECT_EQ(w.sldSpeakers->value(), 0);
        EXPECT_TRUE(w.sldMaster->isEnabled());

        // Auto still runs the speaker handling; nothing fails.
        rig.t.boxes.Answer(MsgResult::Yes);
        const int writes = rig.backend.WriteCount();
        Click(w.cmdAuto);
        // Auto still sets the master slider to 80, which shows it got past the speaker steps.
        EXPECT_EQ(w.sldMaster->value(), 80);
        if (c.writesNothing) {
            EXPECT_EQ(rig.backend.WriteCount(), writes);
        }
        w.Unload();
    }
}

TEST_F(FrmSoundVistaTest, AutoAnsweredNoChangesNothing)
{
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    FrmSoundVista& w = rig.Show();
    const QString levels = GetVistaLevels(card);
    const int writes = rig.backend.WriteCount();
    // Answering No shows exactly one box and sends no write to either the card or the mixer.
    rig.t.boxes.Answer(MsgResult::No);
    Click(w.cmdAuto);
    ASSERT_EQ(rig.t.boxes.Count(), 1);
    EXPECT_EQ(rig.t.boxes.Last().prompt, AutoQuestion);
    EXPECT_EQ(rig.t.boxes.Last().style, 68);
    EXPECT_EQ(GetVistaLevels(card), levels);
    EXPECT_EQ(rig.backend.WriteCount(), writes);
    EXPECT_FALSE(w.chkNoMon->isChecked());
}

TEST_F(FrmSoundVistaTest, AutoSetsTheStartingPoint)
{
    for (const bool noMonitor : {true, false}) {
        SCOPED_TRACE(noMonitor ? "with No Mon" : "without No Mon");
        // Without a line-record device No Mon is unavailable, and that decides how Auto keeps the
        // line off the speakers.
        rig.OpenCard("desk-out", "desk-mic", noMonitor ? "desk-line" : "");
        FrmSoundVista& w = rig.Show();
        EXPECT_EQ(w.chkNoMon->isEnabled(), noMonitor);
        rig.t.boxes.Answer(MsgResult::Yes);
        Click(w.cmdAuto);

        if (noMonitor) {
            EXPECT_EQ(Read(card.GetNoMonitor), 1);
        }
        // Auto's targets are: record 50, line playback 50, master 80, microphone playback 0 and
        // muted, boost off. The near checks allow for the library's truncation by one.
        EXPECT_NEAR(Read(card.GetMicRecordVolume), 50, 1);
        EXPECT_EQ(w.sldLinePlay->value(), 50);
        EXPECT_NEAR(Read(card.GetLinePlayBack), 50, 1);
        // Without the switch the line is kept off the speakers.
        EXPECT_EQ(Read(card.GetLinePlayBackMute), noMonitor ? 0 : 1);
        // Auto sets the speakers to 80 percent, which is 80 * 655 = 52400 on both channels.
        EXPECT_EQ(rig.Mixer(DeskSpeakers, "Volume"), (std::vector<int32_t>{52400, 52400}));
        EXPECT_EQ(Read(card.GetMasterMute), 0);
        EXPECT_EQ(w.sldMaster->value(), 80);
        EXPECT_NEAR(Read(card.GetMasterVolume), 80, 1);
        EXPECT_EQ(rig.Mixer(DeskSpeakers, "Mute"), (std::vector<int32_t>{0}));
        EXPECT_EQ(Read(card.GetMicPlayBack), 0);
        EXPECT_EQ(Read(card.GetMicPlayBackMute), 1);
        EXPECT_EQ(Read(card.GetMicBoost), 0);
        w.Unload();
    }
}

TEST_F(FrmSoundVistaTest, AutoWritesNothingForBoxesAlreadyInTheirTargetState)
{
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    // Speaker mute is off before the load, so its box loads unchecked.
    rig.SetMixer(DeskSpeakers, 1, 0);
    FrmSoundVista& w = rig.Show();
    ASSERT_FALSE(w.chkMasterMute->isChecked());
    ASSERT_FALSE(w.chkSpeakerMute->isChecked());
    ASSERT_FALSE(w.chkMicPlay->isChecked());

    // Behind the window's back: the two unchecked mutes go on.
    int32_t status = 0;
    // Turns both mutes on without the window knowing. Auto compares against the boxes, not against
    // the card.
    card.SetMasterMute(1, &status);
    rig.SetMixer(DeskSpeakers, 1, 1);

    rig.t.boxes.Answer(MsgResult::Yes);
    Click(w.cmdAuto);
    // Their boxes already showed "unchecked": no write reached the card.
    EXPECT_EQ(Read(card.GetMasterMute), 1);
    EXPECT_EQ(rig.Mixer(DeskSpeakers, "Mute"), (std::vector<int32_t>{1}));
    // A box that changed did write.
    EXPECT_EQ(Read(card.GetMicPlayBackMute), 1);
}

TEST_F(FrmSoundVistaTest, ValuesOutsideTheSlidersRangeAreHeldToIt)
{
    rig.OpenCard("hot-out", "", "");
    int32_t status = 0;
    // hot-out reports a line playback level above the slider's maximum of 100.
    ASSERT_GT(card.GetLinePlayBack(&status), 100);
    FrmSoundVista& w = rig.Show();
    EXPECT_EQ(w.sldLinePlay->value(), 100);
    EXPECT_TRUE(w.sldLinePlay->isEnabled());
    // PageDown from the held 100 writes 95, which brings the card back into range.
    Key(w.sldLinePlay, Qt::Key_PageDown);
    EXPECT_NEAR(Read(card.GetLinePlayBack), 95, 1);
}

TEST_F(FrmSoundVistaTest, ClickingTheBoxesWritesTheirSwitches)
{
    rig.OpenCard("desk-out", "desk-mic", "desk-line");
    FrmSoundVista& w = rig.Show();
    struct Case {
        QCheckBox* box;
        LateFunction<int32_t(int32_t*)>& read;
    };
    // Pairs each box with the getter of the switch it writes. Two clicks must flip the switch and
    // then restore it, whatever the card held at load.
    const Case cases[] = {{w.chkMasterMute, card.GetMasterMute},
                          {w.chkLinePlay, card.GetLinePlayBackMute},
                          {w.chkMicPlay, card.GetMicPlayBackMute},
                          {w.chkNoMon, card.GetNoMonitor},
                          {w.chk20Db, card.GetMicBoost}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        const int32_t before = Read(c.read);
        Click(c.box);
        EXPECT_EQ(Read(c.read), before == 0 ? 1 : 0);
        Click(c.box);
        EXPECT_EQ(Read(c.read), before);
    }
}

} // namespace
} // namespace tonquill
