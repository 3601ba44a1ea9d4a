// The Shell of a Linux desktop: Qt's URL handling and process start.
#ifndef TONQUILL_PLATFORM_SHELL_DESKTOP_SHELL_H
#define TONQUILL_PLATFORM_SHELL_DESKTOP_SHELL_H

#include "shell.h"

namespace tonquill {

class DesktopShell : public Shell {
public:
    ShellResult OpenWebPage(const QString& address) override;
    ShellResult StartProgram(const QStringList& arguments, int windowStyle) override;
    ShellResult ShowHelp(const QString& helpFile, int topic) override;
    QString FindProgram(const QString& name) override;
    bool ReadRegistryValue(const QString& root, const QString& key, const QString& valueName, QString& value) override;
};

} // namespace tonquill

#endif
