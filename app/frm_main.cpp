#include "frm_main.h"

#include "app_services.h"
#include "app_title.h"

#include <QCloseEvent>

namespace tonquill {

FrmMain::FrmMain(AppServices& services) : services_(services)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    setCentralWidget(new QWidget(this));
    resize(640, 420);
}

bool FrmMain::Form_Load()
{
    InterfaceWindows& windows = services_.windows;
    windows.PlaceWindow(this);

    if (services_.instanceLock.PreviousInstanceRunning()) {
        services_.boxes.MsgBox(QString::fromLatin1(OnlyOneInstanceMessage), MsgStyle::Critical,
                               QString::fromLatin1(AppTitle));
        services_.end.EndProgram();
        return false;
    }

    SetBusyPointer(true);
    windows.SetFormFont(this);
    services_.state.HelpFile = services_.programFolder + QStringLiteral("/tonquill.chm");

    windows.PlaceWindow(this);
    if (unloadStartupWindow)
        unloadStartupWindow();
    return true;
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    services_.windows.SaveWindowPlacement(this);
    event->accept();
}

} // namespace tonquill
