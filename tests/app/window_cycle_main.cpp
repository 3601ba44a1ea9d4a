// One program run under a real display and window manager, over the virtual
// sound card: the start-up window, then the main window's load and show,
// then its close, which stores its position. With "about", the About window
// is opened (placed from the store) and closed in place of the main window;
// with "sound", the legacy path's Sound Card Controls, opened from the menu;
// with "autosetup", the Audio Level Setup that its "Auto Set" opens modally.
// Prints the shown window's frame (corner and size) and client corner in
// pixels, as the display server has them.
//
//   window_cycle <settings file> [main|about|sound|autosetup]
#include "frm_about.h"
#include "frm_main.h"
#include "frm_sound.h"
#include "frm_splash.h"
#include "main_menu.h"
#include "test_app_services.h"
#include "test_sound_platform.h"
#include "window_placement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tonquill::test {
namespace {

// Until the window manager has framed the shown window and the window rests
// where its placement put it (bounded).
void AwaitFrame(QWidget& window)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000 &&
           (!window.isVisible() || window.frameGeometry() == window.geometry() || FramePlacementPending(&window)))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void Print(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    std::printf("frame %d %d %d %d client %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(), client.x(),
                client.y());
    std::fflush(stdout);
}

// Waits for a shown window's frame, prints it and closes the window; false
// when the window manager never framed it.
bool PrintAndClose(QWidget& window)
{
    AwaitFrame(window);
    Print(window);
    const bool framed = window.frameGeometry() != window.geometry();
    window.close();
    return framed;
}

int Run(const QString& settingsFile, const QString& window)
{
    const bool about = window == QLatin1String("about");
    const bool legacy = window == QLatin1String("sound") || window == QLatin1String("autosetup");
    ProgramState state;
    SettingsStore settings(settingsFile);
    // An earlier orderly close stored the mixer: no first-run question.
    settings.WriteSetting("Soundcard", "OutputMixer", "tonquill-mixer-1 1024.0.0.133=40000,40000 1024.0.0.453=0");
    RecordingShell shell;
    ScriptedMessageBoxes boxes;
    RecordedProgramEnd end;
    QtFontSystem fonts;
    InterfaceWindows windows(settings, fonts);
    InstanceLock lock(settings.InstanceLockPath());
    QTemporaryDir folder;
    ProvideBufMath(folder.path());
    // The legacy dialogs belong to the path before the sound server's.
    AppServices services{
        state, settings, boxes, end, shell, windows, lock, [legacy] { return legacy ? 5 : 6; }, folder.path()};

    TestSoundPlatform sound;
    FrmMain main(services, sound.Platform());
    FrmSplash splash(services, main);
    splash.Form_Load();
    if (end.Ended() || !main.isVisible())
        return 4;

    if (legacy) {
        main.Menu().mnusoundcard1_Click();
        QWidget* sound = main.Menu().SoundDialog();
        if (sound == nullptr)
            return 5;
        bool framed = false;
        if (window == QLatin1String("autosetup")) {
            AwaitFrame(*sound);
            // "Auto Set" opens the set-up modally: it is looked at from
            // inside its own event loop.
            QTimer::singleShot(0, &main, [&framed] {
                QWidget* setup = QApplication::activeModalWidget();
                if (setup != nullptr && setup->objectName() == QLatin1String("frmAutoSetup"))
                    framed = PrintAndClose(*setup);
                else if (setup != nullptr)
                    setup->close();
            });
            static_cast<FrmSound*>(sound)->cmdAuto->click();
            sound->close();
        } else {
            framed = PrintAndClose(*sound);
        }
        main.close();
        return framed ? 0 : 3; // 3: never framed
    }

    QWidget* shown = &main;
    std::unique_ptr<FrmAbout> aboutWindow;
    if (about) {
        aboutWindow = std::make_unique<FrmAbout>(services, &main);
        aboutWindow->show();
        shown = aboutWindow.get();
    }
    AwaitFrame(*shown);
    Print(*shown);
    const bool framed = shown->frameGeometry() != shown->geometry();
    if (about)
        aboutWindow->accept();
    main.close();
    return framed ? 0 : 3; // 3: never framed
}

} // namespace
} // namespace tonquill::test

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QString window = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("main");
    return tonquill::test::Run(QString::fromLocal8Bit(argv[1]), window);
}
