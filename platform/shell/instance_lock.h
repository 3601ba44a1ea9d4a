// The previous-instance test: one running Tonquill per user.
//
// The first instance holds a lock file in the user's runtime folder for as
// long as it runs; a lock left behind by an instance that died is taken over.
#ifndef TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H
#define TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H

#include <QLockFile>
#include <QString>

namespace tonquill {

// $XDG_RUNTIME_DIR/tonquill.lock, or a per-user name in the temporary folder.
QString DefaultInstanceLockPath();

class InstanceLock {
public:
    explicit InstanceLock(const QString& lockFilePath = DefaultInstanceLockPath());
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another running instance holds the lock. Otherwise this
    // object takes the lock (once) and keeps it until it is destroyed.
    bool PreviousInstanceRunning();

private:
    QLockFile lock_;
};

} // namespace tonquill

#endif
