// The desktop's own tools that the program opens for the user: the sound
// settings of the sound server (pavucontrol), a card's mixer (alsamixer in a
// terminal emulator) and a system-information viewer.
//
// Each tool comes as the argument list that starts it, never as a command
// line for a shell. A tool that cannot be started says why and which package
// brings it, so the caller can tell the user.
#ifndef TONQUILL_PLATFORM_SHELL_DESKTOP_TOOLS_H
#define TONQUILL_PLATFORM_SHELL_DESKTOP_TOOLS_H

#include "shell.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tonquill {

// pavucontrol's tabs: 0 leaves the choice to pavucontrol.
namespace SoundSettingsTab {
inline constexpr int Default = 0;
inline constexpr int OutputDevices = 3;
inline constexpr int InputDevices = 4;
} // namespace SoundSettingsTab

// The views of alsamixer ("-V playback", "-V capture").
enum class CardMixerView { Default, Playback, Capture };

struct DesktopTool {
    QString name;          // the tool as the user knows it
    QString package;       // the Debian package that brings it
    QStringList arguments; // what to start; empty when it cannot be started
    QString problem;       // why it cannot be started (arguments empty)
};

// The sound server's settings at a tab.
DesktopTool SoundSettingsTool(int tab);

// The mixer of the ALSA control device `device` in the desktop's terminal
// emulator, the first of TerminalEmulators() found on the PATH: a card by
// its number ("hw:2" opens "-c 2"), any other device by its name ("-D
// radio", a card the ALSA configuration defines); empty: the default card.
DesktopTool CardMixerTool(Shell& shell, const QString& device, CardMixerView view);

// The terminal emulators tried, in order, with the option after which each
// takes the program to run and its arguments as separate arguments.
struct TerminalEmulator {
    QString program;
    QString runOption;
};
const std::vector<TerminalEmulator>& TerminalEmulators();

// The system-information viewers tried, in order.
const QStringList& SystemInformationPrograms();

// The first system-information viewer found on the PATH, or empty.
QString FindSystemInformationProgram(Shell& shell);

// Starts the tool, not waiting for it.
ShellResult StartDesktopTool(Shell& shell, const DesktopTool& tool, int windowStyle);

// What the user is told when a tool cannot be started: the tool, why, and
// how to install it. Lines are separated by carriage returns.
QString ToolUnavailableMessage(const DesktopTool& tool, const QString& why);

} // namespace tonquill

#endif
