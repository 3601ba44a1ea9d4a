// The program's own version information, fixed by the build.
#ifndef TONQUILL_PLATFORM_SHELL_VERSION_INFO_H
#define TONQUILL_PLATFORM_SHELL_VERSION_INFO_H

#include <QString>

namespace tonquill {

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString comments; // the build comment
};

ProgramVersion ThisProgramVersion();

// "1.0.0": major, minor and revision as plain decimal digits.
QString VersionNumberText(const ProgramVersion& version);

// The folder that holds the running program, with no trailing slash.
QString ProgramFolderPath();

} // namespace tonquill

#endif
