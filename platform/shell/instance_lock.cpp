#include "instance_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <unistd.h>

namespace tonquill {

QString RuntimeInstanceLockPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/tonquill.lock");
    return QDir::tempPath() + QStringLiteral("/tonquill-%1.lock").arg(getuid());
}

InstanceLock::InstanceLock(const QStringList& lockFilePaths)
{
    for (const QString& path : lockFilePaths) {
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
