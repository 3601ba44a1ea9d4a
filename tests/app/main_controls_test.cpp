// The equalizer, tone, gain, gate and AGC controls: what each handler shows,
// stores and hands to the processing state, driven through the real widgets.
#include "controls_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <QApplication>
#include <QWheelEvent>

#include <cmath>

namespace tonquill::test {
namespace {

// Drives the main controls panel through its real sliders, check boxes, lists and reset button,
// and checks what each handler does in three places: the label and tooltip text, the raw value
// written to the current preset section of the settings store, and the value handed to the
// processing state in dsp. Each test seeds the store where it needs to, then calls StartWithPreset
// so the handlers know which section to write. Values set by the program, and a check box set to
// its own state, must run no handler, and only user moves store anything. The last test pins the
// widgets' design values as built, before any preset is loaded.
TEST_F(ControlsTest, BandSliderShowsStoresAndAppliesItsGain)
{
    // With no argument the handlers store into the Preset0 section, which every Stored check below
    // reads.
    StartWithPreset();
    struct Case {
        int value;
        const char* label;
        double gain;
    };
    // A band value is tenths of a dB with the sign inverted: -200 shows 20.0db and gains
    // 10^(20/20) = 10, while 37 shows -3.7db and gains 10^(-3.7/20).
    const Case cases[] = {
        {-200, "20.0db", 10.0},
        {200, "-20.0db", 0.1},
        {-5, "0.5db", std::pow(10.0, 0.5 / 20.0)},
        {0, "0.0db", 1.0},
        {37, "-3.7db", std::pow(10.0, -3.7 / 20.0)},
    };
    for (const Case& c : cases) {
        // setValue alone is a program change and runs no handling, so the apply handler is called
        // directly.
        controls->EQ_Control[4]->setValue(c.value);
        controls->EQ_Control_Apply(4);
        EXPECT_EQ(controls->EQ_Setting[4]->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(controls->EQ_Control[4]->toolTip(), QString::fromLatin1(c.label));
        // The gain comes from pow, so it is compared within a tolerance and the failing slider
        // value is printed.
        EXPECT_NEAR(dsp.EqBandGain[4], c.gain, 1e-12) << c.value;
        // The store keeps the raw slider value, not the dB text.
        EXPECT_EQ(Stored("Preset0", "eq 4"), QString::number(c.value));
    }
}

TEST_F(ControlsTest, BassAndTrebleKeepTheSignOfTheirValue)
{
    StartWithPreset();
    // Unlike the bands, bass keeps its sign: 160 shows 16.0db and gains 10^(16/20) = 10^0.8.
    controls->sldBass->setValue(160);
    controls->sldBass_Apply();
    EXPECT_EQ(controls->lblBass->text(), QStringLiteral("16.0db"));
    EXPECT_EQ(controls->sldBass->toolTip(), QStringLiteral("16.0db"));
    EXPECT_DOUBLE_EQ(dsp.BassGain, std::pow(10.0, 0.8));
    EXPECT_EQ(Stored("Preset0", "Bass"), QStringLiteral("160"));

    // A value of -1 still shows its minus sign as -0.1db.
    controls->sldTreble->setValue(-1);
    controls->sldTreble_Apply();
    EXPECT_EQ(controls->lblTreble->text(), QStringLiteral("-0.1db"));
    EXPECT_DOUBLE_EQ(dsp.TrebleGain, std::pow(10.0, -0.1 / 20.0));
    EXPECT_EQ(Stored("Preset0", "Treble"), QStringLiteral("-1"));
}

TEST_F(ControlsTest, PageUpOnABandSliderMovesItUpAndStoresIt)
{
    StartWithPreset();
    QTest::keyClick(controls->EQ_Control[3], Qt::Key_PageUp);
    // -200 sits at the top: one page up is 0.5 dB more.
    EXPECT_EQ(controls->EQ_Control[3]->value(), -5);
    EXPECT_EQ(Stored("Preset0", "eq 3"), QStringLiteral("-5"));
    EXPECT_EQ(controls->EQ_Setting[3]->text(), QStringLiteral("0.5db"));

    // The slider is inverted, so Down raises the value by one step: -5 becomes -4.
    QTest::keyClick(controls->EQ_Control[3], Qt::Key_Down);
    EXPECT_EQ(Stored("Preset0", "eq 3"), QStringLiteral("-4"));
    // End goes to the maximum of 200, which shows as -20.0db.
    QTest::keyClick(controls->EQ_Control[3], Qt::Key_End);
    EXPECT_EQ(Stored("Preset0", "eq 3"), QStringLiteral("200"));
    EXPECT_EQ(controls->EQ_Setting[3]->text(), QStringLiteral("-20.0db"));
}

TEST_F(ControlsTest, ZeroKeyPutsOneBandBackToZeroDb)
{
    // Each band gets its own nonzero value (band 7 gets 80), so a reset of the wrong band would
    // show.
    for (int i = 0; i < EqBandTotal; ++i)
        settings.WriteSetting("Preset0", QStringLiteral("eq %1").arg(i), QString::number(10 * (i + 1)));
    StartWithPreset();
    // The zero key acts only on the slider that has focus.
    QTest::keyClick(controls->EQ_Control[7], Qt::Key_0);

    EXPECT_EQ(controls->EQ_Control[7]->value(), 0);
    EXPECT_EQ(Stored("Preset0", "eq 7"), QStringLiteral("0"));
    EXPECT_EQ(controls->EQ_Setting[7]->text(), QStringLiteral("0.0db"));
    // 10^0 is exactly 1, so exact equality holds.
    EXPECT_EQ(dsp.EqBandGain[7], 1.0);
    for (int i = 0; i < EqBandTotal; ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(controls->EQ_Control[i]->value(), 10 * (i + 1)) << i;
        EXPECT_EQ(Stored("Preset0", QStringLiteral("eq %1").arg(i)), QString::number(10 * (i + 1)));
    }

    // Other keys do nothing here; the zero key works on bass and treble too.
    QTest::keyClick(controls->EQ_Control[2], Qt::Key_5);
    // A digit other than zero leaves band 2 at its seeded 30.
    EXPECT_EQ(controls->EQ_Control[2]->value(), 30);
    // A program change, so nothing is stored until the zero key moves the slider.
    controls->sldBass->setValue(40);
    QTest::keyClick(controls->sldBass, Qt::Key_0);
    EXPECT_EQ(controls->sldBass->value(), 0);
    EXPECT_EQ(Stored("Preset0", "Bass"), QStringLiteral("0"));
}

TEST_F(ControlsTest, MouseOnTheGrooveMovesTheSliderAndStoresIt)
{
    StartWithPreset();
    // Shown and sized, the slider has real geometry for the mouse positions below.
    controls->resize(900, 600);
    controls->show();
    QSlider* band = controls->EQ_Control[0];
    // A click near the bottom end pages the thumb down, towards +200.
    QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(band->width() / 2, band->height() - 3));
    // A page down from 0 by the page step of 5 gives 5.
    EXPECT_EQ(band->value(), 5);
    EXPECT_EQ(Stored("Preset0", "eq 0"), QStringLiteral("5"));

    // Dragging the thumb stores each position it reports.
    QSlider* dragged = controls->EQ_Control[2];
    const QPoint thumb(dragged->width() / 2, dragged->height() / 2);
    // The press lands on the thumb at 0 and the drag goes 20 pixels up; the slider is inverted, so
    // the value drops below 0.
    QTest::mousePress(dragged, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(dragged, thumb - QPoint(0, 20));
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, thumb - QPoint(0, 20));
    EXPECT_LT(dragged->value(), 0);
    EXPECT_EQ(Stored("Preset0", "eq 2"), QString::number(dragged->value()));
    // The label shows the negated value in tenths followed by db.
    EXPECT_EQ(controls->EQ_Setting[2]->text(), TenthsText(-dragged->value()) + QStringLiteral("db"));

    // The wheel moves a slider as well.
    QSlider* gate = controls->GateLevel;
    const QPointF at(gate->width() / 2.0, gate->height() / 2.0);
    // One wheel notch of 120 must move the gate above the 5 it loaded with.
    QWheelEvent wheel(at, gate->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(gate, &wheel);
    EXPECT_GT(gate->value(), 5);
    EXPECT_EQ(Stored("Preset0", "GateLevel"), QString::number(gate->value()));
    // The gate label keeps its leading blank.
    EXPECT_EQ(controls->Label2->text(), QLatin1Char(' ') + QString::number(gate->value()));
}

TEST_F(ControlsTest, ValuesSetByTheProgramRunNoSliderHandling)
{
    StartWithPreset();
    // Manual gain is enabled as in the manual layout, so its check runs in the state where a user
    // could move it.
    controls->sldManualGain->setEnabled(true);
    // A copy of the whole store to compare against after the program changes.
    const auto before = StoreContents();
    const QString gateLabel = controls->Label2->text();
    std::vector<QSlider*> sliders(controls->EQ_Control.begin(), controls->EQ_Control.end());
    sliders.insert(sliders.end(),
                   {controls->sldBass, controls->sldTreble, controls->sldManualGain, controls->GateLevel});
    for (QSlider* slider : sliders) {
        // Maximum and then minimum + 1 change every slider at least once, whatever value it
        // started from.
        slider->setValue(slider->maximum());
        slider->setValue(slider->minimum() + 1);
    }
    EXPECT_EQ(StoreContents(), before);
    EXPECT_EQ(controls->Label2->text(), gateLabel);
    // Band 0 still shows the text the preset load gave it.
    EXPECT_EQ(controls->EQ_Setting[0]->text(), QStringLiteral("0.0db"));

    // An action that could not move a slider does not turn a later program
    // change into a user move.
    QSlider* band = controls->EQ_Control[1];
    // At the minimum, PageUp cannot move the band any further. The two program changes after it
    // must still store nothing.
    band->setValue(band->minimum());
    QTest::keyClick(band, Qt::Key_PageUp);
    band->setValue(0);
    band->setValue(band->minimum());
    EXPECT_EQ(StoreContents(), before);
}

TEST_F(ControlsTest, CheckBoxSetToItsOwnStateRunsNothing)
{
    StartWithPreset();
    ASSERT_TRUE(controls->chkAgcOn->isChecked());
    // The marker would be overwritten by any handler that ran.
    settings.WriteSetting("Preset0", "On", "marker");
    // Setting the same state does not toggle, so nothing runs.
    controls->chkAgcOn->setChecked(true);
    EXPECT_EQ(Stored("Preset0", "On"), QStringLiteral("marker"));

    // A real change stores 0 and turns AGC off in dsp.
    controls->chkAgcOn->setChecked(false);
    EXPECT_EQ(Stored("Preset0", "On"), QStringLiteral("0"));
    EXPECT_EQ(dsp.AgcOn, 0);
}

TEST_F(ControlsTest, ResetFlattensEveryBandAndStoresIt)
{
    // Preset2 gets values from -20 to -20 - (EqBandTotal - 1), so band 5 loads as -25.
    for (int i = 0; i < EqBandTotal; ++i)
        settings.WriteSetting("Preset2", QStringLiteral("eq %1").arg(i), QString::number(-20 - i));
    settings.WriteSetting("Preset2", "Bass", "50");
    settings.WriteSetting("Preset2", "Treble", "-70");
    StartWithPreset(2);
    ASSERT_EQ(controls->EQ_Control[5]->value(), -25);

    QTest::mouseClick(controls->cmdRest, Qt::LeftButton);

    // After the reset, band 0 reads 0.0db, as after a slider move, and the other bands read 0.0 db
    // with a blank. The checks pin both texts.
    EXPECT_EQ(controls->EQ_Setting[0]->text(), QStringLiteral("0.0db"));
    EXPECT_EQ(controls->EQ_Control[0]->toolTip(), QStringLiteral("0.0db"));
    for (int i = 1; i < EqBandTotal; ++i) {
        EXPECT_EQ(controls->EQ_Setting[i]->text(), QStringLiteral("0.0 db")) << i;
        EXPECT_EQ(controls->EQ_Control[i]->toolTip(), QStringLiteral("0.0 db")) << i;
    }
    for (int i = 0; i < EqBandTotal; ++i) {
        EXPECT_EQ(controls->EQ_Control[i]->value(), 0);
        EXPECT_EQ(dsp.EqBandGain[i], 1.0);
        EXPECT_EQ(Stored("Preset2", QStringLiteral("eq %1").arg(i)), QStringLiteral("0")) << i;
    }
    EXPECT_EQ(controls->lblBass->text(), QStringLiteral("0.0db"));
    EXPECT_EQ(controls->lblTreble->text(), QStringLiteral("0.0db"));
    EXPECT_EQ(Stored("Preset2", "Bass"), QStringLiteral("0"));
    EXPECT_EQ(Stored("Preset2", "Treble"), QStringLiteral("0"));
    EXPECT_EQ(dsp.BassGain, 1.0);
    EXPECT_EQ(dsp.TrebleGain, 1.0);
    // Every point of the curve must be flat, not just the band centres.
    for (int k = 0; k < ProcessingState::TransformPoints; ++k)
        ASSERT_EQ(dsp.EqCurve[k], 1.0) << k;

    // The preset now holds what the user sees: loading it again stays flat.
    controls->GetRegistry();
    for (int i = 0; i < EqBandTotal; ++i)
        EXPECT_EQ(controls->EQ_Control[i]->value(), 0) << i;
}

TEST_F(ControlsTest, AgcOffSwitchesToTheManualLayoutAndOpensTheGate)
{
    StartWithPreset();
    // Shown, so the mouse click reaches the check box.
    controls->show();
    // Closed beforehand, to see that turning AGC off opens the gate.
    program.GateClosed = true;
    ASSERT_TRUE(controls->cmbAttackTime->isEnabled());
    ASSERT_FALSE(controls->sldManualGain->isEnabled());

    // x = 8 lands on the box itself.
    QTest::mouseClick(controls->chkAgcOn, Qt::LeftButton, {}, QPoint(8, controls->chkAgcOn->height() / 2));

    EXPECT_FALSE(controls->chkAgcOn->isChecked());
    EXPECT_EQ(dsp.AgcOn, 0);
    EXPECT_EQ(Stored("Preset0", "On"), QStringLiteral("0"));
    EXPECT_FALSE(program.GateClosed);
    // The AGC-only widgets go disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{controls->cmbAttackTime, controls->cmbHangTime, controls->Label1,
                                                      controls->Label3})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The manual gain, gate and AGC frame widgets stay usable.
    for (QWidget* w : std::initializer_list<QWidget*>{controls->sldManualGain, controls->lblGain, controls->Frame4,
                                                      controls->GateLevel, controls->Frame3, controls->Label2,
                                                      controls->chkAgcOn, controls->Frame5})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(controls->GateEnabled());

    // The manual gain is now the user's: a move shows and stores it.
    QTest::keyClick(controls->sldManualGain, Qt::Key_Right);
    EXPECT_EQ(controls->lblGain->text(), QStringLiteral("31"));
    EXPECT_EQ(Stored("Preset0", "Manual Gain"), QStringLiteral("31"));
    EXPECT_EQ(controls->ManualGain(), 31);

    // And back: the AGC layout, the gate still enabled, GateClosed untouched.
    program.GateClosed = true;
    QTest::mouseClick(controls->chkAgcOn, Qt::LeftButton, {}, QPoint(8, controls->chkAgcOn->height() / 2));
    EXPECT_EQ(dsp.AgcOn, 1);
    EXPECT_TRUE(program.GateClosed);
    EXPECT_TRUE(controls->cmbHangTime->isEnabled());
    EXPECT_FALSE(controls->Frame4->isEnabled());
    EXPECT_TRUE(controls->GateEnabled());
}

TEST_F(ControlsTest, GateSliderShowsItsValueWithALeadingBlank)
{
    StartWithPreset();
    // The preset load shows 5 with its leading blank.
    EXPECT_EQ(controls->Label2->text(), QStringLiteral(" 5"));
    // The program sets 36 without storing it. The key step by the user then stores 37.
    controls->GateLevel->setValue(36);
    QTest::keyClick(controls->GateLevel, Qt::Key_Right);
    EXPECT_EQ(controls->Label2->text(), QStringLiteral(" 37"));
    EXPECT_EQ(Stored("Preset0", "GateLevel"), QStringLiteral("37"));
    EXPECT_EQ(controls->GateValue(), 37);
}

TEST_F(ControlsTest, ListsSetTheAgcTimesFromTheUsersChoice)
{
    StartWithPreset();
    // The preset load selects index 1.
    ASSERT_EQ(controls->cmbAttackTime->currentIndex(), 1);
    // Down moves to index 2, Fast, which sets the ramp to 44 samples and stores it.
    QTest::keyClick(controls->cmbAttackTime, Qt::Key_Down);
    EXPECT_EQ(controls->cmbAttackTime->currentText(), QStringLiteral("Fast"));
    EXPECT_EQ(dsp.AgcRampSamples, 44);
    EXPECT_EQ(Stored("Preset0", "Attacktime"), QStringLiteral("44"));

    // Home picks the first hang item (2 blocks) and End picks Long (23 blocks).
    QTest::keyClick(controls->cmbHangTime, Qt::Key_Home);
    EXPECT_EQ(dsp.AgcHangBlocks, 2);
    EXPECT_EQ(Stored("Preset0", "HangTime"), QStringLiteral("2"));
    QTest::keyClick(controls->cmbHangTime, Qt::Key_End);
    EXPECT_EQ(controls->cmbHangTime->currentText(), QStringLiteral("Long"));
    EXPECT_EQ(dsp.AgcHangBlocks, 23);
    EXPECT_EQ(Stored("Preset0", "HangTime"), QStringLiteral("23"));

    // A list changed by the program runs nothing.
    controls->cmbAttackTime->setCurrentIndex(0);
    EXPECT_EQ(dsp.AgcRampSamples, 44);
}

TEST_F(ControlsTest, MovingABandChangesTheCurveInTheCurrentPresetOnly)
{
    // Preset1 is seeded so the test can show that it stays untouched.
    settings.WriteSetting("Preset1", "eq 4", "-33");
    StartWithPreset(0);
    // A copy of the curve before the move.
    const auto flat = dsp.EqCurve;
    const auto otherBefore = Stored("Preset1", "eq 4");

    QTest::keyClick(controls->EQ_Control[4], Qt::Key_PageUp); // +0.5 dB at 800 Hz
    // The centre bin is 800 Hz divided by the bin width, rounded to the nearest bin.
    const int centre = static_cast<int>(std::nearbyint(800 / dsp.BinWidthHz));
    EXPECT_GT(dsp.EqCurve[centre], flat[centre]);
    // The curve is mirrored around TransformPoints, so bin TransformPoints - centre matches bin
    // centre.
    EXPECT_EQ(dsp.EqCurve[ProcessingState::TransformPoints - centre], dsp.EqCurve[centre]);
    // Bin 10 lies far from 800 Hz and keeps its flat value.
    EXPECT_EQ(dsp.EqCurve[10], flat[10]);
    EXPECT_EQ(Stored("Preset0", "eq 4"), QStringLiteral("-5"));
    EXPECT_EQ(Stored("Preset1", "eq 4"), otherBefore);
    // Sections from 2 up never received the key.
    for (int n = 2; n < PresetCount; ++n)
        EXPECT_EQ(Stored(PresetSectionName(n), "eq 4"), QStringLiteral("<none>"));
}

TEST_F(ControlsTest, DesignValuesOfTheControls)
{
    // No preset is loaded here, so these are the values as built.
    const auto& c = *controls;
    EXPECT_EQ(c.Frame1->title(), QStringLiteral("EQ Controls"));
    EXPECT_EQ(c.Frame2->title(), QStringLiteral("Levels / Gain"));
    EXPECT_EQ(c.Frame3->title(), QStringLiteral("Gate"));
    EXPECT_EQ(c.Frame4->title(), QStringLiteral("Manual Gain"));
    EXPECT_EQ(c.Frame5->title(), QStringLiteral("AGC"));
    EXPECT_EQ(c.Frame6->title(), QStringLiteral("Presets"));
    EXPECT_EQ(c.CenterFreq[0]->text(), QStringLiteral("50 Hz"));
    EXPECT_EQ(c.CenterFreq[5]->text(), QStringLiteral("1.2 Khz"));
    EXPECT_EQ(c.CenterFreq[9]->text(), QStringLiteral("3.2 Khz"));
    // Before any handler runs, the text has no db suffix.
    EXPECT_EQ(c.EQ_Setting[3]->text(), QStringLiteral("0.0"));
    for (QSlider* band : c.EQ_Control) {
        EXPECT_EQ(band->orientation(), Qt::Vertical);
        EXPECT_EQ(band->minimum(), -200);
        EXPECT_EQ(band->maximum(), 200);
        EXPECT_EQ(band->singleStep(), 1);
        EXPECT_EQ(band->pageStep(), 5);
        EXPECT_EQ(band->tickInterval(), 25);
        EXPECT_TRUE(band->invertedAppearance()); // -200 at the top
    }
    EXPECT_EQ(c.sldBass->minimum(), -160);
    EXPECT_EQ(c.sldTreble->maximum(), 160);
    EXPECT_EQ(c.sldBass->tickInterval(), 20);
    EXPECT_EQ(c.sldManualGain->minimum(), 1);
    EXPECT_EQ(c.sldManualGain->maximum(), 100);
    EXPECT_EQ(c.sldManualGain->pageStep(), 5);
    EXPECT_EQ(c.sldManualGain->value(), 1);
    EXPECT_EQ(c.GateLevel->pageStep(), 3);
    EXPECT_EQ(c.GateLevel->toolTip(), QStringLiteral(" Gate Level"));
    EXPECT_EQ(c.Label2->text(), QStringLiteral("Gate Level"));
    EXPECT_EQ(c.cmbAttackTime->count(), 3);
    // No attack item is chosen until a preset load.
    EXPECT_EQ(c.cmbAttackTime->currentIndex(), -1);
    EXPECT_EQ(c.cmbHangTime->itemText(2), QStringLiteral("Long"));
    EXPECT_EQ(c.cmdRest->text(), QStringLiteral("Set Flat"));
    EXPECT_EQ(c.cmdRest->toolTip(), QStringLiteral(" Set Eq sliders to zero "));
    EXPECT_EQ(c.lblSoundCard->text(), QStringLiteral("Label6"));
}

} // namespace
} // namespace tonquill::test
