/*
 * Builds every web address from the host fixed at build time, each page being the home page plus a
 * path, and opens a page through the shell, reporting a failure in a box.
 */
#include "web_pages.h"

#include "app_title.h"
#include "msgbox.h"
#include "shell.h"
#include "version_info.h"

namespace tonquill {

QString WebHost()
{
    return QStringLiteral(TONQUILL_WEB_HOST);
}

QString HomePage()
{
    return QStringLiteral("http://") + WebHost();
}

QString UpdateCheckPage(const ProgramVersion& version)
{
    return HomePage() + QStringLiteral("/check_tonquill_version.asp?Version=") + VersionNumberText(version);
}

QString ContactFormPage()
{
    return HomePage() + QStringLiteral("/sendemail/contactform.asp");
}

QString FaqPage()
{
    return HomePage() + QStringLiteral("/tonquillFAQ.htm");
}

void ShellOpen(Shell& shell, MessageBoxes& boxes, const QString& target)
{
    const ShellResult result = shell.OpenWebPage(target);
    // Only a failed open shows a box, and its text ends with the shell's reason.
    if (!result)
        boxes.MsgBox(QStringLiteral("Unable to execute command Error: ") + result.error, MsgStyle::OkOnly,
                     QString::fromLatin1(AppTitle));
}

} // namespace tonquill
