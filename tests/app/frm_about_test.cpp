// The About window: its texts, the link, the system-information button and
// where it opens.
#include "desktop_tools.h"
#include "frm_about.h"
#include "test_app_services.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

// gtest builds a new fixture for every test, so each test works on its own TestAppServices
// instance, with its own shell, scripted boxes, settings and temporary folder.
class AboutTest : public ::testing::Test {
protected:
    TestAppServices t;
};

TEST_F(AboutTest, TextsAndTheLink)
{
    // The window takes the test services, so clicking the link or the button reaches the test
    // shell and the scripted boxes that the test later inspects.
    FrmAbout about(t.services);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tonquill"));
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("Tonquill"));
    EXPECT_EQ(about.lblVersion->text(),
              QStringLiteral("Version " TONQUILL_EXPECTED_VERSION "    " TONQUILL_EXPECTED_COMMENT));
    EXPECT_EQ(about.lblDescription->text(), QStringLiteral("Amateur Radio Equalizer"));
    EXPECT_EQ(about.cmdOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(about.cmdSysInfo->text(), QStringLiteral("&System Info..."));
    EXPECT_FALSE(about.picIcon->pixmap().isNull());

    const QString home = QStringLiteral("http://" TONQUILL_EXPECTED_WEB_HOST);
    EXPECT_EQ(about.Label1->text(), home);
    // The label is made to look like a link: blue text and a pointing hand over the label only,
    // while the window keeps another cursor.
    EXPECT_EQ(about.Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(about.Label1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(about.cursor().shape(), Qt::PointingHandCursor);

    // The window is shown and waited on until exposed before clicking, so the click lands on a
    // mapped label.
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.Label1, Qt::LeftButton);
    // A successful open records exactly that one page and raises no message box.
    EXPECT_EQ(t.shell.webPages, std::vector<QString>{home});
    EXPECT_EQ(t.boxes.Count(), 0);
}

TEST_F(AboutTest, LinkThatNothingCanOpenIsTold)
{
    // failWebPages makes the test shell fail the open; one Ok answer is queued for the error box
    // that must follow.
    t.shell.failWebPages = true;
    t.boxes.Answer(MsgResult::Ok);
    FrmAbout about(t.services);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.Label1, Qt::LeftButton);
    ASSERT_EQ(t.boxes.Count(), 1);
    // Only the fixed prefix of the prompt is checked; the text after "Error: " is left open.
    EXPECT_TRUE(t.boxes.Last().prompt.startsWith("Unable to execute command Error: "));
    EXPECT_TRUE(about.isVisible());
}

// The button on both paths, with the viewers on the PATH, the (test) registry
// and the start that fails.
TEST_F(AboutTest, SystemInfoButton)
{
    // The two registry keys are used as keys of the test shell's registry map: one holds a full
    // path to the tool, the other a folder to look in.
    const QString msinfoKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO\\PATH";
    const QString folderKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location\\MSINFO";
    // An empty MSINFO32.EXE is written into a tools folder; the case "the folder holds the tool"
    // expects that file's path to be started, while t.dir itself serves as a folder without it.
    const QString folderWithTool = t.dir.filePath("tools");
    ASSERT_TRUE(QDir().mkpath(folderWithTool));
    QFile tool(folderWithTool + "/MSINFO32.EXE");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();

    // A case sets the OS major version, the programs found on the PATH (name to path), test
    // registry values, and paths that fail to start; started is the single argument expected, or
    // empty when the unavailable box must appear.
    struct Case {
        const char* what;
        int os;
        QMap<QString, QString> onPath;
        QMap<QString, QString> registry;
        QSet<QString> failing;
        QString started; // empty: nothing started successfully, the message shown
    };
    const QMap<QString, QString> bothViewers{{"kinfocenter", "/usr/bin/kinfocenter"},
                                             {"hardinfo", "/usr/bin/hardinfo"}};
    // Read off the rows: version 6 looks only on the PATH; version 5 prefers the MSINFO PATH
    // value, then MSINFO32.EXE in the registry folder, and only with no registry falls back to a
    // viewer on the PATH, so a folder without the tool gives the message even with both viewers
    // present.
    const Case cases[] = {
        {"sound server, nothing on the PATH", 6, {}, {}, {}, {}},
        {"sound server, the first viewer of the list", 6, bothViewers, {}, {}, "/usr/bin/hardinfo"},
        {"sound server, the viewer fails to start", 6, bothViewers, {}, {"/usr/bin/hardinfo"}, {}},
        {"legacy, no registry: the desktop's viewer",
         5,
         {{"kinfocenter", "/usr/bin/kinfocenter"}},
         {},
         {},
         "/usr/bin/kinfocenter"},
        {"legacy, no registry, nothing on the PATH", 5, {}, {}, {}, {}},
        {"legacy, the PATH value wins over the folder",
         5,
         bothViewers,
         {{msinfoKey, "/opt/msinfo"}, {folderKey, folderWithTool}},
         {},
         "/opt/msinfo"},
        {"legacy, the folder holds the tool",
         5,
         {},
         {{folderKey, folderWithTool}},
         {},
         folderWithTool + "/MSINFO32.EXE"},
        {"legacy, a folder without the tool", 5, bothViewers, {{folderKey, t.dir.path()}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pass resets the shell's PATH, registry, failures and started list and clears the
        // boxes, so nothing from an earlier case carries over.
        t.state.OsMajorVersion = c.os;
        t.shell.programsOnPath = c.onPath;
        t.shell.registry = c.registry;
        t.shell.missingPrograms = c.failing;
        t.shell.startedPrograms.clear();
        t.boxes.Clear();
        // An Ok answer is queued only where a box is expected, so Unused() at the end catches an
        // answer no box consumed.
        if (c.started.isEmpty())
            t.boxes.Answer(MsgResult::Ok);

        // A fresh window is built per case, after that case's state is set.
        FrmAbout about(t.services);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);

        if (c.started.isEmpty()) {
            ASSERT_EQ(t.boxes.Count(), 1);
            EXPECT_EQ(t.boxes.Last().prompt, QStringLiteral("System Information Is Unavailable At This Time"));
            EXPECT_EQ(t.boxes.Last().style, MsgStyle::OkOnly);
            EXPECT_EQ(t.boxes.Last().title, QStringLiteral("Tonquill"));
        } else {
            EXPECT_EQ(t.boxes.Count(), 0);
            ASSERT_EQ(t.shell.startedPrograms.size(), 1u);
            // The chosen path is the started program's only argument, and it opens in a normal,
            // focused window.
            EXPECT_EQ(t.shell.startedPrograms[0].arguments, QStringList{c.started});
            EXPECT_EQ(t.shell.startedPrograms[0].windowStyle, WindowStyle::NormalFocus);
        }
        EXPECT_TRUE(about.isVisible());
    }
    // Across all cases the scripted boxes recorded no problems and left no queued answer unused.
    EXPECT_TRUE(t.boxes.Problems().empty());
    EXPECT_EQ(t.boxes.Unused(), 0);
}

// Pixels of a window centred on the test screen (800 x 600 pixels, 15 twips
// a pixel), rounded as the placement rounds twips.
QPoint CentredOnTestScreen(const QSize& frame)
{
    // The screen is 12000 x 9000 twips (800 x 600 px at 15 twips a pixel); nearbyint keeps the
    // default round-half-even, e.g. width 401 gives 6000 - 3007.5 = 2992.5, rounded to 2992 twips,
    // which becomes 199 px.
    const double left = std::nearbyint(12000 / 2.0 - frame.width() * 15 / 2.0);
    const double top = std::nearbyint(9000 / 2.0 - frame.height() * 15 / 2.0);
    return {static_cast<int>(std::nearbyint(left / 15)), static_cast<int>(std::nearbyint(top / 15))};
}

TEST_F(AboutTest, OpensCentredFirstThenWhereItWasClosed)
{
    QSize frame;
    {
        FrmAbout about(t.services);
        frame = about.frameGeometry().size();
        // With nothing stored, the window is already centred when constructed, before it is shown.
        EXPECT_EQ(about.pos(), CentredOnTestScreen(frame));
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        about.move(120, 90);
        QTest::mouseClick(about.cmdOK, Qt::LeftButton);
        EXPECT_FALSE(about.isVisible());
    }
    // The place is stored in twips on OK: 120 px x 15 = 1800 and 90 px x 15 = 1350.
    EXPECT_EQ(t.settings.ReadSetting("Windows", "frmAbout Left", "x"), QStringLiteral("1800"));
    EXPECT_EQ(t.settings.ReadSetting("Windows", "frmAbout Top", "x"), QStringLiteral("1350"));
    {
        FrmAbout about(t.services);
        // The stored 1800/1350 twips are read back as (120, 90) px by the next window.
        EXPECT_EQ(about.pos(), QPoint(120, 90));
        // Escape closes it too, and also saves where it was.
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        about.move(30, 40);
        QTest::keyClick(&about, Qt::Key_Escape);
        EXPECT_FALSE(about.isVisible());
    }
    // After Escape the left edge 30 px was saved as 30 x 15 = 450 twips.
    EXPECT_EQ(t.settings.ReadSetting("Windows", "frmAbout Left", "x"), QStringLiteral("450"));

    // A stored place off every edge of the screen: back on it, never lost.
    for (const auto& [left, top] : {std::pair{"-90000", "-90000"}, std::pair{"500000", "400000"}}) {
        SCOPED_TRACE(left);
        t.settings.WriteSetting("Windows", "frmAbout Left", left);
        t.settings.WriteSetting("Windows", "frmAbout Top", top);
        FrmAbout about(t.services);
        const QRect screen(0, 0, 800, 600);
        EXPECT_TRUE(screen.contains(about.frameGeometry())) << about.pos().x() << "," << about.pos().y();
    }
}

} // namespace
} // namespace tonquill::test
