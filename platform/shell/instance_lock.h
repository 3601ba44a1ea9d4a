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

#include <sys/types.h>

namespace tonquill {

// $XDG_RUNTIME_DIR/tonquill.lock or, when there is no runtime folder, the
// same name in UserTempFolder of the temporary folder. Empty, told on
// standard error, when that folder cannot be used either: the lock beside
// the settings then keeps a second instance out alone.
QString RuntimeInstanceLockPath();

// <tempFolder>/tonquill-<uid>, a folder that only that user can use, made
// with mode 0700 when missing. In a shared temporary folder another user can
// take the name first: a folder that is not the user's own directory (a
// symbolic link, another owner) or that others can enter is not used. Empty
// then, with the reason in problem.
QString UserTempFolder(const QString& tempFolder, uid_t uid, QString& problem);

class InstanceLock {
public:
    // Each lock file's folder is created when it is missing; empty paths
    // are left out.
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
