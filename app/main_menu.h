// The main window's menu bar: File, Setup and Help, and their handlers.
//
// The Setup menu opens the device dialog and the sound controls dialogs,
// which their own folders build: each is attached with one call, and an item
// whose dialog is not attached stays disabled.
#ifndef TONQUILL_APP_MAIN_MENU_H
#define TONQUILL_APP_MAIN_MENU_H

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace tonquill {

struct AppServices;
struct DesktopTool;
class MainControls;

class MainMenu : public QObject {
public:
    // Builds the menu bar of window.
    MainMenu(QMainWindow& window, AppServices& services, MainControls& controls);

    // Shows the device dialog modal.
    using ShowDialog = std::function<void()>;
    void AttachDeviceDialog(ShowDialog showModal);
    // Makes a sound controls dialog, a window of its own over parent. The menu
    // keeps the one it made until it closes, and deletes it then.
    using MakeDialog = std::function<QWidget*(QWidget* parent)>;
    // Shows a dialog not modal and brings it to the front; none given: show(),
    // raise() and activateWindow().
    using ShowWindow = std::function<void(QWidget* dialog)>;
    void AttachSoundVista(MakeDialog make, ShowWindow show = {}); // the endpoint path's
    void AttachSound(MakeDialog make, ShowWindow show = {});      // the legacy path's

    // The sound controls dialog that "Set Audio Levels..." opened, while it
    // is open; null otherwise.
    QWidget* SoundDialog() const { return soundDialog_; }

    void mnu_exit_Click();
    void mnusoundcard1_Click();
    void mnuSoundDevices_Click();
    void mnuPlayControl_Click();
    void mnuRecording_Click();
    void mnu_ResetEqualizer_Click();
    void mnuSystemDevices_Click();
    void mnuHelpContent_Click();
    void mnuCheckUpdates_Click();
    void mnuWebFaq_Click();
    void mnuemail_Click();
    void mnuAbout_Click();

    // Menus and items, by their form names.
    QMenu* mnuFile = nullptr;
    QAction* mnu_exit = nullptr;
    QMenu* mnuSetUp = nullptr;
    QAction* mnusoundcard1 = nullptr;
    QAction* mnuSoundDevices = nullptr;
    QMenu* mnuWindows = nullptr;
    QAction* mnuPlayControl = nullptr;
    QAction* mnuRecording = nullptr;
    QAction* mnu_ResetEqualizer = nullptr;
    QAction* mnuSystemDevices = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContent = nullptr;
    QAction* mneSep2 = nullptr;
    QAction* mnuCheckUpdates = nullptr;
    QAction* mnuWebFaq = nullptr;
    QAction* mnuemail = nullptr;
    QAction* mnuSep1 = nullptr;
    QAction* mnuAbout = nullptr;

private:
    struct SoundDialogKind {
        MakeDialog make;
        ShowWindow show;
    };
    bool OnSoundServerPath() const;
    const SoundDialogKind& SoundDialogOfPath() const;
    void EnableDialogItems();
    // Any answer but No goes on.
    bool ConfirmOnline(const QString& question);
    void StartTool(const DesktopTool& tool, int windowStyle);
    QAction* AddItem(QMenu* menu, const QString& caption, const char* name, void (MainMenu::*handler)());

    QMainWindow& window_;
    AppServices& services_;
    MainControls& controls_;
    ShowDialog showDevices_;
    SoundDialogKind soundVista_;
    SoundDialogKind sound_;
    QPointer<QWidget> soundDialog_;
};

// The line every web item's confirmation starts with.
inline constexpr char OnlineNotice[] = "You must be connected to the Internet to continue.";

} // namespace tonquill

#endif
