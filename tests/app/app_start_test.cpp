/*
 * Tests the program's start, which runs through the splash window's load with test services and a
 * scripted sound platform. A first start centres and shows the main window, a second instance is
 * told so and ends, closing the main window stores its position, and a click on the splash frame
 * closes it. Each test gets a new fixture. Before the windows are built, the fixture calls
 * ProvideBufMath on its temporary folder and stores an earlier run's mixer state.
 */
#include "app_services.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "test_app_services.h"
#include "test_sound_platform.h"
#include "version_info.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace tonquill {
namespace {

// A file that cannot be opened reads as empty, so the before-and-after comparison also holds when
// the settings file is never created.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A mixer state text as the last orderly close stores it.
constexpr char EarlierRunState[] = "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.0.453=0";

class AppStartTest : public ::testing::Test {
protected:
    AppStartTest()
    {
        test::ProvideBufMath(t.dir.path());
        t.settings.WriteSetting("Soundcard", "OutputMixer", EarlierRunState);
    }
    // SetBusyPointer(false) removes every override cursor, so a test that leaves the pointer busy
    // does not carry it into the next test.
    ~AppStartTest() override { SetBusyPointer(false); }

    // Declared first so that the services, state and settings exist before mainWindow and splash
    // are built from them; the reference members below point into it.
    test::TestAppServices t;

    test::TestSoundPlatform sound;
    ProgramState& state = t.state;
    SettingsStore& settings = t.settings;
    ScriptedMessageBoxes& boxes = t.boxes;
    RecordedProgramEnd& end = t.end;
    InterfaceWindows& windows = t.windows;
    FrmMain mainWindow{t.services, sound.Platform()};
    FrmSplash splash{t.services, mainWindow};
};

TEST_F(AppStartTest, FirstStartShowsTheMainWindowCentred)
{
    // The state starts at 0 and the services report 5, so the check below shows that the load
    // copied the version from the services.
    state.OsMajorVersion = 0;
    t.osMajorVersion = 5;
    splash.Form_Load();

    EXPECT_EQ(state.OsMajorVersion, 5);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_FALSE(end.Ended());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Tonquill [Preset 1]"));
    EXPECT_FALSE(splash.isVisible());                   // closed at the end of the main window's load
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // pointer back to default

    const ProgramVersion version = ThisProgramVersion();
    EXPECT_EQ(splash.lblVersion->text(), QStringLiteral("Version %1.%2.%3  %4")
                                             .arg(version.major)
                                             .arg(version.minor)
                                             .arg(version.revision)
                                             .arg(version.comments));
    EXPECT_EQ(splash.lblProductName->text(), QStringLiteral("Tonquill"));
    EXPECT_EQ(splash.lblCompanyProduct->text(), QStringLiteral("Kelvo Software"));
    EXPECT_EQ(splash.Label1->text(), QStringLiteral("Loading and Initializing Devices"));
    EXPECT_EQ(splash.lblVersion->font().family(), QStringLiteral("DejaVu Sans"));

    EXPECT_EQ(state.HelpFile, t.dir.filePath(QStringLiteral("tonquill.chm")));
    // The window in the middle of the 12000 x 9000 twip screen (15 twips a pixel).
    // (placed before it is shown, when it has no frame yet)
    const QSize frame = mainWindow.size();
    // Frame width times 7.5 is half the width in twips at 15 twips a pixel. A 400 pixel wide
    // window is 6000 twips, so Left = 6000 - 3000 = 3000.
    EXPECT_EQ(windows.FormPosition.Left, std::nearbyint(6000 - frame.width() * 7.5));
    EXPECT_EQ(windows.FormPosition.Top, std::nearbyint(4500 - frame.height() * 7.5));
    // Twips back to pixels: with Left at 3000, the window's x is 3000 / 15 = 200.
    EXPECT_EQ(mainWindow.pos(), QPoint(std::nearbyint(windows.FormPosition.Left / 15.0),
                                       std::nearbyint(windows.FormPosition.Top / 15.0)));
}

TEST_F(AppStartTest, SecondInstanceIsToldAndEndsWithNothingWritten)
{
    // The test holds the instance lock itself, so the splash's load finds a previous instance
    // running.
    InstanceLock running(t.lockPath);
    ASSERT_FALSE(running.PreviousInstanceRunning());
    boxes.Answer(MsgResult::Ok);
    const QByteArray before = FileBytes(t.settingsPath);

    splash.Form_Load();
    EXPECT_EQ(FileBytes(t.settingsPath), before);

    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, QStringLiteral("Only one instance of Tonquill may be launched"));
    EXPECT_EQ(boxes.Last().style, 16);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("Tonquill"));
    EXPECT_EQ(end.Calls(), 1);
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(state.HelpFile.isEmpty());
    EXPECT_FALSE(mainWindow.HasEngine());
}

TEST_F(AppStartTest, ClosingTheMainWindowStoresItsPosition)
{
    settings.WriteSetting("Windows", "frmMain Left", "300");
    settings.WriteSetting("Windows", "frmMain Top", "150");
    splash.Form_Load();
    // Stored twips become pixels: 300 / 15 = 20 and 150 / 15 = 10.
    EXPECT_EQ(mainWindow.pos(), QPoint(20, 10));

    mainWindow.move(40, 20);
    mainWindow.close();
    // The moved window's corner in twips: 40 * 15 = 600 and 20 * 15 = 300, stored as shortest
    // decimal text.
    EXPECT_EQ(settings.ReadSetting("Windows", "frmMain Left", -1), QStringLiteral("600"));
    EXPECT_EQ(settings.ReadSetting("Windows", "frmMain Top", -1), QStringLiteral("300"));
}

TEST_F(AppStartTest, ClickOnTheFrameClosesTheStartupWindow)
{
    splash.show();
    SetBusyPointer(true);
    // The event is a left button release on Frame1; it must both close the window and reset the
    // busy pointer set just before.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(splash.Frame1, &press);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace tonquill
