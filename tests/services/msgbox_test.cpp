/*
 * Checks how a style number chooses a message box's buttons, default button and icon, and how
 * carriage returns in the prompt become line breaks. ScriptedMessageBoxes records each request in
 * order and returns queued answers. It notes script faults instead of failing. QtMessageBoxes
 * shows real QMessageBox dialogs on the offscreen platform and sends help requests to a
 * RecordingShell. Each Qt test queues its actions with WhenOpen before calling MsgBox. MsgBox
 * blocks in the box's modal loop, and the zero-delay timer fires inside that loop.
 */
#include "msgbox.h"
#include "recording_shell.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace tonquill {
namespace {

TEST(MsgBoxStyle, ButtonSetsAndDefaultButtons)
{
    using namespace MsgResult;
    struct Case {
        int style;
        std::vector<int> buttons;
        int defaultResult;
    };
    // Adding 256 makes the second button the default, and adding 512 makes the third the default.
    // With a single button, the default stays on OK whatever is added.
    const Case cases[] = {
        {0, {Ok}, Ok},
        {16, {Ok}, Ok},
        {64, {Ok}, Ok},
        {1, {Ok, Cancel}, Ok},
        {2, {Abort, Retry, Ignore}, Abort},
        {3 + 512, {Yes, No, Cancel}, Cancel},
        {4, {Yes, No}, Yes},
        {4 + 256, {Yes, No}, No},
        {68, {Yes, No}, Yes},
        {16404, {Yes, No}, Yes},
        {5 + 256, {Retry, Cancel}, Cancel},
        {0 + 256, {Ok}, Ok}, // a second default on a one-button box stays on OK
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure with the style that produced it.
        SCOPED_TRACE(c.style);
        EXPECT_EQ(MsgBoxButtons(c.style), c.buttons);
        EXPECT_EQ(MsgBoxDefaultResult(c.style), c.defaultResult);
    }
}

TEST(MsgBoxText, CarriageReturnsBecomeLineBreaks)
{
    EXPECT_EQ(MsgBoxText(QStringLiteral("a\rb")), QStringLiteral("a\nb"));
    // Each lone \r becomes its own \n, so two in a row give an empty line.
    EXPECT_EQ(MsgBoxText(QStringLiteral("a\r\rb")), QStringLiteral("a\n\nb"));
    // A \r\n pair collapses to one \n, and an existing \n is kept.
    EXPECT_EQ(MsgBoxText(QStringLiteral("a\r\nb\n")), QStringLiteral("a\nb\n"));
}

TEST(ScriptedMessageBoxes, RecordsAndAnswersInOrder)
{
    ScriptedMessageBoxes boxes;
    // Answers are consumed one per box, in the order they were queued.
    boxes.Answer({MsgResult::No, MsgResult::Yes});

    // An empty title argument falls back to the application title.
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("Select another sound card/device ?"), 16404, {},
                           QStringLiteral("/p/equalizer.chm"), 300),
              MsgResult::No);
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("Proceed ?"), 4, QStringLiteral("Other")), MsgResult::Yes);

    ASSERT_EQ(boxes.Count(), 2);
    const MsgBoxRequest& first = boxes.Shown()[0];
    EXPECT_EQ(first.prompt, QStringLiteral("Select another sound card/device ?"));
    EXPECT_EQ(first.style, 16404);
    EXPECT_EQ(first.title, QStringLiteral("Tonquill")); // the application title by default
    EXPECT_EQ(first.helpFile, QStringLiteral("/p/equalizer.chm"));
    EXPECT_EQ(first.topic, 300);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("Other"));
    EXPECT_TRUE(boxes.Problems().empty());
    // Unused() at zero shows both queued answers were taken.
    EXPECT_EQ(boxes.Unused(), 0);
}

TEST(ScriptedMessageBoxes, ScriptFaultsAreReported)
{
    ScriptedMessageBoxes boxes;
    // Nothing scripted: the default button answers, and the fault is noted.
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("q"), 4 + 256), MsgResult::No);
    ASSERT_EQ(boxes.Problems().size(), 1u);

    // An answer the box has no button for is returned but noted.
    boxes.Answer(MsgResult::Yes);
    // Yes is returned even though the box has only OK, and a second problem is noted.
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("ok only"), 0), MsgResult::Yes);
    EXPECT_EQ(boxes.Problems().size(), 2u);
}

TEST(ScriptedMessageBoxes, OnShowRunsWhileTheBoxIsOpen)
{
    ScriptedMessageBoxes boxes;
    int seen = 0;
    // onShow runs before the answer is taken, which is why Unused is still 1 and Waiting is true
    // inside it.
    boxes.onShow = [&](const MsgBoxRequest& r) {
        EXPECT_EQ(r.prompt, QStringLiteral("x"));
        EXPECT_EQ(boxes.Unused(), 1); // not answered yet
        EXPECT_TRUE(boxes.Waiting());
        ++seen;
    };
    EXPECT_FALSE(boxes.Waiting());
    boxes.Answer(MsgResult::Ok);
    boxes.MsgBox(QStringLiteral("x"));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(boxes.Waiting());
}

// Real boxes on the offscreen platform: find the open box and act on it.
class QtBoxTest : public ::testing::Test {
protected:
    // Runs step on the box that is open once the event loop turns.
    static void WhenOpen(std::function<void(QMessageBox*)> step)
    {
        // The timer is queued now and only runs once MsgBox's modal loop processes events.
        QTimer::singleShot(0, [step] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            step(box);
        });
    }

    static QAbstractButton* ButtonOf(QMessageBox* box, QMessageBox::StandardButton which) { return box->button(which); }

    RecordingShell shell;
    // Help requests from these boxes are recorded in shell.
    QtMessageBoxes boxes{shell};
};

TEST_F(QtBoxTest, ShowsTheStyleAndReturnsTheButtonPressed)
{
    bool looked = false;
    WhenOpen([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Tonquill"));
        // The \r characters have become line breaks, and style 68 gives the Information icon with
        // two buttons, Yes being the default.
        EXPECT_EQ(box->text(), QStringLiteral("Appears\nfirst\n\nlast"));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        looked = true;
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("Appears\rfirst\r\rlast"), 68), MsgResult::No);
    EXPECT_TRUE(looked);
}

TEST_F(QtBoxTest, SecondButtonDefaultAndIcons)
{
    struct Case {
        int style;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
    };
    const Case cases[] = {
        {0, QMessageBox::NoIcon, QMessageBox::Ok},
        {16, QMessageBox::Critical, QMessageBox::Ok},
        {32 + 4 + 256, QMessageBox::Question, QMessageBox::No},
        {48 + 1, QMessageBox::Warning, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Capturing c by reference holds because MsgBox below does not return until this lambda
        // has clicked.
        WhenOpen([&](QMessageBox* box) {
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->defaultButton(), box->button(c.defaultButton));
            // Clicking the default button must give MsgBoxDefaultResult's value.
            box->defaultButton()->click();
        });
        EXPECT_EQ(boxes.MsgBox(QStringLiteral("x"), c.style), MsgBoxDefaultResult(c.style));
    }
}

TEST_F(QtBoxTest, HelpOpensTheTopicAndLeavesTheBoxOpen)
{
    WhenOpen([&](QMessageBox* box) {
        QAbstractButton* help = box->button(QMessageBox::Help);
        ASSERT_NE(help, nullptr);
        help->click();
        // A nested timer lets the Help click be handled first, so visibility is checked after Help
        // has acted.
        QTimer::singleShot(0, [&, box] {
            EXPECT_TRUE(box->isVisible()); // still open after Help
            ASSERT_EQ(shell.helpRequests.size(), 1u);
            EXPECT_EQ(shell.helpRequests[0].helpFile, QStringLiteral("/prog/equalizer.chm"));
            EXPECT_EQ(shell.helpRequests[0].topic, 300);
            box->button(QMessageBox::Yes)->click();
        });
    });
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("Select another sound card/device ?"), 16404, {},
                           QStringLiteral("/prog/equalizer.chm"), 300),
              MsgResult::Yes);
}

TEST_F(QtBoxTest, MissingHelpIsReportedAndTheBoxStaysUsable)
{
    // With failHelp set, the shell fails and QtMessageBoxes shows a report box naming the topic
    // page.
    shell.failHelp = true;
    bool reported = false;
    WhenOpen([&](QMessageBox* box) {
        // The report is a box of its own, over the first one.
        QTimer::singleShot(0, [&, box] {
            auto* report = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(report, nullptr);
            ASSERT_NE(report, box);
            EXPECT_TRUE(report->text().contains(QStringLiteral("topic300.html")));
            reported = true;
            report->button(QMessageBox::Ok)->click();
            // Once the report closes, control returns to the first box's loop, where a further
            // timer answers No.
            QTimer::singleShot(0, [box] { box->button(QMessageBox::No)->click(); });
        });
        box->button(QMessageBox::Help)->click();
    });
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("q"), 16404, {}, QStringLiteral("/prog/x.chm"), 300), MsgResult::No);
    EXPECT_TRUE(reported);
}

TEST_F(QtBoxTest, EscapeClosesAnOkBoxWithOk)
{
    // Rejecting a box that has only OK returns Ok.
    WhenOpen([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(boxes.MsgBox(QStringLiteral("x"), 64), MsgResult::Ok);
}

} // namespace
} // namespace tonquill
