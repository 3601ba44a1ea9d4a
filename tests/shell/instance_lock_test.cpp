#include "instance_lock.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace tonquill {
namespace {

TEST(InstanceLock, SecondInstanceIsSeenUntilTheFirstEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tonquill.lock"));
    auto first = std::make_unique<InstanceLock>(path);
    EXPECT_FALSE(first->PreviousInstanceRunning());
    EXPECT_FALSE(first->PreviousInstanceRunning()); // asking again changes nothing

    InstanceLock second(path);
    EXPECT_TRUE(second.PreviousInstanceRunning());

    first.reset();
    InstanceLock third(path);
    EXPECT_FALSE(third.PreviousInstanceRunning());
}

TEST(InstanceLock, AnyHeldLockRefusesAndARefusedInstanceHoldsNone)
{
    QTemporaryDir dir;
    const QString session = dir.filePath(QStringLiteral("runtime/tonquill.lock"));
    const QString settings = dir.filePath(QStringLiteral("config/Tonquill.instance.lock"));
    const QString otherSettings = dir.filePath(QStringLiteral("other/Tonquill.instance.lock"));
    auto first = std::make_unique<InstanceLock>(QStringList{session, settings});
    ASSERT_FALSE(first->PreviousInstanceRunning());

    // Either lock held keeps a second instance out.
    InstanceLock sameSession({session, otherSettings});
    EXPECT_TRUE(sameSession.PreviousInstanceRunning());
    InstanceLock sameSettings({dir.filePath(QStringLiteral("runtime2/tonquill.lock")), settings});
    EXPECT_TRUE(sameSettings.PreviousInstanceRunning());
    // The refused one left the lock it could take free.
    InstanceLock other(otherSettings);
    EXPECT_FALSE(other.PreviousInstanceRunning());

    // One file named twice is one lock.
    first.reset();
    InstanceLock twice({settings, dir.filePath(QStringLiteral("config/../config/Tonquill.instance.lock"))});
    EXPECT_FALSE(twice.PreviousInstanceRunning());
}

TEST(InstanceLock, LockOfAnInstanceThatDiedIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tonquill.lock"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile held(path);
        _exit(held.tryLock(0) ? 0 : 1); // dies holding the lock
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(path));

    InstanceLock lock(path);
    EXPECT_FALSE(lock.PreviousInstanceRunning());
}

TEST(InstanceLock, MissingFolderIsCreatedAndAnUnusableOneLetsTheProgramRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("first/run/tonquill.lock"));
    InstanceLock first(path);
    EXPECT_FALSE(first.PreviousInstanceRunning());
    InstanceLock second(path);
    EXPECT_TRUE(second.PreviousInstanceRunning());

    InstanceLock unusable(QStringLiteral("/proc/tonquill/tonquill.lock"));
    EXPECT_FALSE(unusable.PreviousInstanceRunning());
}

} // namespace
} // namespace tonquill
