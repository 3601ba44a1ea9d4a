#include "instance_lock.h"

#include <QDir>
#include <QStandardPaths>
#include <unistd.h>

namespace tonquill {

QString DefaultInstanceLockPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/tonquill.lock");
    return QDir::tempPath() + QStringLiteral("/tonquill-%1.lock").arg(getuid());
}

InstanceLock::InstanceLock(const QString& lockFilePath) : lock_(lockFilePath)
{
    // Only a dead owner makes a lock stale, never its age.
    lock_.setStaleLockTime(0);
}

bool InstanceLock::PreviousInstanceRunning()
{
    if (lock_.isLocked())
        return false;
    if (lock_.tryLock(0))
        return false;
    // A lock we cannot even create (no such folder, no permission) says
    // nothing about another instance: let the program run.
    return lock_.error() == QLockFile::LockFailedError;
}

} // namespace tonquill
