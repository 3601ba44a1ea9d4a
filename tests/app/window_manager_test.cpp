// The main and About windows and the legacy path's Sound Card Controls and
// Audio Level Setup under real window managers: a private X server
// (Xvfb) with a window manager that frames the windows, four start-and-close
// cycles of the program's real start-up sequence (window_cycle), the first
// centred on the frame the window finally has and each later one opening
// exactly where the one before closed.
//
// The managers differ where it matters. openbox and fluxbox put the frame's
// corner where it was asked for, but carry out a resize sent before the frame
// existed with the client's corner it named: the main window, which grew just
// after it was shown, went 20 px up and 1 px left at every run (fluxbox each
// time, openbox at times). icewm puts the client's corner where the frame's
// was asked for: both windows went 5 px left and 24 px up at every run. Sound
// Card Controls and Audio Level Setup placed themselves only once shown, so
// their frame was never placed: they went up and left at every run under all
// three.
#include "settings_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

// Readable failures.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << "," << p.y();
}

namespace tonquill {
namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
constexpr int Waitms = 30000;

// True when the display's window manager frames a new window within the
// wait: a probe window is mapped and must be reparented into a frame. The
// manager's announcement on the root window is not enough: it stays there
// after the manager has died.
bool ManagerFramesWindows(const QString& display, int waitms)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection) != 0)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, probe);
    xcb_flush(connection);
    QElapsedTimer waited;
    waited.start();
    bool framed = false;
    while (!framed && waited.elapsed() < waitms && xcb_connection_has_error(connection) == 0) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
        framed = tree != nullptr && tree->parent != screen->root;
        std::free(tree);
        if (!framed)
            QThread::msleep(20);
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    return framed;
}

class WindowManagerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (scripts/install-deps.sh installs it)";
        manager_ = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
        if (manager_.isEmpty())
            GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps.sh installs it)";

        // The server prints its display number once it is ready. It must not
        // reset when its last client leaves (the polling below connects and
        // leaves): a manager that connects during a reset is refused.
        x_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        x_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight)});
        ASSERT_TRUE(x_.waitForStarted(10000));
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < Waitms && x_.state() == QProcess::Running) {
            x_.waitForReadyRead(1000);
            number += x_.readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        // The manager keeps its configuration in a home of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        wm_.setProcessEnvironment(environment);
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        ASSERT_TRUE(StartManager()) << GetParam() << " did not start";
    }

    // Starts the manager and waits until it frames windows (bounded).
    bool StartManager()
    {
        wm_.start(manager_, {});
        return wm_.waitForStarted(10000) && ManagerFramesWindows(display_, Waitms);
    }

    // A manager that no longer frames windows (it has died or hangs) is
    // replaced; false when it still frames them.
    bool ReplaceLostManager()
    {
        if (ManagerFramesWindows(display_, 5000))
            return false;
        const bool ended = wm_.state() == QProcess::NotRunning || wm_.waitForFinished(100);
        const QString how = ended ? QStringLiteral("ended, code %1").arg(wm_.exitCode()) : QStringLiteral("hung");
        std::fprintf(stderr, "%s stopped framing windows (%s): started again\n", GetParam(), qPrintable(how));
        Stop(wm_);
        EXPECT_TRUE(StartManager()) << GetParam() << " did not start again";
        return true;
    }

    static void Stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(10000);
        }
    }

    void TearDown() override
    {
        Stop(wm_);
        Stop(x_);
    }

    // One program run that shows the window ("main", "about", "sound" or
    // "autosetup") and closes it; the window's frame (corner and size) in
    // pixels while it was shown. A run that never framed its window or never
    // ended because the manager had died or hung is not the program's doing:
    // the settings go back to what they were and the run is made again on a
    // new manager.
    QRect Cycle(const char* window)
    {
        QFile settings(settingsFile_);
        const bool existed = settings.open(QIODevice::ReadOnly);
        const QByteArray before = existed ? settings.readAll() : QByteArray();
        settings.close();
        for (int attempt = 1;; ++attempt) {
            QProcess run;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display_);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            run.setProcessEnvironment(environment);
            run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/window_cycle"),
                      {settingsFile_, QString::fromLatin1(window)});
            const bool ended = run.waitForFinished(60000);
            if (!ended) {
                run.kill();
                run.waitForFinished(10000);
            }
            constexpr int NeverFramed = 3;
            if ((!ended || run.exitCode() == NeverFramed) && attempt < 3 && ReplaceLostManager()) {
                if (!existed)
                    settings.remove();
                else if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                         settings.write(before) != before.size())
                    ADD_FAILURE() << "the settings could not be put back";
                settings.close();
                continue;
            }
            if (!ended) {
                ADD_FAILURE() << "a cycle did not end";
                return {};
            }
            const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
            EXPECT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().toStdString();
            const QStringList words = out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 5)
                return {};
            return QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
        }
    }

    std::string Stored(const QString& name) const
    {
        return SettingsStore(settingsFile_).ReadSetting(QStringLiteral("Windows"), name, -1).toStdString();
    }

    QTemporaryDir dir_;
    QString settingsFile_ = dir_.filePath(QStringLiteral("Tonquill.ini"));
    QProcess x_;
    QString manager_;
    QProcess wm_;
    QString display_;
};

TEST_P(WindowManagerTest, WindowsOpenCentredOnTheirFrameThenWhereTheyWereClosed)
{
    const struct {
        const char* window;
        const char* name;
    } windows[] = {
        {"main", "frmMain"}, {"about", "frmAbout"}, {"sound", "frmSound"}, {"autosetup", "frmAutoSetup"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        // First run, nothing stored: centred on the frame the window has.
        const QRect first = Cycle(w.window);
        ASSERT_FALSE(first.isNull());
        EXPECT_LE(std::abs(first.x() - (ScreenWidth - first.width()) / 2.0), 1) << first.x() << " " << first.width();
        EXPECT_LE(std::abs(first.y() - (ScreenHeight - first.height()) / 2.0), 1) << first.y() << " " << first.height();
        const std::string left = Stored(QString::fromLatin1(w.name) + QStringLiteral(" Left"));
        const std::string top = Stored(QString::fromLatin1(w.name) + QStringLiteral(" Top"));
        EXPECT_EQ(left, std::to_string(first.x() * 15)); // 96 dpi: 15 twips a pixel
        EXPECT_EQ(top, std::to_string(first.y() * 15));

        for (int run = 2; run <= 4; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(Cycle(w.window), first);
            EXPECT_EQ(Stored(QString::fromLatin1(w.name) + QStringLiteral(" Left")), left);
            EXPECT_EQ(Stored(QString::fromLatin1(w.name) + QStringLiteral(" Top")), top);
        }
        // Each further cycle would wait for its frame in vain.
        if (HasFailure())
            return;
    }
}

TEST_P(WindowManagerTest, StoredPositionIsTheFrameCorner)
{
    SettingsStore(settingsFile_).WriteSetting(QStringLiteral("Windows"), QStringLiteral("frmMain Left"), "3000");
    SettingsStore(settingsFile_).WriteSetting(QStringLiteral("Windows"), QStringLiteral("frmMain Top"), "1500");
    EXPECT_EQ(Cycle("main").topLeft(), QPoint(200, 100));
    EXPECT_EQ(Stored(QStringLiteral("frmMain Left")), "3000");
    EXPECT_EQ(Stored(QStringLiteral("frmMain Top")), "1500");
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerTest, ::testing::Values("openbox", "fluxbox", "icewm"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tonquill
