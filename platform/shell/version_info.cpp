/*
 * Builds the program's version from build-time macros and formats it. The program folder comes
 * from ProgramFolder as a std::string.
 */
#include "version_info.h"

#include "late_library.h"

namespace tonquill {

ProgramVersion ThisProgramVersion()
{
    return {TONQUILL_VERSION_MAJOR, TONQUILL_VERSION_MINOR, TONQUILL_VERSION_REVISION,
            QStringLiteral(TONQUILL_BUILD_COMMENT)};
}

QString VersionNumberText(const ProgramVersion& version)
{
    // Major 1, minor 2 and revision 10 give "1.2.10", with no padding.
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision);
}

QString ProgramFolderPath()
{
    return QString::fromStdString(ProgramFolder());
}

} // namespace tonquill
