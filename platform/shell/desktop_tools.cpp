/*
 * Describes the desktop tools as DesktopTool values, finding each one through Shell::FindProgram
 * so that a test shell can stand in. A tool that cannot be found comes back with empty arguments,
 * a problem and the package to install. StartDesktopTool turns that problem into a failure without
 * starting anything, and ToolUnavailableMessage turns it into text for the user. The mixer tool
 * combines two look-ups: alsamixer itself and the first terminal emulator found to run it in.
 */
#include "desktop_tools.h"

#include <QRegularExpression>

namespace tonquill {

namespace {

DesktopTool Unavailable(const QString& name, const QString& package, const QString& problem)
{
    // Empty arguments are the mark of a tool that cannot be started; the problem becomes
    // StartDesktopTool's failure text.
    return {name, package, {}, problem};
}

// alsamixer's arguments that open the control device `device`.
QStringList MixerDeviceArguments(const QString& device)
{
    // With no arguments, alsamixer opens the default card.
    if (device.isEmpty())
        return {};
    // The pattern is anchored, so only a bare card number matches: "hw:2" gives "-c 2", while
    // "hw:2,0" or "radio" gives "-D" followed by the name unchanged. It is static, so it is
    // compiled once.
    static const QRegularExpression cardNumber(QStringLiteral("^hw:([0-9]+)$"));
    const QRegularExpressionMatch card = cardNumber.match(device);
    if (card.hasMatch())
        return {QStringLiteral("-c"), card.captured(1)};
    return {QStringLiteral("-D"), device};
}

} // namespace

DesktopTool SoundSettingsTool(int tab)
{
    QStringList arguments{QStringLiteral("pavucontrol")};
    // Default adds nothing; OutputDevices (3) adds "--tab=3". pavucontrol is named bare, so
    // StartProgram's PATH look-up reports it when it is missing.
    if (tab != SoundSettingsTab::Default)
        arguments << QStringLiteral("--tab=%1").arg(tab);
    return {QStringLiteral("pavucontrol"), QStringLiteral("pavucontrol"), arguments, {}};
}

const std::vector<TerminalEmulator>& TerminalEmulators()
{
    // x-terminal-emulator is the desktop's chosen one on Debian, and takes
    // "-e program arguments..." whichever emulator stands behind it.
    static const std::vector<TerminalEmulator> emulators{
        {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")},
        {QStringLiteral("gnome-terminal"), QStringLiteral("--")},
        {QStringLiteral("konsole"), QStringLiteral("-e")},
        {QStringLiteral("xfce4-terminal"), QStringLiteral("-x")},
        {QStringLiteral("mate-terminal"), QStringLiteral("-x")},
        {QStringLiteral("xterm"), QStringLiteral("-e")},
    };
    return emulators;
}

DesktopTool CardMixerTool(Shell& shell, const QString& device, CardMixerView view)
{
    const QString name = QStringLiteral("alsamixer");
    // The full path of alsamixer goes after the terminal's run option, so the terminal does not
    // have to search the PATH itself.
    const QString alsamixer = shell.FindProgram(name);
    if (alsamixer.isEmpty())
        return Unavailable(name, QStringLiteral("alsa-utils"), QStringLiteral("it was not found on the PATH"));

    // The first emulator found wins, in table order.
    for (const TerminalEmulator& terminal : TerminalEmulators()) {
        const QString found = shell.FindProgram(terminal.program);
        if (found.isEmpty())
            continue;
        // With xterm at /usr/bin/xterm, device "hw:1" and the Playback view this gives:
        // /usr/bin/xterm -e /usr/bin/alsamixer -c 1 -V playback. The Default view adds no -V.
        QStringList arguments{found, terminal.runOption, alsamixer};
        arguments << MixerDeviceArguments(device);
        if (view == CardMixerView::Playback)
            arguments << QStringLiteral("-V") << QStringLiteral("playback");
        else if (view == CardMixerView::Capture)
            arguments << QStringLiteral("-V") << QStringLiteral("capture");
        return {name, QStringLiteral("alsa-utils"), arguments, {}};
    }
    // When no terminal is found, the package to install is xterm, the last one in the table.
    return Unavailable(name, QStringLiteral("xterm"), QStringLiteral("no terminal emulator was found to run it in"));
}

const QStringList& SystemInformationPrograms()
{
    // The order is the order of preference; the list is built once.
    static const QStringList programs{QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"),
                                      QStringLiteral("kinfocenter")};
    return programs;
}

QString FindSystemInformationProgram(Shell& shell)
{
    // Returns the full path of the first viewer found, or empty when none is found.
    for (const QString& program : SystemInformationPrograms()) {
        const QString found = shell.FindProgram(program);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

ShellResult StartDesktopTool(Shell& shell, const DesktopTool& tool, int windowStyle)
{
    // A tool that cannot be started fails with its own problem, and the shell is never called.
    if (tool.arguments.isEmpty())
        return ShellResult::Failure(tool.problem);
    return shell.StartProgram(tool.arguments, windowStyle);
}

QString ToolUnavailableMessage(const DesktopTool& tool, const QString& why)
{
    // Lines are separated by "\r\r", which leaves a blank line between them. The multi-argument
    // arg fills every marker in one pass, so a "%" in the name or reason is not read as a marker,
    // and %3 appears twice.
    return QStringLiteral("Unable to start %1: %2\r\rInstall the package \"%3\" "
                          "(for example: sudo apt-get install %3) and try again.")
        .arg(tool.name, why, tool.package);
}

} // namespace tonquill
