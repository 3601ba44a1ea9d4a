// The main window opens where it was closed under a real window manager: a
// private X server (Xvfb) with openbox, four start-and-close cycles of a
// framed window, and the stored position never moves.
#include "settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tonquill {
namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is missing (scripts/install-deps.sh installs it)";
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is missing (scripts/install-deps.sh installs it)";

        // The server prints its display number once it is ready.
        x_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight)});
        ASSERT_TRUE(x_.waitForStarted(10000));
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < 30000 && x_.state() == QProcess::Running) {
            x_.waitForReadyRead(1000);
            number += x_.readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        // openbox runs its start-up command once it manages the screen.
        const QString ready = dir_.filePath(QStringLiteral("wm-ready"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        wm_.setProcessEnvironment(environment);
        wm_.start(openbox, {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        ASSERT_TRUE(wm_.waitForStarted(10000));
        waited.restart();
        while (!QFile::exists(ready) && waited.elapsed() < 30000 && wm_.state() == QProcess::Running)
            QThread::msleep(50); // polling for the file, bounded
        ASSERT_TRUE(QFile::exists(ready)) << "openbox did not start";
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

    // One start and close; the frame's corner and size in pixels.
    QRect Cycle(const QString& settingsFile)
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/placement_cycle"), {settingsFile});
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

    QTemporaryDir dir_;
    QProcess x_;
    QProcess wm_;
    QString display_;
};

TEST_F(WindowManagerTest, FramedMainWindowOpensWhereItWasClosed)
{
    const QString file = dir_.filePath(QStringLiteral("Tonquill.ini"));
    auto stored = [&file](const char* which) {
        return SettingsStore(file).ReadSetting(QStringLiteral("Windows"), QStringLiteral("frmMain ") + which, -1);
    };

    // First run: nothing stored, the framed window near the middle of the
    // screen (centred on its size without the frame, which the window
    // manager adds only once the window is shown).
    const QRect first = Cycle(file);
    ASSERT_FALSE(first.isNull());
    EXPECT_NEAR(first.x(), (ScreenWidth - first.width()) / 2, 1);
    EXPECT_TRUE(QRect(0, 0, ScreenWidth, ScreenHeight).contains(first));
    const QString left = stored("Left"), top = stored("Top");
    ASSERT_NE(left, QStringLiteral("-1"));

    for (int run = 2; run <= 4; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Cycle(file), first);
        EXPECT_EQ(stored("Left"), left);
        EXPECT_EQ(stored("Top"), top);
    }
}

} // namespace
} // namespace tonquill
