// The previous-instance test: one running Tonquill per settings file.
//
// The first instance holds a lock file beside its settings file for as long
// as it runs (the settings store names it), so two instances can never work
// on one settings file, whatever else differs between them; a lock left
// behind by an instance that died is taken over.
#ifndef TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H
#define TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H

#include <QLockFile>
#include <QString>

namespace tonquill {

class InstanceLock {
public:
    // The lock file's folder is created when it is missing.
    explicit InstanceLock(const QString& lockFilePath);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another running instance holds the lock. Otherwise this
    // object takes the lock (once) and keeps it until it is destroyed.
    bool PreviousInstanceRunning();

    // Gives the lock up before the program ends without destroying this
    // object (an end at once after an interrupted close). Harmless when the
    // lock was never taken.
    void Release();

private:
    QLockFile lock_;
};

} // namespace tonquill

#endif
