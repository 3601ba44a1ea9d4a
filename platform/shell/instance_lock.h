// The previous-instance test: one running Tonquill per user session.
//
// The first instance holds lock files for as long as it runs: one in the
// user's runtime folder and one beside its settings file (the settings store
// names it). A second instance is refused when either is held, so neither a
// second settings folder nor a second runtime folder lets two instances work
// on one card or one settings file. A lock left behind by an instance that
// died is taken over.
#ifndef TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H
#define TONQUILL_PLATFORM_SHELL_INSTANCE_LOCK_H

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tonquill {

// $XDG_RUNTIME_DIR/tonquill.lock, or a per-user name in the temporary folder
// when there is no runtime folder.
QString RuntimeInstanceLockPath();

class InstanceLock {
public:
    // Each lock file's folder is created when it is missing.
    explicit InstanceLock(const QStringList& lockFilePaths);
    explicit InstanceLock(const QString& lockFilePath) : InstanceLock(QStringList{lockFilePath}) {}
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another running instance holds any of the locks; this object
    // then holds none. Otherwise it takes them all (once) and keeps them
    // until it is destroyed.
    bool PreviousInstanceRunning();

    // Gives the lock up before the program ends without destroying this
    // object (an end at once after an interrupted close). Harmless when the
    // lock was never taken.
    void Release();

private:
    std::vector<std::unique_ptr<QLockFile>> locks_;
};

} // namespace tonquill

#endif
