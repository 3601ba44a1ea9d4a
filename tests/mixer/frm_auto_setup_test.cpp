// The automatic level set-up: its window, and DoAuto on cards with every
// role, without the no-monitor switch and without one record-select switch.
#include "frm_auto_setup.h"
#include "sound_dialog_rig.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tonquill::test {
namespace {

using namespace mixer_code;

// Name of the virtual card that has every role; most tests here open it, and the one-argument
// Switch below reads from it.
const std::string Classic = "Classic Card";

// The set-up window is modal, so a click on cmdAuto returns only after that window closes. AutoSet
// therefore queues a zero-delay timer before the click, and the timer runs inside the modal
// window's own event loop.
class AutoSetupTest : public SoundDialogTest {
protected:
    // Presses "Auto Set" and works the modal set-up window with `act`.
    void AutoSet(const std::function<void(FrmAutoSetup&)>& act)
    {
        // If the click opens no modal window, the timer has not run when the click returns, so the
        // expectation after the click fails.
        bool seen = false;
        QTimer::singleShot(0, dialog.get(), [&] {
            // qobject_cast gives null when the active modal widget is not a FrmAutoSetup. In that
            // case ASSERT_NE returns from this lambda only, not from the test.
            auto* setup = qobject_cast<FrmAutoSetup*>(QApplication::activeModalWidget());
            ASSERT_NE(setup, nullptr);
            seen = true;
            act(*setup);
        });
        // Returns only after `act` has closed or continued the set-up window.
        QTest::mouseClick(dialog->cmdAuto, Qt::LeftButton);
        EXPECT_TRUE(seen);
        // The sound window becomes active again and reloads itself.
        QApplication::processEvents();
    }
    // A click on a wiring's round button (the button is wider than what it
    // takes clicks on).
    static void Choose(FrmAutoSetup& setup, int wiring)
    {
        // optInput is indexed by wiring: 0 is Microphone and 1 is Line In, as the first test
        // checks from the button texts.
        QRadioButton* button = setup.optInput[static_cast<size_t>(wiring)];
        // An x of 6 puts the click on the round indicator at the button's left edge. A click at
        // the centre could miss the part of the button that takes clicks.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Chooses a wiring and presses Continue.
    void AutoSetWiring(int wiring)
    {
        AutoSet([wiring](FrmAutoSetup& setup) {
            Choose(setup, wiring);
            // Continue is disabled until a wiring is chosen, so Choose must come before this
            // click.
            QTest::mouseClick(setup.cmdContinue, Qt::LeftButton);
        });
    }
    // This one-argument overload hides the base class's two-argument Switch. That is why tests on
    // other cards must call SoundDialogTest::Switch explicitly.
    int32_t Switch(const std::string& control) const { return SoundDialogTest::Switch(Classic, control); }
};

TEST_F(AutoSetupTest, WindowWaitsForAWiringAndNamesTheInputDevice)
{
    Open(Classic);
    AutoSet([this](FrmAutoSetup& setup) {
        EXPECT_EQ(setup.windowTitle(), QStringLiteral("Audio Level Setup"));
        EXPECT_EQ(
            setup.Label1->text(),
            QStringLiteral("This will help you set the sound mixer controls and levels to good starting point.\n\n"
                           "Please make the appropriate selections as to how you are going to use the Tonquill"));
        EXPECT_EQ(setup.Frame2->title(), QStringLiteral("Input Device wired to"));
        EXPECT_EQ(setup.optInput[0]->text(), QStringLiteral("Microphone"));
        EXPECT_EQ(setup.optInput[1]->text(), QStringLiteral("Line In"));
        EXPECT_EQ(setup.cmdCancel->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(setup.cmdContinue->isEnabled());
        // A click on a disabled button emits nothing, so the window stays open.
        setup.cmdContinue->click(); // disabled: nothing happens
        EXPECT_TRUE(setup.isVisible());

        Choose(setup, 1);
        EXPECT_EQ(setup.Label2->text(),
                  QStringLiteral("The input device whether it is a microphone or the receiver audio is wired "
                                 "to the Line Input on the Classic Card Analog"));
        // Choosing a wiring sets the dialog's TxRX at once, before Continue is pressed: 1 for Line
        // In, 0 for Microphone.
        EXPECT_EQ(dialog->TxRX(), 1);
        Choose(setup, 0);
        EXPECT_EQ(setup.Label2->text(),
                  QStringLiteral("The input device whether it is a microphone or the receiver audio is wired "
                                 "to the Microphone input on the Classic Card Analog"));
        EXPECT_EQ(dialog->TxRX(), 0);
        EXPECT_TRUE(setup.cmdContinue->isEnabled());
        setup.cmdCancel->click();
    });
    // The window wrote its left position when Cancel closed it.
    EXPECT_NE(Stored("Windows", "frmAutoSetup Left"), QStringLiteral("<none>"));
}

TEST_F(AutoSetupTest, CancelAndTheCloseBoxChangeNothingOnTheCard)
{
    Open(Classic);
    // The whole card is snapshotted once. Both ways of leaving (Cancel, then the close box) are
    // compared against it, each after a wiring was already chosen.
    const std::string before = CardState(Classic);
    AutoSet([](FrmAutoSetup& setup) {
        Choose(setup, 1);
        QTest::mouseClick(setup.cmdCancel, Qt::LeftButton);
    });
    EXPECT_EQ(CardState(Classic), before);
    AutoSet([](FrmAutoSetup& setup) {
        Choose(setup, 0);
        setup.close();
    });
    EXPECT_EQ(CardState(Classic), before);
    // Leaving the set-up window does not close the sound window.
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(AutoSetupTest, BothWiringsOnACardWithEveryRole)
{
    // Microphone wiring (0) selects the microphone source and mutes the line monitor. Line wiring
    // (1) selects Line In and leaves its monitor unmuted.
    const struct {
        int wiring;
        int32_t micSelect, lineSelect, lineMonitorMute;
    } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wiring);
        // Start away from every target.
        SetCard(Classic, "Master Mute", {1});
        SetCard(Classic, "Wave Mute", {1});
        SetCard(Classic, "Microphone Mute", {0});
        SetCard(Classic, "+20dB Boost", {1});
        SetCard(Classic, "Mon Off", {0});
        // Line In Mute starts opposite this case's target. For wiring 0 the target is 1, so it
        // starts at 0.
        SetCard(Classic, "Line In Mute", {c.lineMonitorMute == 1 ? 0 : 1});
        Open(Classic);

        AutoSetWiring(c.wiring);
        // Targets are in raw fader units, per the FaderValue table: 40% is 26214, 100% is 65535,
        // and 30% is 19660.
        EXPECT_EQ(Fader(Classic, DestinationRecording, LineMicrophone), (std::vector<int32_t>{26214, 26214}));
        EXPECT_EQ(Fader(Classic, DestinationRecording, LineLineIn), (std::vector<int32_t>{26214, 26214}));
        EXPECT_EQ(Fader(Classic, DestinationPlayback, LineMaster), (std::vector<int32_t>{65535, 65535}));
        EXPECT_EQ(Fader(Classic, DestinationPlayback, LineWave), (std::vector<int32_t>{65535, 65535}));
        EXPECT_EQ(Fader(Classic, DestinationPlayback, LineMicrophone), (std::vector<int32_t>{0, 0}));
        // The line monitor goes to 30% (19660) in both wirings on this card, which has a Mon Off
        // switch. The LineOut slider therefore reads 30 further down.
        EXPECT_EQ(Fader(Classic, DestinationPlayback, LineLineIn), (std::vector<int32_t>{19660, 19660}));
        EXPECT_EQ(Switch("Master Mute"), 0);
        EXPECT_EQ(Switch("Wave Mute"), 0);
        EXPECT_EQ(Switch("Microphone Mute"), 1);
        EXPECT_EQ(Switch("+20dB Boost"), 0);
        EXPECT_EQ(Switch("Mon Off"), 1);
        EXPECT_EQ(Switch("Microphone Select"), c.micSelect);
        EXPECT_EQ(Switch("Line In Select"), c.lineSelect);
        EXPECT_EQ(Switch("Line In Mute"), c.lineMonitorMute);
        // Win2KInput keeps the chosen source as text in parentheses.
        EXPECT_EQ(t.state.Win2KInput, c.wiring == 0 ? QStringLiteral("(Microphone)") : QStringLiteral("(Line In)"));
        EXPECT_EQ(dialog->LineOut->value(), 30);
        // Closing lets the next case set the card and open the window afresh.
        dialog->close();
    }
}

// Plain Card has no Mon Off switch. Here the line monitor is muted and its fader set to 0, instead
// of the 30% it gets on Classic.
TEST_F(AutoSetupTest, WithoutTheNoMonitorSwitchTheLineMonitorIsMutedAtZero)
{
    for (int wiring : {0, 1}) {
        SCOPED_TRACE(wiring);
        SetCard("Plain Card", "Line In Mute", {0});
        // Starting unmuted at full volume ensures the zero and the mute come from DoAuto.
        SetCard("Plain Card", "Line In Volume", {65535, 65535});
        Open("Plain Card");
        ASSERT_FALSE(dialog->chkNoMon->isEnabled());
        AutoSetWiring(wiring);
        EXPECT_EQ(Fader("Plain Card", DestinationPlayback, LineLineIn), (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(SoundDialogTest::Switch("Plain Card", "Line In Mute"), 1);
        EXPECT_EQ(SoundDialogTest::Switch("Plain Card", "Microphone Mute"), 1);
        EXPECT_EQ(SoundDialogTest::Switch("Plain Card", "Microphone Select"), wiring == 0 ? 1 : 0);
        dialog->close();
    }
}

// One Select Card lacks a microphone select, so chkmic is disabled. Line In Select is then never
// written in either wiring and stays at 1.
TEST_F(AutoSetupTest, CardMissingOneRecordSelectKeepsItsSource)
{
    Open("One Select Card");
    ASSERT_FALSE(dialog->chkmic->isEnabled());
    for (int wiring : {0, 1}) {
        // Cleared on each pass, so the count below covers only this pass's DoAuto.
        backend.written.clear();
        // Drives the dialog directly, without the modal set-up window.
        dialog->SetTxRX(wiring);
        dialog->DoAuto();
        EXPECT_EQ(std::count(backend.written.begin(), backend.written.end(), "Line In Select"), 0) << wiring;
        EXPECT_EQ(SoundDialogTest::Switch("One Select Card", "Line In Select"), 1);
    }
    // The rest is set all the same.
    EXPECT_EQ(SoundDialogTest::Switch("One Select Card", "Master Mute"), 0);
    EXPECT_EQ(SoundDialogTest::Switch("One Select Card", "Mon Off"), 1);
    // These are checked after the last pass, wiring 1, whose line monitor target is unmuted, as in
    // the line case above.
    EXPECT_EQ(SoundDialogTest::Switch("One Select Card", "Line In Mute"), 0);
}

TEST_F(AutoSetupTest, BoxesAlreadyInTheirTargetStateWriteNothing)
{
    Open(Classic);
    dialog->SetTxRX(1);
    dialog->DoAuto();
    // Cleared between the two runs, so only the second run's writes are inspected.
    backend.written.clear();
    dialog->DoAuto();
    // Only the faders (always written) and the recording source (set again
    // on every selection) are written a second time.
    std::vector<std::string> switches;
    // Keeps only the names containing neither "Volume" nor "Select", that is, the switch writes.
    for (const std::string& name : backend.written)
        if (name.find("Volume") == std::string::npos && name.find("Select") == std::string::npos)
            switches.push_back(name);
    // gtest evaluates the streamed message only when the check fails, so front() is reached only
    // when the vector is non-empty.
    EXPECT_TRUE(switches.empty()) << switches.front();
    // The second run writes each fader exactly once; Master Volume is counted as the sample.
    EXPECT_EQ(std::count(backend.written.begin(), backend.written.end(), "Master Volume"), 1);
}

} // namespace
} // namespace tonquill::test
