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
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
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

// True once a window manager has announced itself on the display's root
// window (_NET_SUPPORTING_WM_CHECK), which it does when it manages windows.
bool WindowManagerRunning(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection) != 0)
        return false;
    const char atomName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof atomName - 1, atomName), nullptr);
    if (atom == nullptr)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = property != nullptr && xcb_get_property_value_length(property) > 0;
    std::free(property);
    return running;
}

class WindowManagerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (scripts/install-deps.sh installs it)";
        const QString manager = QStandardPaths::findExecutable(QString::fromLatin1(GetParam()));
        if (manager.isEmpty())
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
        wm_.start(manager, {});
        ASSERT_TRUE(wm_.waitForStarted(10000));
        waited.restart();
        // Polls the display, bounded; waiting for the manager's end between.
        while (!WindowManagerRunning(display_) && waited.elapsed() < Waitms && !wm_.waitForFinished(50)) {
        }
        ASSERT_TRUE(WindowManagerRunning(display_)) << GetParam() << " did not start";
    }

    void TearDown() override
    {
        for (QProcess* p : {&wm_, &x_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // One program run that shows the window ("main", "about", "sound" or
    // "autosetup") and closes it; the window's frame (corner and size) in pixels while it was shown.
    QRect Cycle(const char* window)
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/window_cycle"),
                  {settingsFile_, QString::fromLatin1(window)});
        if (!run.waitForFinished(60000)) {
            run.kill();
            run.waitForFinished(10000);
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

    std::string Stored(const QString& name) const
    {
        return SettingsStore(settingsFile_).ReadSetting(QStringLiteral("Windows"), name, -1).toStdString();
    }

    QTemporaryDir dir_;
    QString settingsFile_ = dir_.filePath(QStringLiteral("Tonquill.ini"));
    QProcess x_;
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
