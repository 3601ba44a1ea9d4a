// The desktop facilities the program hands work to: web pages, outside
// programs, the help pages and the (absent) system registry.
//
// The application owns one Shell (DesktopShell) and hands it to whoever needs
// it; tests use a RecordingShell. No call ends the program: a failure comes
// back as a ShellResult with a readable reason, and the caller decides
// whether to show it.
#ifndef TONQUILL_PLATFORM_SHELL_SHELL_H
#define TONQUILL_PLATFORM_SHELL_SHELL_H

#include <QString>
#include <QStringList>

namespace tonquill {

// How a started program's first window should appear (the classic show
// numbers: 0 hidden, 1 normal with focus, 2 minimised with focus, ...).
namespace WindowStyle {
inline constexpr int Hidden = 0;
inline constexpr int NormalFocus = 1;
inline constexpr int MinimizedFocus = 2;
inline constexpr int MaximizedFocus = 3;
inline constexpr int NormalNoFocus = 4;
inline constexpr int MinimizedNoFocus = 6;
} // namespace WindowStyle

struct ShellResult {
    bool ok = true;
    QString error; // why it failed, for a message box or the log

    static ShellResult Success() { return {}; }
    static ShellResult Failure(QString why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// The help page of a topic: 0 is the table of contents.
inline constexpr int HelpContents = 0;

class Shell {
public:
    virtual ~Shell() = default;

    // Opens an address (a web page) with the desktop's default handler.
    virtual ShellResult OpenWebPage(const QString& address) = 0;

    // Starts program (arguments[0], looked up on the PATH unless it holds a
    // slash) with the rest as its arguments, without a shell and without
    // waiting for it. windowStyle is a request the desktop may not honour.
    virtual ShellResult StartProgram(const QStringList& arguments, int windowStyle) = 0;

    // Opens the help that helpFile names (the program's folder followed by
    // "/tonquill.chm" or "/equalizer.chm") at its contents or at a topic.
    virtual ShellResult ShowHelp(const QString& helpFile, int topic) = 0;

    // The full path of an executable found on the PATH, or empty.
    virtual QString FindProgram(const QString& name) = 0;

    // A system registry look-up. This desktop has no registry: the real
    // shell finds nothing; a test shell answers from its table.
    virtual bool ReadRegistryValue(const QString& root, const QString& key, const QString& valueName,
                                   QString& value) = 0;
};

// The HTML page that a help file and topic lead to: the "help" folder beside
// the help file, "index.html" for the contents, "topic<N>.html" for a topic.
QString HelpPagePath(const QString& helpFile, int topic);

} // namespace tonquill

#endif
