// The main window's controls over a fresh processing state, a temporary
// settings store and scripted message boxes.
#ifndef TONQUILL_TESTS_MAINWINDOW_CONTROLS_RIG_H
#define TONQUILL_TESTS_MAINWINDOW_CONTROLS_RIG_H

#include "block_processor.h"
#include "bufmath_calls.h"
#include "main_controls.h"
#include "msgbox.h"
#include "program_state.h"
#include "settings_store.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tonquill::test {

class ControlsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString iniPath = dir.filePath(QStringLiteral("Tonquill.ini"));
    SettingsStore settings{iniPath};
    ProgramState program;
    BufMathCalls bufmath;
    ProcessingState dsp{program, bufmath};
    ScriptedMessageBoxes boxes;
    std::unique_ptr<MainControls> controls;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dsp.BinWidthHz = program.SampleRateHz / 4096.0;
        controls = std::make_unique<MainControls>(dsp, program, settings, boxes);
        controls->ReloadDefaults();
    }

    // Every value of the store, "section/name" to text, as written.
    std::map<QString, QString> StoreContents() const
    {
        QSettings raw(iniPath, QSettings::IniFormat);
        std::map<QString, QString> all;
        for (const QString& key : raw.allKeys())
            all[key] = raw.value(key).toString();
        return all;
    }

    QString Stored(const QString& section, const QString& name) const
    {
        return settings.ReadSetting(section, name, QStringLiteral("<none>"));
    }

    // Loads the first preset as the start-up does on an empty store.
    void StartWithPreset(int n = 0)
    {
        settings.WriteSetting(QStringLiteral("Preset"), QStringLiteral("PresetName"),
                              QStringLiteral("Preset%1").arg(n));
        controls->ReadLastPresetName();
        controls->LoadStartupPreset();
    }
};

} // namespace tonquill::test

#endif
