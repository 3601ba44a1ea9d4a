// Everything a window or engine test hands the code under test in place of
// the application's own: a settings store in a temporary folder, scripted
// message boxes, a recording shell, a recorded program end, a fixed menu font,
// an 800 x 600 pixel screen (15 twips a pixel) and an instance lock of its own
// beside the settings file.
//
//   TestAppServices t;             // t.services is the AppServices to hand on
//   t.boxes.Answer(MsgResult::Yes);
//   ... EXPECT_TRUE(t.end.Ended()); t.settings.ReadSetting(...)
#ifndef TONQUILL_TESTS_TEST_APP_SERVICES_H
#define TONQUILL_TESTS_TEST_APP_SERVICES_H

#include "app_services.h"
#include "recording_shell.h"

#include <QTemporaryDir>

namespace tonquill::test {

// A menu font that every control can take, 600 twips wide for "Dwn Exp".
class FixedFonts : public FontSystem {
public:
    bool MenuFontFamily(QString& family) override
    {
        family = menuFont;
        return true;
    }
    int TextWidthTwips(const QString&, int, const QString&) override { return 600; }
    QString ResolvedFamily(const QString& family) override { return family; }

    QString menuFont = QStringLiteral("DejaVu Sans");
};

struct TestAppServices {
    TestAppServices()
    {
        windows.screen = [] { return ScreenTwips{12000, 9000, 15, 15}; };
        ShowSettingsWriteFailures(settings, boxes);
    }

    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("Tonquill.ini"));
    ProgramState state;
    SettingsStore settings{settingsPath};
    QString lockPath = settings.InstanceLockPath();
    ScriptedMessageBoxes boxes;
    RecordedProgramEnd end;
    RecordingShell shell;
    FixedFonts fonts;
    InterfaceWindows windows{settings, fonts};
    InstanceLock instanceLock{lockPath};
    int osMajorVersion = 6; // what the start-up asks for
    AppServices services{
        state, settings, boxes, end, shell, windows, instanceLock, [this] { return osMajorVersion; }, dir.path()};
};

} // namespace tonquill::test

#endif
