// Tonquill: the program's start.
#include "app_services.h"
#include "app_title.h"
#include "desktop_shell.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "orderly_end.h"
#include "os_version.h"
#include "version_info.h"

#include <QApplication>

int main(int argc, char** argv)
{
    using namespace tonquill;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppTitle));
    QApplication::setApplicationVersion(VersionNumberText(ThisProgramVersion()));

    // The services are declared before the windows that use them, so they are destroyed after
    // those windows when main returns.
    ProgramState state;
    SettingsStore settings;
    DesktopShell shell;
    QtMessageBoxes boxes(shell);
    ShowSettingsWriteFailures(settings, boxes);
    ImmediateProgramEnd end;
    QtFontSystem fonts;
    InterfaceWindows windows(settings, fonts);
    InstanceLock instanceLock(InstanceLockPaths(settings));
    AppServices services{state,
                         settings,
                         boxes,
                         end,
                         shell,
                         windows,
                         instanceLock,
                         [] { return DetectOsMajorVersion(); },
                         ProgramFolderPath()};

    // The main window is built first because the splash takes a reference to it and installs its
    // close callback in it.
    FrmMain mainWindow(services);
    FrmSplash splash(services, mainWindow);
    OrderlyEnd orderlyEnd([&mainWindow] { mainWindow.RequestClose(); });
    // The whole start-up runs here, before the event loop; exec then runs until the application
    // quits.
    splash.Form_Load();
    return application.exec();
}
