// The maker's web pages, and opening a page in the default browser.
//
// The maker's host is a build setting (TONQUILL_WEB_HOST); every page lives
// on it.
#ifndef TONQUILL_APP_WEB_PAGES_H
#define TONQUILL_APP_WEB_PAGES_H

#include <QString>

namespace tonquill {

class MessageBoxes;
class Shell;
struct ProgramVersion;

QString WebHost();

// "http://" and the host: the home page.
QString HomePage();
// The update check, asked with the dotted version ("...?Version=1.0.0").
QString UpdateCheckPage(const ProgramVersion& version);
QString ContactFormPage();
QString FaqPage();

// Opens target in the default browser. When nothing can open it, says so
// in a box: "Unable to execute command Error: " and the reason.
void ShellOpen(Shell& shell, MessageBoxes& boxes, const QString& target);

} // namespace tonquill

#endif
