// Loading and selecting presets: the start-up's choice of the last preset,
// the option buttons, and stored values of every shape.
#include "controls_rig.h"

#include "app_title.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

namespace tonquill::test {
namespace {

// With nothing stored, the start-up loads the first preset's defaults, shows no box, and writes
// those defaults into its section.
TEST_F(ControlsTest, FirstStartSelectsTheFirstPresetWithItsDefaultsWrittenBack)
{
    // The start-up reads the stored last-preset name before it loads the preset.
    controls->ReadLastPresetName();
    controls->LoadStartupPreset();

    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(controls->optPreset[0]->isChecked());
    EXPECT_EQ(controls->PresetSection, QStringLiteral("Preset0"));
    EXPECT_EQ(controls->windowTitle(), QStringLiteral("Tonquill [Preset 1]"));
    // The attack combo and the processor agree: the ramp of 88 samples is the entry "Medium", and
    // the hang of 23 blocks below is "Long".
    EXPECT_EQ(dsp.AgcRampSamples, 88);
    EXPECT_EQ(controls->cmbAttackTime->currentText(), QStringLiteral("Medium"));
    EXPECT_EQ(dsp.AgcHangBlocks, 23);
    EXPECT_EQ(controls->cmbHangTime->currentText(), QStringLiteral("Long"));
    EXPECT_EQ(dsp.AgcOn, 1);
    EXPECT_TRUE(controls->chkAgcOn->isChecked());
    EXPECT_EQ(controls->sldManualGain->value(), 30);
    EXPECT_EQ(controls->lblGain->text(), QStringLiteral("30"));
    EXPECT_EQ(controls->GateLevel->value(), 5);
    // The gate label shows the value 5 with a leading space.
    EXPECT_EQ(controls->Label2->text(), QStringLiteral(" 5"));
    EXPECT_EQ(dsp.AgcMaxGain, 5000.0);
    // Every entry of the gain history starts at 50.0.
    for (double h : dsp.AgcGainHistory)
        EXPECT_EQ(h, 50.0);
    // A band slider at 0 gives the processor a band gain of 1.0.
    for (int i = 0; i < EqBandTotal; ++i) {
        EXPECT_EQ(controls->EQ_Control[i]->value(), 0);
        EXPECT_EQ(dsp.EqBandGain[i], 1.0);
    }
    EXPECT_EQ(dsp.BassGain, 1.0);
    EXPECT_EQ(dsp.TrebleGain, 1.0);
    // With every band at unity gain, the sampled point of the curve is flat at 1.0.
    EXPECT_EQ(dsp.EqBands, DefaultEqBandTable());
    EXPECT_EQ(dsp.EqCurve[100], 1.0);

    // The store then holds exactly these keys: the last-preset name under "Preset", and the loaded
    // defaults under "Preset0".
    std::map<QString, QString> expected = {
        {"Preset/PresetName", "Preset0"}, {"Preset0/Attacktime", "88"}, {"Preset0/HangTime", "23"}, {"Preset0/On", "1"},
        {"Preset0/GateLevel", "5"},       {"Preset0/Bass", "0"},        {"Preset0/Treble", "0"},
    };
    // One "eq N" key for each band, all at 0.
    for (int i = 0; i < EqBandTotal; ++i)
        expected[QStringLiteral("Preset0/eq %1").arg(i)] = QStringLiteral("0");
    EXPECT_EQ(StoreContents(), expected); // no "Manual Gain": only the user's move stores it
}

TEST_F(ControlsTest, StoredLastPresetThatIsNotOneOfTheSixFallsBackToTheFirst)
{
    // These cover a preset number past the buttons, a name with no number, a non-digit and an
    // empty name. Each one gets the same box.
    for (const char* stored : {"Preset9", "Preset", "PresetX", ""}) {
        settings.WriteSetting("Preset", "PresetName", QString::fromLatin1(stored));
        // The box list is cleared on each pass, so the count of 1 belongs to this stored name
        // alone.
        boxes.Clear();
        controls->ReadLastPresetName();
        controls->LoadStartupPreset();
        ASSERT_EQ(boxes.Count(), 1) << stored;
        EXPECT_EQ(boxes.Last().prompt, QStringLiteral("Corrupt Registry entry for last Preset used.\r"
                                                      "Resetting to Preset 1"));
        EXPECT_EQ(boxes.Last().style, 64);
        EXPECT_EQ(boxes.Last().title, QStringLiteral("Tonquill"));
        EXPECT_TRUE(controls->optPreset[0]->isChecked()) << stored;
        // The reset to the first preset is also written back as the last preset used.
        EXPECT_EQ(Stored("Preset", "PresetName"), QStringLiteral("Preset0"));
        EXPECT_EQ(controls->PresetSection, QStringLiteral("Preset0"));
    }
}

TEST_F(ControlsTest, StoredFourthPresetSelectsTheFourthButtonSilently)
{
    settings.WriteSetting("Preset", "PresetName", "Preset3");
    // A band value in the fourth section shows that the fourth button's load reads "Preset3".
    settings.WriteSetting("Preset3", "eq 2", "-80");
    controls->ReadLastPresetName();
    controls->LoadStartupPreset();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(controls->optPreset[3]->isChecked());
    // The title shows the index plus one: section "Preset3" is "Preset 4".
    EXPECT_EQ(controls->windowTitle(), QStringLiteral("Tonquill [Preset 4]"));
    EXPECT_EQ(controls->EQ_Control[2]->value(), -80);
}

TEST_F(ControlsTest, ClickingTheFourthButtonLoadsItsSection)
{
    // Preset3's values are written after the start-up, so only the click can load them.
    StartWithPreset(0);
    settings.WriteSetting("Preset3", "eq 6", "120");
    settings.WriteSetting("Preset3", "On", "0");
    settings.WriteSetting("Preset3", "Manual Gain", "64");
    controls->show();

    QTest::mouseClick(controls->optPreset[3], Qt::LeftButton);

    EXPECT_TRUE(controls->optPreset[3]->isChecked());
    EXPECT_FALSE(controls->optPreset[0]->isChecked());
    EXPECT_EQ(controls->windowTitle(), QString::fromLatin1(AppTitle) + QStringLiteral(" [Preset 4]"));
    EXPECT_EQ(Stored("Preset", "PresetName"), QStringLiteral("Preset3"));
    EXPECT_EQ(controls->PresetSection, QStringLiteral("Preset3"));
    EXPECT_EQ(controls->EQ_Control[6]->value(), 120);
    // The slider's 120 shows as "-12.0db". That is the value in tenths with its sign turned.
    EXPECT_EQ(controls->EQ_Setting[6]->text(), QStringLiteral("-12.0db"));
    // A stored "On" of 0 turns the AGC off. That disables the attack combo and enables the manual
    // gain slider.
    EXPECT_FALSE(controls->chkAgcOn->isChecked());
    EXPECT_EQ(dsp.AgcOn, 0);
    EXPECT_FALSE(controls->cmbAttackTime->isEnabled());
    EXPECT_TRUE(controls->sldManualGain->isEnabled());
    EXPECT_EQ(controls->ManualGain(), 64);
    EXPECT_EQ(controls->lblGain->text(), QStringLiteral("64"));
    // Preset 0 was not touched by the load of preset 3.
    EXPECT_EQ(Stored("Preset0", "eq 6"), QStringLiteral("0"));
    EXPECT_EQ(Stored("Preset0", "On"), QStringLiteral("1"));
}

// There is one case per band, ten in all. Each band reads the number at the start of its text,
// rounds halves to even (12.5 to 12, 13.5 to 14) and is bounded to ±200.
TEST_F(ControlsTest, BandValuesLoadFromTheirLeadingNumber)
{
    struct Case {
        const char* stored;
        int value;
    };
    const Case cases[] = {
        {"12.5", 12}, {"13.5", 14}, {"-37abc", -37}, {"abc", 0},     {"", 0},
        {" 40", 40},  {"999", 200}, {"-1e9", -200},  {"1e400", 200}, {"-0", 0},
    };
    for (int i = 0; i < EqBandTotal; ++i)
        settings.WriteSetting("Preset0", QStringLiteral("eq %1").arg(i), QString::fromLatin1(cases[i].stored));
    StartWithPreset();
    for (int i = 0; i < EqBandTotal; ++i) {
        EXPECT_EQ(controls->EQ_Control[i]->value(), cases[i].value) << cases[i].stored;
        // The bounded whole number replaces the stored text in the section.
        EXPECT_EQ(Stored("Preset0", QStringLiteral("eq %1").arg(i)), QString::number(cases[i].value));
    }
}

TEST_F(ControlsTest, AttackTimeOutsideTheListIsKeptOnFirstLoadOnly)
{
    // 100 is not one of the attack combo's values. 44 is "Fast", as the later check shows.
    settings.WriteSetting("Preset0", "Attacktime", "100");
    settings.WriteSetting("Preset1", "Attacktime", "44");
    StartWithPreset(0);
    // On the first load, a value outside the list leaves the combo with no entry (index -1). The
    // processor and the store keep 100.
    EXPECT_EQ(controls->cmbAttackTime->currentIndex(), -1);
    EXPECT_EQ(dsp.AgcRampSamples, 100);
    EXPECT_EQ(Stored("Preset0", "Attacktime"), QStringLiteral("100"));

    controls->SelectPreset(1);
    EXPECT_EQ(controls->cmbAttackTime->currentText(), QStringLiteral("Fast"));
    // On a later load, Preset0's 100 is still outside the list, so the combo keeps "Fast" from
    // Preset1. That entry's 44 then goes to the processor and replaces 100 in Preset0.
    controls->SelectPreset(0);
    EXPECT_EQ(controls->cmbAttackTime->currentText(), QStringLiteral("Fast"));
    EXPECT_EQ(dsp.AgcRampSamples, 44);
    EXPECT_EQ(Stored("Preset0", "Attacktime"), QStringLiteral("44"));
}

TEST_F(ControlsTest, MalformedPresetValuesLoadWithinTheControlsRanges)
{
    struct Case {
        const char* name;
        const char* stored;
    };
    // These are three sets of malformed texts for Preset0's keys.
    const std::vector<std::vector<Case>> presets = {
        {{"On", "2"},
         {"Manual Gain", "0"},
         {"GateLevel", "-5"},
         {"Bass", "999"},
         {"Treble", "-1e9"},
         {"Attacktime", "x"},
         {"HangTime", "99999999999"}},
        {{"On", "abc"},
         {"Manual Gain", "1000"},
         {"GateLevel", "1e10"},
         {"Bass", "12abc"},
         {"Treble", "nan"},
         {"Attacktime", "-5"},
         {"HangTime", "0"}},
        {{"On", ""},
         {"Manual Gain", "x"},
         {"GateLevel", "inf"},
         {"Bass", ""},
         {"Treble", "0x20"},
         {"Attacktime", "1,5"},
         {"HangTime", "-1"},
         {"eq 0", "\x01\x02"}},
    };
    // Each set is written over the same section, then loaded. The checks after the loop therefore
    // see the third set.
    for (const auto& preset : presets) {
        for (const Case& c : preset)
            settings.WriteSetting("Preset0", QString::fromLatin1(c.name), QString::fromLatin1(c.stored));
        controls->SelectPreset(0);
        // Any stored "On", "2" included, loads as 0 or 1, and the check box matches it.
        EXPECT_TRUE(dsp.AgcOn == 0 || dsp.AgcOn == 1);
        EXPECT_EQ(controls->chkAgcOn->isChecked(), dsp.AgcOn == 1);
        for (QSlider* s :
             std::initializer_list<QSlider*>{controls->sldManualGain, controls->GateLevel, controls->sldBass,
                                             controls->sldTreble, controls->EQ_Control[0]}) {
            EXPECT_GE(s->value(), s->minimum());
            EXPECT_LE(s->value(), s->maximum());
        }
        // The gain label follows the slider's bounded value, not the stored text.
        EXPECT_EQ(controls->lblGain->text(), QString::number(controls->sldManualGain->value()));
        EXPECT_TRUE(std::isfinite(dsp.BassGain) && dsp.BassGain > 0);
        EXPECT_TRUE(std::isfinite(dsp.TrebleGain) && dsp.TrebleGain > 0);
    }
    // Non-numbers load the defaults; numbers are bounded by the sliders.
    EXPECT_EQ(dsp.AgcOn, 1);
    // The third set's non-numbers ("" for On, "x" for Manual Gain, "1,5" for Attacktime) load the
    // defaults 1, 30 and 88.
    EXPECT_EQ(controls->sldManualGain->value(), 30);
    EXPECT_EQ(dsp.AgcRampSamples, 88);
    // A hang window outside the list keeps the list's entry, whose value it takes.
    EXPECT_EQ(dsp.AgcHangBlocks, 23);
    EXPECT_EQ(Stored("Preset0", "HangTime"), QStringLiteral("23"));
    EXPECT_EQ(controls->cmbHangTime->currentText(), QStringLiteral("Long"));
}

TEST_F(ControlsTest, LoadedOutOfRangeValuesAreBoundedBySliders)
{
    // Each of these is out of range. The sliders bound them, and the bounded values go back to the
    // store.
    settings.WriteSetting("Preset0", "On", "2");
    settings.WriteSetting("Preset0", "Manual Gain", "0");
    settings.WriteSetting("Preset0", "GateLevel", "500");
    settings.WriteSetting("Preset0", "Bass", "999");
    StartWithPreset();
    EXPECT_EQ(dsp.AgcOn, 1);
    // A stored manual gain of 0 becomes the slider's minimum of 1, and the label shows "1".
    EXPECT_EQ(controls->sldManualGain->value(), 1);
    EXPECT_EQ(controls->lblGain->text(), QStringLiteral("1"));
    // A gate of 500 stops at 100, and bass 999 stops at 160.
    EXPECT_EQ(controls->GateLevel->value(), 100);
    EXPECT_EQ(Stored("Preset0", "GateLevel"), QStringLiteral("100"));
    EXPECT_EQ(controls->sldBass->value(), 160);
    EXPECT_EQ(Stored("Preset0", "Bass"), QStringLiteral("160"));
}

} // namespace
} // namespace tonquill::test
