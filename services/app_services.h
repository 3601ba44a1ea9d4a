// What every window and engine part is handed by the application: the shared
// program state and the program's links to the desktop. main() builds the
// real ones; tests build their own (a temporary store, scripted message
// boxes, a recording shell, a recorded program end).
#ifndef TONQUILL_SERVICES_APP_SERVICES_H
#define TONQUILL_SERVICES_APP_SERVICES_H

#include "instance_lock.h"
#include "msgbox.h"
#include "program_end.h"
#include "program_state.h"
#include "settings_store.h"
#include "shell.h"
#include "window_placement.h"

#include <functional>

namespace tonquill {

struct AppServices {
    ProgramState& state;
    SettingsStore& settings;
    MessageBoxes& boxes;
    ProgramEnd& end;
    Shell& shell;
    InterfaceWindows& windows;
    InstanceLock& instanceLock;
    // The operating-system major version (5 or 6), asked once at start.
    std::function<int()> queryOsMajorVersion;
    // The folder of the program's help files and libraries.
    QString programFolder;
};

// The store's first failed write of the run is shown in a message box; the
// program goes on.
inline void ShowSettingsWriteFailures(SettingsStore& settings, MessageBoxes& boxes)
{
    settings.SetWriteFailureHandler(
        [&boxes](const QString& message) { boxes.MsgBox(message, MsgStyle::Exclamation | MsgStyle::OkOnly); });
}

// The locks that keep a second instance of the program out: one for the
// user's session, one for the settings file.
inline QStringList InstanceLockPaths(const SettingsStore& settings)
{
    return {RuntimeInstanceLockPath(), settings.InstanceLockPath()};
}

} // namespace tonquill

#endif
