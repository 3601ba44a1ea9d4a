#include "instance_lock.h"

#include <QDir>
#include <QFileInfo>

namespace tonquill {

InstanceLock::InstanceLock(const QString& lockFilePath) : lock_(lockFilePath)
{
    // Only a dead owner makes a lock stale, never its age.
    lock_.setStaleLockTime(0);
}

bool InstanceLock::PreviousInstanceRunning()
{
    if (lock_.isLocked())
        return false;
    // The settings folder does not exist yet on a first run.
    QDir().mkpath(QFileInfo(lock_.fileName()).absolutePath());
    if (lock_.tryLock(0))
        return false;
    // A lock we cannot even create (no such folder, no permission) says
    // nothing about another instance: let the program run.
    return lock_.error() == QLockFile::LockFailedError;
}

void InstanceLock::Release()
{
    if (lock_.isLocked())
        lock_.unlock();
}

} // namespace tonquill
