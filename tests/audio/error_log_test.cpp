// The diagnostic log on the desktop and the sound device report.
#include "engine_rig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing log shows up as
// a failed comparison rather than an error.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One report as the fixture below writes it; the time line is masked.
QByteArray ExpectedReport(const char* message)
{
    // Each line ends in CR LF and the message goes in raw, so "First\rfailure" keeps its bare CR
    // inside the quotes; the time line holds the same "<time>" mask the test substitutes before
    // comparing.
    QByteArray out;
    auto line = [&](const QByteArray& text) { out += text + "\r\n"; };
    line("");
    line("\"+++++++++++++++++++++++++++++++++ START ++++++++++++++++++++++++++++++++++++++\"");
    line(QByteArray("\"") + message + "\"");
    line("\"Three Mixers = False\"");
    line("\"Error Description: No sound driver is available for use\"");
    line("\"Error Number (Hex/Decimal/Description) : 88780078/-2005401480/\",\"DSERR_NODRIVER\"");
    line("\"Output Guid: test_speakers\"");
    line("\" Input Guid: \"");
    line("\"  Line Guid: test_line_in\"");
    line("\"  OsVersion: 6\"");
    line("\"Sample Rate :  22050\"");
    line("\"Buffer Size 24\"");
    line("\"=================== input Devices =======================\"");
    line("\"Default Input Device\"");
    line("\"\",\"****** Selected *******\",");
    line("\"\"");
    line("");
    line("\"Line In (Test Card)\"");
    line("\"test_line_in\",\"****** Selected *******\",");
    line("\"test.module\"");
    line("");
    line("\"==================== Output Devices ========================\"");
    line("\"Default Output Device\"");
    line("\"\",");
    line("\"\"");
    line("");
    line("\"Speakers (Test Card)\"");
    line("\"test_speakers\",\"****** Selected *******\",");
    line("\"test.module\"");
    line("");
    line("\"Time: <time>\"");
    line("\"+++++++++++++++++++++++++++++++++ END ++++++++++++++++++++++++++++++++++++++\"");
    return out;
}

TEST(ErrorLogTest, ReportsAreAppendedWithTheirExactBytes)
{
    EngineRig rig(6, 24);
    rig.t.state.OutputDeviceGuid = QStringLiteral("test_speakers");
    rig.t.state.LineInputDeviceGuid = QStringLiteral("test_line_in");
    rig.t.state.HelpFile = QStringLiteral("/opt/tonquill/tonquill.chm");
    SoundEngine& e = rig.Engine();
    // Two boxes per WriteErrorLog call: the message is answered Ok and the report offer No, for
    // both calls, so no sound device report is written.
    rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No, MsgResult::Ok, MsgResult::No});
    // The result is the answer to the first box; this call passes a help file and topic 300, which
    // the first box must carry.
    const std::int32_t result =
        e.WriteErrorLog(QStringLiteral("First\rfailure"), 16400, SoundResult::NoDriver,
                        QStringLiteral("No sound driver is available for use"), rig.t.state.HelpFile, 300);
    // No help file or topic passed here, so the third box, this call's message, carries an empty
    // help file.
    e.WriteErrorLog(QStringLiteral("Second"), 16, SoundResult::NoDriver,
                    QStringLiteral("No sound driver is available for use"));
    EXPECT_EQ(result, MsgResult::Ok);
    EXPECT_TRUE(rig.t.state.ErrorLogWritten);

    const QByteArray log = ReadAll(e.DesktopErrorLog());
    // Matches a quoted "Time: M/D/YYYY h:mm:ss AM/PM" line; counting exactly two before masking
    // shows each report has one time line.
    static const QRegularExpression time(
        QStringLiteral("\"Time: \\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2} [AP]M\""));
    QString text = QString::fromUtf8(log);
    EXPECT_EQ(text.count(time), 2);
    text.replace(time, QStringLiteral("\"Time: <time>\""));
    // Both reports appear back to back, the first call's first, which shows the log is appended to
    // rather than rewritten.
    EXPECT_EQ(text.toUtf8(), ExpectedReport("First\rfailure") + ExpectedReport("Second"));

    // The boxes: the message with the notice, then the offer of the report.
    ASSERT_EQ(rig.t.boxes.Count(), 4);
    // The prompt is the message, a blank line made by the second CR, then the notice naming the
    // file on the desktop.
    const MsgBoxRequest& first = rig.t.boxes.Shown()[0];
    EXPECT_EQ(
        first.prompt,
        QStringLiteral(
            "First\rfailure\r\rA file named 'Kelvo Error.txt' has been created on your desktop\r"
            "If you are unable to resolve this problem, contact Kelvo Software for instuctions to email this file"));
    EXPECT_EQ(first.style, 16400);
    EXPECT_EQ(first.helpFile, rig.t.state.HelpFile);
    EXPECT_EQ(first.topic, 300);
    // Index 1 is the first call's report offer; its style differs from the message's because it
    // asks a question.
    const MsgBoxRequest& offer = rig.t.boxes.Shown()[1];
    EXPECT_TRUE(offer.prompt.contains(QStringLiteral("'Kelvo DirectX Test.txt' on your desktop.")));
    EXPECT_TRUE(offer.prompt.endsWith(
        QStringLiteral("\rThis along with 'Kelvo Error.txt' will help us to determine the problem")));
    EXPECT_EQ(offer.style, 16452);
    EXPECT_EQ(rig.t.boxes.Shown()[2].helpFile, QString()); // no help: none passed
    // No: no report.
    EXPECT_FALSE(QFile::exists(e.DiagnosticReportFile()));
}

// Without a desktop folder the files go to the home folder, and the boxes
// say so, naming it.
TEST(ErrorLogTest, BoxesNameTheHomeFolderThatStandsInForTheDesktop)
{
    EngineRig rig(6, 24);
    SoundEngine& e = rig.Engine();
    // The log's own folder becomes HOME, so the file the engine writes there can be found at home
    // plus the file name.
    const QString home = QFileInfo(e.DesktopErrorLog()).absolutePath();
    // HOME is saved and restored before any assertion, so a failing check cannot leave it changed
    // for later tests.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
    e.WriteErrorLog(QStringLiteral("Failure"), 16, SoundResult::NoDriver, QStringLiteral("No driver"));
    qputenv("HOME", savedHome);

    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Kelvo Error.txt")));
    ASSERT_EQ(rig.t.boxes.Count(), 2);
    // With HOME as the place, both boxes name the folder in parentheses instead of saying "on your
    // desktop".
    const QString place = QStringLiteral("in your home folder (") + home + QStringLiteral(")");
    EXPECT_EQ(rig.t.boxes.Shown()[0].prompt,
              QStringLiteral("Failure\r\rA file named 'Kelvo Error.txt' has been created ") + place +
                  QStringLiteral("\rIf you are unable to resolve this problem, contact Kelvo Software for "
                                 "instuctions to email this file"));
    EXPECT_TRUE(rig.t.boxes.Shown()[1].prompt.contains(QStringLiteral("'Kelvo DirectX Test.txt' ") + place +
                                                        QStringLiteral(".\r")));
}

TEST(ErrorLogTest, ErrorNamesAndNumbers)
{
    // Mapped codes give their names whether small or given as large unsigned values cast to
    // signed.
    EXPECT_STREQ(SoundErrorName(7), "OUTOFMEMORY");
    EXPECT_STREQ(SoundErrorName(430), "NOINTERFACE");
    EXPECT_STREQ(SoundErrorName(static_cast<std::int32_t>(0x887800BEu)), "DS8_REQUIRED");
    EXPECT_STREQ(SoundErrorName(static_cast<std::int32_t>(0x88781161u)), "OBJECTNOTFOUND");
    // Unmapped codes, zero among them, fall back to "UNKNOWN".
    EXPECT_STREQ(SoundErrorName(53), "UNKNOWN");
    EXPECT_STREQ(SoundErrorName(0), "UNKNOWN");
}

TEST(ErrorLogTest, UnwritableDesktopStillShowsTheMessage)
{
    EngineRig rig(6);
    // The engine is built by hand so its desktop path can point at a folder that does not exist
    // inside the temporary directory, making the log unwritable.
    QTemporaryDir dir;
    SoundEngine engine(SoundEngine::Parts{rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, rig.OutputMixer,
                                          rig.LineInMixer, *rig.sound.endpoints, rig.window, rig.sound.card,
                                          dir.filePath(QStringLiteral("no/such/folder"))});
    // One answer only: when the log is not written, no report offer follows the message.
    rig.t.boxes.Answer(MsgResult::Ok);
    EXPECT_EQ(engine.WriteErrorLog(QStringLiteral("Devices failed"), 16400, 7, QStringLiteral("Out of memory"),
                                   QStringLiteral("help.chm"), 300),
              MsgResult::Ok);
    ASSERT_EQ(rig.t.boxes.Count(), 1);
    const MsgBoxRequest& box = rig.t.boxes.Last();
    // The prompt names the full path that failed, then the reason, after the usual blank line.
    EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("Devices failed\r\rThe file '") + engine.DesktopErrorLog() +
                                      QStringLiteral("' could not be written: ")))
        << box.prompt.toStdString();
    EXPECT_EQ(box.style, 16400);
    EXPECT_EQ(box.helpFile, QStringLiteral("help.chm"));
    // The flag stays false, as nothing reached the disk.
    EXPECT_FALSE(rig.t.state.ErrorLogWritten);
}

TEST(ErrorLogTest, YesWritesTheSoundDeviceReport)
{
    EngineRig rig(6);
    SoundEngine& e = rig.Engine();
    // Answering Yes to the second box, the offer, writes the sound device report; an empty
    // description and code 0 still produce both boxes.
    rig.t.boxes.Answer({MsgResult::Ok, MsgResult::Yes});
    e.WriteErrorLog(QStringLiteral("x"), 16, 0, QString());
    EXPECT_EQ(rig.t.boxes.Count(), 2);
    const QString report = QString::fromUtf8(ReadAll(e.DiagnosticReportFile()));
    // The report opens with a CR LF header, then lists each device as its name, its id in brackets
    // and its module.
    EXPECT_TRUE(report.startsWith(QStringLiteral("Tonquill sound device report\r\nProgram version: ")));
    EXPECT_TRUE(report.contains(QStringLiteral("Line In (Test Card) [test_line_in] test.module")));
    EXPECT_TRUE(report.contains(QStringLiteral("Speakers (Test Card) [test_speakers] test.module")));
}

} // namespace
} // namespace tonquill::test
