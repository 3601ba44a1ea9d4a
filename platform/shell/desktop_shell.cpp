/*
 * Implements the Shell on a Linux desktop through Qt. Web addresses and help pages go to the
 * desktop's default handler through QDesktopServices. Programs start detached through QProcess
 * after a PATH look-up, and the registry look-up finds nothing. Every failure comes back as a
 * ShellResult that carries a readable reason. ShowHelp and RecordingShell both name their page
 * through HelpPagePath.
 */
#include "desktop_shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tonquill {

// Only the help file's folder is used, so the file itself need not exist: "/opt/t/tonquill.chm"
// with topic 5 gives "/opt/t/help/topic5.html", and with topic 0 it gives
// "/opt/t/help/index.html".
QString HelpPagePath(const QString& helpFile, int topic)
{
    const QString folder = QFileInfo(helpFile).absolutePath() + QStringLiteral("/help/");
    if (topic == HelpContents)
        return folder + QStringLiteral("index.html");
    return folder + QStringLiteral("topic%1.html").arg(topic);
}

ShellResult DesktopShell::OpenWebPage(const QString& address)
{
    // StrictMode refuses a malformed address instead of repairing it. A bare host name parses as a
    // relative URL with no scheme, so the scheme test refuses it too.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return ShellResult::Failure(QStringLiteral("Not a valid address: %1").arg(address));
    if (!QDesktopServices::openUrl(url))
        return ShellResult::Failure(QStringLiteral("No program could open %1").arg(address));
    return ShellResult::Success();
}

ShellResult DesktopShell::StartProgram(const QStringList& arguments, int /*windowStyle*/)
{
    // The desktop places new windows itself; the style cannot be imposed.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return ShellResult::Failure(QStringLiteral("No program named"));
    QString program = arguments.first();
    // A name that holds a slash is used as given. A bare name is resolved on the PATH first, so a
    // missing program is reported as not found rather than as a start error.
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return ShellResult::Failure(QStringLiteral("Program not found: %1").arg(program));
        program = found;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments.mid(1));
    // The started program reads end-of-file from standard input instead of sharing this program's.
    process.setStandardInputFile(QProcess::nullDevice());
    // startDetached does not wait, and the child outlives the local QProcess that is destroyed on
    // return.
    if (!process.startDetached())
        return ShellResult::Failure(QStringLiteral("Unable to start %1: %2").arg(program, process.errorString()));
    return ShellResult::Success();
}

ShellResult DesktopShell::ShowHelp(const QString& helpFile, int topic)
{
    const QString page = HelpPagePath(helpFile, topic);
    // The page is checked before it is opened, so a missing page reports its full path.
    if (!QFileInfo::exists(page))
        return ShellResult::Failure(QStringLiteral("Help page not found: %1").arg(page));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return ShellResult::Failure(QStringLiteral("No program could open %1").arg(page));
    return ShellResult::Success();
}

QString DesktopShell::FindProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

bool DesktopShell::ReadRegistryValue(const QString&, const QString&, const QString&, QString& value)
{
    // The out value is cleared, so a caller never sees stale text beside the false result.
    value.clear();
    return false;
}

} // namespace tonquill
