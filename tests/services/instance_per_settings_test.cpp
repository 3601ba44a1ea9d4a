// One program per user session: the instance locks lie in the user's runtime
// folder and beside the settings file, so neither a second runtime folder nor
// a second settings folder lets a second instance in.
#include "app_services.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tonquill {
namespace {

// Whether an instance started with these folders finds another running.
bool AnotherInstanceRunning(const QString& configHome, const QString& runtime)
{
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    SettingsStore store;
    InstanceLock lock(InstanceLockPaths(store));
    return lock.PreviousInstanceRunning();
}

TEST(InstancePerSession, AnotherSettingsFolderOrAnotherRuntimeFolderIsRefused)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString otherConfig = dir.filePath(QStringLiteral("other-config"));
    QString runtimes[3];
    for (int i = 0; i < 3; ++i) {
        runtimes[i] = dir.filePath(QStringLiteral("runtime%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(runtimes[i]));
        QFile::setPermissions(runtimes[i], QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The first instance runs in a child process until the parent is done.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(done[1]);
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtimes[0].toLocal8Bit());
        SettingsStore store;
        InstanceLock lock(InstanceLockPaths(store));
        const char running = lock.PreviousInstanceRunning() ? 'n' : 'y';
        (void)!write(ready[1], &running, 1);
        char end = 0;
        (void)!read(done[0], &end, 1); // until the parent closes its end
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char running = 0;
    ASSERT_EQ(read(ready[0], &running, 1), 1);
    EXPECT_EQ(running, 'y');

    EXPECT_TRUE(AnotherInstanceRunning(config, runtimes[0]));
    EXPECT_TRUE(AnotherInstanceRunning(config, runtimes[1]));      // another runtime folder
    EXPECT_TRUE(AnotherInstanceRunning(otherConfig, runtimes[0])); // another settings folder
    // Another session (its own runtime folder) with its own settings.
    EXPECT_FALSE(AnotherInstanceRunning(otherConfig, runtimes[2]));

    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(AnotherInstanceRunning(config, runtimes[1]));
    EXPECT_FALSE(AnotherInstanceRunning(otherConfig, runtimes[0]));
    close(ready[0]);
}

} // namespace
} // namespace tonquill
