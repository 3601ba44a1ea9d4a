// The per-user settings store: sections of text values under the
// application "Tonquill", kept in an INI file in the user's configuration
// folder.
//
// Section and value names are compared without regard to letter case (a
// value written under "Soundcard" is read under "SoundCard"); an existing
// name keeps the spelling it was first written with. Names may hold blanks,
// "/" and "\" (a section built from a device name): they never nest
// sections. The store reads its file once and answers reads from what it
// keeps, reading the file again only when it changed on disk (another store
// or program wrote it): a large or damaged file costs one parse, not one per
// read. Every write reaches the file before WriteSetting returns, so a
// program that ends right after a write loses nothing.
//
// A write that cannot reach the file (a read-only file, a folder that cannot
// be written) is logged each time; the first one of the store's life is also
// handed to the write-failure handler, which the application turns into a
// message box. A file that could not be read is no write failure.
#ifndef TONQUILL_SERVICES_SETTINGS_STORE_H
#define TONQUILL_SERVICES_SETTINGS_STORE_H

#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tonquill {

class SettingsStore {
public:
    // The user's own store: <config folder>/Tonquill/Tonquill.ini.
    SettingsStore();
    // A store in the given file (tests use a temporary folder).
    explicit SettingsStore(const QString& iniFilePath);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The stored text, or the default as text when the value or its section
    // is absent: 88 gives "88", false gives "False", a text stays as it is.
    QString ReadSetting(const QString& section, const QString& name, const QString& defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name, const char* defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name, int defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name, bool defaultValue) const;

    // Creates the section and the value when missing, replaces the old text.
    void WriteSetting(const QString& section, const QString& name, const QString& value);

    // Removes the section with all its values.
    void DeleteSettingSection(const QString& section);

    // From now on writes and deletions change nothing: a start ended before
    // it finished leaves the settings as it found them.
    void StopWriting() { writing_ = false; }

    QString FilePath() const { return settings_.fileName(); }

    // The lock file that marks a running program on this store's file: it
    // lies beside the file, so two programs never share one store.
    QString InstanceLockPath() const;

    // Called once, at the first write that fails, with a message naming the
    // file and the reason.
    using WriteFailureHandler = std::function<void(const QString& message)>;
    void SetWriteFailureHandler(WriteFailureHandler handler) { writeFailed_ = std::move(handler); }

    // Where the user's own store lives (follows XDG_CONFIG_HOME).
    static QString UserFilePath();

private:
    // The file's values, by section and value name folded to one letter
    // case; a section is taken from the file at its first read.
    using Values = QHash<QString, QString>;
    const Values& SectionValues(const QString& section) const;
    // Reads the file again, forgetting what was kept, when it changed on disk
    // since the store last read or wrote it.
    void FollowFile() const;
    void NoteFile() const;
    // The file's size and time of change, by which a change on disk shows.
    struct FileMark {
        qint64 size = -1; // -1: no file
        QDateTime time;
        bool operator==(const FileMark&) const = default;
    };
    FileMark MarkOfFile() const;
    QStringList MatchingSections(const QString& section) const;
    void Flush();

    mutable QSettings settings_;
    mutable std::optional<QHash<QString, QStringList>> groups_; // folded section -> its spellings in the file
    mutable QHash<QString, Values> values_;
    mutable FileMark fileMark_;
    WriteFailureHandler writeFailed_;
    bool writing_ = true;
    bool writeFailureShown_ = false;
};

// A stored value taken as a whole number: the whole text (blanks around it
// allowed) must be a decimal number, rounded to the nearest whole number,
// halves to even. Anything else, or a number beyond the 32-bit range, gives
// nothing (or fallback).
std::optional<int> WholeNumber(const QString& text);
int WholeNumberOrDefault(const QString& text, int fallback);

} // namespace tonquill

#endif
