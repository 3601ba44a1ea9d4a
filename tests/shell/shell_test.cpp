/*
 * Tests DesktopShell, which starts programs, opens help pages and web addresses, and reads the
 * registry. Its failures come back as a ShellResult with ok false and an error text. Also tests
 * RecordingShell, which records each request and answers from tables that tests fill in. Finally,
 * tests HelpPagePath's mapping from a help file to HTML pages and the program version text taken
 * from the build.
 */
#include "desktop_shell.h"
#include "recording_shell.h"
#include "version_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tonquill {
namespace {

TEST(HelpPages, BothHelpFileNamesLeadToTheHelpFolder)
{
    // The .chm name is dropped and pages are looked up in the "help" folder beside it.
    // HelpContents gives index.html; topic 350 gives topic350.html.
    EXPECT_EQ(HelpPagePath(QStringLiteral("/opt/t/tonquill.chm"), HelpContents),
              QStringLiteral("/opt/t/help/index.html"));
    EXPECT_EQ(HelpPagePath(QStringLiteral("/opt/t/tonquill.chm"), 350), QStringLiteral("/opt/t/help/topic350.html"));
    // Another help file name in the same folder leads to the same help folder.
    EXPECT_EQ(HelpPagePath(QStringLiteral("/opt/t/equalizer.chm"), 300), QStringLiteral("/opt/t/help/topic300.html"));
}

TEST(HelpPages, EveryPageTheProgramOpensIsBesideIt)
{
    // The tests run from the program's folder.
    const QString helpFile = ProgramFolderPath() + QStringLiteral("/tonquill.chm");
    // Each page must open and contain an "<h1>"; an empty or missing page fails the test.
    for (int topic : {HelpContents, 300, 350, 360}) {
        SCOPED_TRACE(topic);
        QFile page(HelpPagePath(helpFile, topic));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
        EXPECT_TRUE(page.readAll().contains("<h1>"));
    }
}

TEST(DesktopShell, MissingHelpIsReportedNotFatal)
{
    QTemporaryDir dir;
    DesktopShell shell;
    // The temporary folder has no help folder, so the error names the missing page.
    const ShellResult result = shell.ShowHelp(dir.filePath(QStringLiteral("tonquill.chm")), 300);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("help/topic300.html")));
}

TEST(DesktopShell, ProgramsThatCannotStartAreReported)
{
    DesktopShell shell;
    // The second argument is the window style, which RecordingShell stores as windowStyle.
    const ShellResult missing =
        shell.StartProgram({QStringLiteral("tonquill-no-such-program"), QStringLiteral("-x")}, 1);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("tonquill-no-such-program")));
    // An empty argument list fails, and so does an absolute path that does not exist.
    EXPECT_FALSE(shell.StartProgram({}, 1).ok);
    EXPECT_FALSE(shell.StartProgram({QStringLiteral("/nonexistent/dir/prog")}, 1).ok);
}

TEST(DesktopShell, ArgumentsReachTheProgramWithoutAShell)
{
    QTemporaryDir dir;
    // Shell syntax in an argument stays part of one file name.
    const QString name = dir.filePath(QStringLiteral("a;b $(echo c) `d` | e"));
    DesktopShell shell;
    ASSERT_TRUE(shell.StartProgram({QStringLiteral("touch"), name}, 1).ok);
    // StartProgram returns without waiting for the program, so this polls for up to 500 × 10 ms =
    // 5 s.
    for (int i = 0; i < 500 && !QFile::exists(name); ++i)
        QThread::msleep(10); // the program runs on its own; wait for its file
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(DesktopShell, AddressesWithoutSchemeAreRefused)
{
    DesktopShell shell;
    EXPECT_FALSE(shell.OpenWebPage(QStringLiteral("not an address")).ok);
    EXPECT_FALSE(shell.OpenWebPage(QString()).ok);
}

TEST(DesktopShell, TheRegistryFindsNothing)
{
    DesktopShell shell;
    QString value = QStringLiteral("old");
    // The lookup fails and also empties the value passed in, which started as "old".
    EXPECT_FALSE(shell.ReadRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE"),
                                         QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                                         QStringLiteral("PATH"), value));
    EXPECT_TRUE(value.isEmpty());
    // FindProgram finds sh, which is on any usual PATH, and returns empty for an unknown name.
    EXPECT_FALSE(shell.FindProgram(QStringLiteral("sh")).isEmpty());
    EXPECT_TRUE(shell.FindProgram(QStringLiteral("tonquill-no-such-program")).isEmpty());
}

TEST(RecordingShell, RecordsAndAnswersFromItsTables)
{
    RecordingShell shell;
    // A program listed as missing makes StartProgram fail, yet the call is still recorded, which
    // is why two programs are counted.
    shell.missingPrograms << QStringLiteral("msinfo32");
    // Registry entries are keyed by root, key and value name joined with backslashes.
    shell.registry.insert(QStringLiteral("HKLM\\Key\\PATH"), QStringLiteral("/usr/bin/x"));

    EXPECT_TRUE(shell.StartProgram({QStringLiteral("pavucontrol"), QStringLiteral("-t")}, 2).ok);
    EXPECT_FALSE(shell.StartProgram({QStringLiteral("msinfo32")}, 1).ok);
    ASSERT_EQ(shell.startedPrograms.size(), 2u);
    EXPECT_EQ(shell.startedPrograms[0].arguments, QStringList({QStringLiteral("pavucontrol"), QStringLiteral("-t")}));
    EXPECT_EQ(shell.startedPrograms[0].windowStyle, 2);

    QString value;
    EXPECT_TRUE(shell.ReadRegistryValue(QStringLiteral("HKLM"), QStringLiteral("Key"), QStringLiteral("PATH"), value));
    EXPECT_EQ(value, QStringLiteral("/usr/bin/x"));
    EXPECT_FALSE(
        shell.ReadRegistryValue(QStringLiteral("HKLM"), QStringLiteral("Key"), QStringLiteral("Other"), value));

    EXPECT_TRUE(shell.OpenWebPage(QStringLiteral("http://example.invalid/")).ok);
    // failHelp makes ShowHelp fail, but the request is still counted in helpRequests.
    shell.failHelp = true;
    EXPECT_FALSE(shell.ShowHelp(QStringLiteral("/p/tonquill.chm"), 0).ok);
    EXPECT_EQ(shell.webPages.size(), 1u);
    EXPECT_EQ(shell.helpRequests.size(), 1u);
}

TEST(ProgramVersion, ComesFromTheBuild)
{
    const ProgramVersion version = ThisProgramVersion();
    // The expected texts are defined by the build. VersionNumberText joins three numbers with
    // dots, ignores the comments field and does not pad, so 2, 10, 7 gives "2.10.7".
    EXPECT_EQ(VersionNumberText(version), QStringLiteral(TONQUILL_EXPECTED_VERSION));
    EXPECT_EQ(version.comments, QStringLiteral(TONQUILL_EXPECTED_COMMENT));
    EXPECT_EQ(VersionNumberText({1, 1, 0, {}}), QStringLiteral("1.1.0"));
    EXPECT_EQ(VersionNumberText({2, 10, 7, {}}), QStringLiteral("2.10.7"));
}

} // namespace
} // namespace tonquill
