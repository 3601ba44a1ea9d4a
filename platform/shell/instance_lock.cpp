#include "instance_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tonquill {

QString UserTempFolder(const QString& tempFolder, uid_t uid, QString& problem)
{
    const QString folder = tempFolder + QStringLiteral("/tonquill-%1").arg(uid);
    const QByteArray path = QFile::encodeName(folder);
    auto systemError = [&](const char* what) {
        problem = folder + QString::fromLatin1(what) + QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    };
    if (::mkdir(path.constData(), 0700) == 0) {
        // The file mode mask may have taken some of the owner's bits.
        if (::chmod(path.constData(), 0700) != 0)
            return systemError(": ");
    } else if (errno != EEXIST) {
        return systemError(" cannot be made: ");
    }
    struct stat found {};
    if (::lstat(path.constData(), &found) != 0)
        return systemError(": ");
    const unsigned mode = found.st_mode & 0777;
    if (!S_ISDIR(found.st_mode))
        problem = folder + QStringLiteral(" is not a folder");
    else if (found.st_uid != uid)
        problem = folder + QStringLiteral(" belongs to another user");
    else if (mode != 0700)
        problem = folder + QStringLiteral(" is open to other users (mode %1)").arg(mode, 0, 8);
    return problem.isEmpty() ? folder : QString();
}

QString RuntimeInstanceLockPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/tonquill.lock");
    QString problem;
    const QString folder = UserTempFolder(QDir::tempPath(), ::getuid(), problem);
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "tonquill: %s; no instance lock is kept there. Set XDG_RUNTIME_DIR to a folder of your own "
                     "to have one.\n",
                     qPrintable(problem));
        return {};
    }
    return folder + QStringLiteral("/tonquill.lock");
}

InstanceLock::InstanceLock(const QStringList& lockFilePaths)
{
    for (const QString& path : lockFilePaths) {
        if (path.isEmpty())
            continue;
        // Two names for one file would lock the program out by itself.
        const bool again = std::any_of(locks_.begin(), locks_.end(), [&](const auto& lock) {
            return QFileInfo(lock->fileName()).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
        });
        if (again)
            continue;
        locks_.push_back(std::make_unique<QLockFile>(path));
        // Only a dead owner makes a lock stale, never its age.
        locks_.back()->setStaleLockTime(0);
    }
}

bool InstanceLock::PreviousInstanceRunning()
{
    for (const auto& lock : locks_) {
        if (lock->isLocked())
            continue;
        // The folder does not exist yet on a first run.
        QDir().mkpath(QFileInfo(lock->fileName()).absolutePath());
        if (lock->tryLock(0))
            continue;
        // A lock we cannot even create (no such folder, no permission) says
        // nothing about another instance: it does not keep the program out.
        if (lock->error() != QLockFile::LockFailedError)
            continue;
        Release();
        return true;
    }
    return false;
}

void InstanceLock::Release()
{
    for (const auto& lock : locks_)
        if (lock->isLocked())
            lock->unlock();
}

} // namespace tonquill
