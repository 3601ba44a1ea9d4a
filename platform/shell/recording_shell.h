// A Shell for tests: records every request and answers from its tables.
#ifndef TONQUILL_PLATFORM_SHELL_RECORDING_SHELL_H
#define TONQUILL_PLATFORM_SHELL_RECORDING_SHELL_H

#include "shell.h"

#include <QMap>
#include <QSet>
#include <vector>

namespace tonquill {

class RecordingShell : public Shell {
public:
    struct StartedProgram {
        QStringList arguments;
        int windowStyle;
    };
    struct HelpRequest {
        QString helpFile;
        int topic;
    };

    ShellResult OpenWebPage(const QString& address) override;
    ShellResult StartProgram(const QStringList& arguments, int windowStyle) override;
    ShellResult ShowHelp(const QString& helpFile, int topic) override;
    QString FindProgram(const QString& name) override;
    bool ReadRegistryValue(const QString& root, const QString& key, const QString& valueName, QString& value) override;

    // What the tests set up.
    QSet<QString> missingPrograms;         // StartProgram of these fails
    QMap<QString, QString> programsOnPath; // name -> full path for FindProgram
    QMap<QString, QString> registry;       // "root\key\valueName" -> value
    bool failWebPages = false;
    bool failHelp = false;

    // What the code under test asked for, in order.
    std::vector<QString> webPages;
    std::vector<StartedProgram> startedPrograms;
    std::vector<HelpRequest> helpRequests;
};

} // namespace tonquill

#endif
