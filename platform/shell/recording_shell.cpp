/*
 * A test double: each call first appends its request to a public record, then answers from tables
 * the test fills. Its failure texts follow DesktopShell's, so tests can check the messages.
 */
#include "recording_shell.h"

namespace tonquill {

ShellResult RecordingShell::OpenWebPage(const QString& address)
{
    // The request is recorded before the failure test, so a failed request still appears in the
    // record.
    webPages.push_back(address);
    if (failWebPages)
        return ShellResult::Failure(QStringLiteral("No program could open %1").arg(address));
    return ShellResult::Success();
}

ShellResult RecordingShell::StartProgram(const QStringList& arguments, int windowStyle)
{
    startedPrograms.push_back({arguments, windowStyle});
    // An empty argument list also fails; value(0) then yields an empty name instead of reading out
    // of range.
    if (arguments.isEmpty() || missingPrograms.contains(arguments.first()))
        return ShellResult::Failure(QStringLiteral("Program not found: %1").arg(arguments.value(0)));
    return ShellResult::Success();
}

ShellResult RecordingShell::ShowHelp(const QString& helpFile, int topic)
{
    helpRequests.push_back({helpFile, topic});
    if (failHelp)
        return ShellResult::Failure(QStringLiteral("Help page not found: %1").arg(HelpPagePath(helpFile, topic)));
    return ShellResult::Success();
}

QString RecordingShell::FindProgram(const QString& name)
{
    // value gives an empty string for an unknown name, which is the same answer as a program not
    // found on the PATH.
    return programsOnPath.value(name);
}

bool RecordingShell::ReadRegistryValue(const QString& root, const QString& key, const QString& valueName,
                                       QString& value)
{
    // Root "HKLM", key "Software\X" and name "Path" form "HKLM\Software\X\Path"; tests fill the
    // registry with keys in this form.
    const QString path = root + QLatin1Char('\\') + key + QLatin1Char('\\') + valueName;
    const auto found = registry.constFind(path);
    if (found == registry.constEnd()) {
        value.clear();
        return false;
    }
    value = *found;
    return true;
}

} // namespace tonquill
