#include "instance_lock.h"

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// Sets an environment variable for the scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, QFile::encodeName(value).constData(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

unsigned ModeOf(const QString& path)
{
    struct stat found {};
    return ::lstat(QFile::encodeName(path).constData(), &found) == 0 ? found.st_mode & 0777 : 0;
}

// Another user can make the folder's name first in a shared temporary
// folder; only a directory of the user's own that nobody else can enter is
// used. Another owner is played by asking for another uid: the folder this
// test makes is not that uid's.
TEST(InstanceLock, FallbackFolderIsOnlyAFolderOfTheUsersOwn)
{
    const uid_t me = ::getuid();
    const struct {
        const char* name;
        uid_t uid;
        std::function<void(const QString& folder, const QString& dir)> before;
        bool used;
    } cases[] = {
        {"missing: made", me, [](const QString&, const QString&) {}, true},
        {"missing, with a mask that takes the owner's bits: made whole", me,
         [](const QString&, const QString&) { ::umask(0277); }, true},
        {"the user's own", me, [](const QString& folder, const QString&) { ::mkdir(QFile::encodeName(folder), 0700); },
         true},
        {"another user's", me + 1, [](const QString&, const QString&) {}, false},
        {"open to others", me,
         [](const QString& folder, const QString&) {
             ::mkdir(QFile::encodeName(folder), 0700);
             ::chmod(QFile::encodeName(folder), 0777);
         },
         false},
        {"a symbolic link to a folder of the user's own", me,
         [](const QString& folder, const QString& dir) {
             const QString target = dir + QStringLiteral("/elsewhere");
             ::mkdir(QFile::encodeName(target), 0700);
             ASSERT_TRUE(QFile::link(target, folder));
         },
         false},
        {"a file", me,
         [](const QString& folder, const QString&) {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/tonquill-%1").arg(c.uid);
        const mode_t mask = ::umask(022);
        c.before(folder, dir.path());
        QString problem;
        const QString used = UserTempFolder(dir.path(), c.uid, problem);
        ::umask(mask);
        if (c.used) {
            EXPECT_EQ(used, folder);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(ModeOf(folder), 0700u);
        } else {
            EXPECT_TRUE(used.isEmpty());
            EXPECT_TRUE(problem.startsWith(folder)) << problem.toStdString();
        }
    }
}

// Without a usable runtime folder the lock goes to the temporary folder. A
// lock file that another user made there under the program's name, naming a
// live process, must not keep the program from starting; the lock still
// keeps a second instance of this user out.
TEST(InstanceLock, FallbackLockMadeBySomeoneElseDoesNotStopTheStart)
{
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_EQ(::mkdir(QFile::encodeName(temp), 01777), 0);
    // No runtime folder: neither the one named nor Qt's own in the
    // temporary folder is a folder.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString runtimes[] = {dir.filePath(QStringLiteral("runtime")),
                                temp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name)};
    for (const QString& name : runtimes) {
        QFile notAFolder(name);
        ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    }
    ScopedVariable runtime("XDG_RUNTIME_DIR", runtimes[0]);
    ScopedVariable tmpdir("TMPDIR", temp);

    // What another user can place: a lock under the per-user name, held.
    QLockFile someoneElses(temp + QStringLiteral("/tonquill-%1.lock").arg(::getuid()));
    ASSERT_TRUE(someoneElses.tryLock(0));

    const QString path = RuntimeInstanceLockPath();
    EXPECT_EQ(path, temp + QStringLiteral("/tonquill-%1/tonquill.lock").arg(::getuid()));
    InstanceLock first(path);
    EXPECT_FALSE(first.PreviousInstanceRunning());
    InstanceLock second(RuntimeInstanceLockPath());
    EXPECT_TRUE(second.PreviousInstanceRunning());
}

// A fallback folder that cannot be used leaves that lock out; the other
// locks still keep a second instance out.
TEST(InstanceLock, UnusableFallbackFolderLeavesOnlyItsLockOut)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("config/Tonquill.instance.lock"));
    InstanceLock first({QString(), settings});
    EXPECT_FALSE(first.PreviousInstanceRunning());
    InstanceLock second({QString(), settings});
    EXPECT_TRUE(second.PreviousInstanceRunning());
}

} // namespace
} // namespace tonquill
