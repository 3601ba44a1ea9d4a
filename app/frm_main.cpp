#include "frm_main.h"

#include "app_services.h"
#include "app_title.h"
#include "main_controls.h"
#include "main_menu.h"

#include <QCloseEvent>
#include <QLayout>

namespace tonquill {

FrmMain::FrmMain(AppServices& services)
    : services_(services),
      bufmath_(services.programFolder.toStdString()),
      dsp_(services.state, bufmath_)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    controls_ = new MainControls(dsp_, services.state, services.settings, services.boxes, this);
    setCentralWidget(controls_);
    menu_ = new MainMenu(*this, services, *controls_);
    resize(controls_->sizeHint());
}

void FrmMain::SetSoundCardLabel()
{
    controls_->SetSoundCardLabel();
}

BlockProcessorWindow& FrmMain::ProcessorWindow()
{
    return *controls_;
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

    // The work arrays and the bin width, which the equalizer curve needs.
    dsp_.AllocateDspArrays();
    dsp_.BinWidthHz = services_.state.SampleRateHz / static_cast<double>(ProcessingState::TransformPoints);

    // The band table, then the last preset: loaded, and its button selected.
    controls_->ReloadDefaults();
    controls_->LoadStartupPreset();

    SetSoundCardLabel();
    // The interface font may have made the controls larger than the window.
    ensurePolished();
    layout()->activate();
    resize(size().expandedTo(minimumSize()));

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
