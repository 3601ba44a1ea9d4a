/*
 * Builds the main window's File, Setup and Help menus and runs their items. AddItem makes each
 * item, gives it its object name and wraps its handler so that a std::exception ends in a critical
 * message box instead of reaching the event loop. The Setup items pick one of two paths by the OS
 * major version in the shared state: at 6 or above, the endpoint dialog and the sound settings
 * tool; below it, the legacy dialog and the card mixer. Dialog callbacks arrive after
 * construction, and each attach and each opening of Setup reruns EnableDialogItems.
 */
#include "main_menu.h"

#include "app_services.h"
#include "app_title.h"
#include "desktop_tools.h"
#include "frm_about.h"
#include "main_controls.h"
#include "version_info.h"
#include "web_pages.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <exception>

namespace tonquill {

// The window is the QObject parent, so it deletes this menu object, and with it the item
// connections, when it goes.
MainMenu::MainMenu(QMainWindow& window, AppServices& services, MainControls& controls)
    : QObject(&window), window_(window), services_(services), controls_(controls)
{
    QMenuBar* bar = window.menuBar();

    mnuFile = bar->addMenu(QStringLiteral("&File"));
    // Object names match the form names, so menus and items can be found by name with findChild.
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnu_exit = AddItem(mnuFile, QStringLiteral("E&xit"), "mnu_exit", &MainMenu::mnu_exit_Click);

    mnuSetUp = bar->addMenu(QStringLiteral("&Setup"));
    mnuSetUp->setObjectName(QStringLiteral("mnuSetUp"));
    mnusoundcard1 =
        AddItem(mnuSetUp, QStringLiteral("Set Audio Levels..."), "mnusoundcard1", &MainMenu::mnusoundcard1_Click);
    mnuSoundDevices =
        AddItem(mnuSetUp, QStringLiteral("Select Sound Card..."), "mnuSoundDevices", &MainMenu::mnuSoundDevices_Click);
    mnuWindows = mnuSetUp->addMenu(QStringLiteral("Window Mixers"));
    mnuWindows->setObjectName(QStringLiteral("mnuWindows"));
    // The blanks line the two items up.
    mnuPlayControl = AddItem(mnuWindows, QStringLiteral("Output  (Play Control)..."), "mnuPlayControl",
                             &MainMenu::mnuPlayControl_Click);
    mnuRecording = AddItem(mnuWindows, QStringLiteral("Input     (Record Control)..."), "mnuRecording",
                           &MainMenu::mnuRecording_Click);
    mnu_ResetEqualizer = AddItem(mnuSetUp, QStringLiteral("&Reset Equalizer"), "mnu_ResetEqualizer",
                                 &MainMenu::mnu_ResetEqualizer_Click);
    mnu_ResetEqualizer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuSystemDevices =
        AddItem(mnuSetUp, QStringLiteral("System Devices..."), "mnuSystemDevices", &MainMenu::mnuSystemDevices_Click);

    mnuHelp = bar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContent =
        AddItem(mnuHelp, QStringLiteral("&Contents && Index..."), "mnuHelpContent", &MainMenu::mnuHelpContent_Click);
    mneSep2 = mnuHelp->addSeparator();
    mneSep2->setObjectName(QStringLiteral("mneSep2"));
    mnuCheckUpdates =
        AddItem(mnuHelp, QStringLiteral("Check For Updates..."), "mnuCheckUpdates", &MainMenu::mnuCheckUpdates_Click);
    mnuWebFaq = AddItem(mnuHelp, QStringLiteral("Website FAQ..."), "mnuWebFaq", &MainMenu::mnuWebFaq_Click);
    mnuemail = AddItem(mnuHelp, QStringLiteral("Email Kelvo Software..."), "mnuemail", &MainMenu::mnuemail_Click);
    mnuSep1 = mnuHelp->addSeparator();
    mnuSep1->setObjectName(QStringLiteral("mnuSep1"));
    mnuAbout = AddItem(mnuHelp, QStringLiteral("About..."), "mnuAbout", &MainMenu::mnuAbout_Click);

    // The path is known only once the program has started: the dialog items
    // follow it each time the menu opens.
    connect(mnuSetUp, &QMenu::aboutToShow, this, [this] { EnableDialogItems(); });
    // Running it once here leaves both dialog items disabled from the start, because no callback
    // is attached yet; the hook above runs only when Setup opens.
    EnableDialogItems();
}

QAction* MainMenu::AddItem(QMenu* menu, const QString& caption, const char* name, void (MainMenu::*handler)())
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    // The member pointer is captured by value, so one lambda shape calls whichever handler this
    // item was made with.
    connect(item, &QAction::triggered, this, [this, handler] {
        // Nothing a handler raises may reach the event loop.
        try {
            (this->*handler)();
        } catch (const std::exception& error) {
            // The box shows what() read as UTF-8 under the program title; a throw not derived from
            // std::exception is not caught here.
            services_.boxes.MsgBox(QString::fromUtf8(error.what()), MsgStyle::Critical, QString::fromLatin1(AppTitle));
        }
    });
    return item;
}

void MainMenu::AttachDeviceDialog(ShowDialog showModal)
{
    // Replacing the callback, even with an empty one, updates the item at once: an empty callback
    // disables Select Sound Card.
    showDevices_ = std::move(showModal);
    EnableDialogItems();
}

void MainMenu::AttachSoundVista(MakeDialog make, ShowWindow show)
{
    // Only the pair for the current path affects the item, so attaching the other path's pair
    // leaves its enabled state as it was.
    soundVista_ = {std::move(make), std::move(show)};
    EnableDialogItems();
}

void MainMenu::AttachSound(MakeDialog make, ShowWindow show)
{
    sound_ = {std::move(make), std::move(show)};
    EnableDialogItems();
}

bool MainMenu::OnSoundServerPath() const
{
    // The version alone picks the path: 6 and above is the sound server path, so 5 takes the card
    // mixer path.
    return services_.state.OsMajorVersion >= 6;
}

const MainMenu::SoundDialogKind& MainMenu::SoundDialogOfPath() const
{
    return OnSoundServerPath() ? soundVista_ : sound_;
}

void MainMenu::EnableDialogItems()
{
    // Only make decides this; an empty show is allowed because the click falls back to show, raise
    // and activate.
    mnusoundcard1->setEnabled(static_cast<bool>(SoundDialogOfPath().make));
    mnuSoundDevices->setEnabled(static_cast<bool>(showDevices_));
}

void MainMenu::mnu_exit_Click()
{
    window_.close();
}

void MainMenu::mnusoundcard1_Click()
{
    const SoundDialogKind& kind = SoundDialogOfPath();
    // At most one dialog lives at a time. soundDialog_ is a QPointer, so after the
    // WA_DeleteOnClose dialog closes and is deleted it reads null, and the next click makes a
    // fresh one; otherwise the open dialog is brought forward.
    if (soundDialog_ == nullptr) {
        if (!kind.make)
            return;
        soundDialog_ = kind.make(&window_);
        // A maker that returns null leaves the click doing nothing, as a missing maker does.
        if (soundDialog_ == nullptr)
            return;
        soundDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (kind.show) {
        kind.show(soundDialog_);
        return;
    }
    soundDialog_->show();
    soundDialog_->raise();
    soundDialog_->activateWindow();
}

void MainMenu::mnuSoundDevices_Click()
{
    if (showDevices_)
        showDevices_();
}

void MainMenu::mnuPlayControl_Click()
{
    // The sound settings tool opens on its output page, minimized with focus; the card mixer opens
    // on the output mixer device's playback view.
    if (OnSoundServerPath())
        StartTool(SoundSettingsTool(SoundSettingsTab::OutputDevices), WindowStyle::MinimizedFocus);
    else
        StartTool(CardMixerTool(services_.shell, services_.state.OutputMixerDevice, CardMixerView::Playback),
                  WindowStyle::NormalFocus);
}

void MainMenu::mnuRecording_Click()
{
    if (OnSoundServerPath())
        StartTool(SoundSettingsTool(SoundSettingsTab::InputDevices), WindowStyle::NormalFocus);
    else
        StartTool(CardMixerTool(services_.shell, services_.state.InputMixerDevice, CardMixerView::Capture),
                  WindowStyle::NormalFocus);
}

void MainMenu::mnu_ResetEqualizer_Click()
{
    controls_.mnu_ResetEqualizer_Click();
}

void MainMenu::mnuSystemDevices_Click()
{
    if (OnSoundServerPath())
        StartTool(SoundSettingsTool(SoundSettingsTab::Default), WindowStyle::NormalFocus);
    else
        StartTool(CardMixerTool(services_.shell, QString(), CardMixerView::Default), WindowStyle::NormalFocus);
}

void MainMenu::mnuHelpContent_Click()
{
    services_.shell.ShowHelp(services_.state.HelpFile, HelpContents);
}

void MainMenu::mnuCheckUpdates_Click()
{
    if (ConfirmOnline(QStringLiteral("Proceed with update check ?")))
        ShellOpen(services_.shell, services_.boxes, UpdateCheckPage(ThisProgramVersion()));
}

void MainMenu::mnuWebFaq_Click()
{
    if (ConfirmOnline(QStringLiteral("Proceed ?")))
        ShellOpen(services_.shell, services_.boxes, FaqPage());
}

void MainMenu::mnuemail_Click()
{
    if (ConfirmOnline(QStringLiteral("Continue ?")))
        ShellOpen(services_.shell, services_.boxes, ContactFormPage());
}

void MainMenu::mnuAbout_Click()
{
    FrmAbout about(services_, &window_);
    // exec blocks until the box closes; the dialog lives on the stack and is destroyed on return.
    about.exec();
}

bool MainMenu::ConfirmOnline(const QString& question)
{
    // The prompt is the notice, two carriage returns, then the question: for the contact form, the
    // notice followed by "Continue ?".
    const QString prompt = QString::fromLatin1(OnlineNotice) + QStringLiteral("\r\r") + question;
    return services_.boxes.MsgBox(prompt, MsgStyle::YesNo, QString::fromLatin1(AppTitle)) != MsgResult::No;
}

void MainMenu::StartTool(const DesktopTool& tool, int windowStyle)
{
    const ShellResult started = StartDesktopTool(services_.shell, tool, windowStyle);
    // Only a failed start shows anything: the box text is built from the tool and the error the
    // shell gave.
    if (!started)
        services_.boxes.MsgBox(ToolUnavailableMessage(tool, started.error), MsgStyle::Exclamation,
                               QString::fromLatin1(AppTitle));
}

} // namespace tonquill
