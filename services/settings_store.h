// The per-user settings store: sections of text values under the
// application "Tonquill", kept in an INI file in the user's configuration
// folder.
//
// Section and value names are compared without regard to letter case (a
// value written under "Soundcard" is read under "SoundCard"); an existing
// name keeps the spelling it was first written with. Names may hold blanks,
// "/" and "\" (a section built from a device name): they never nest
// sections. Every write reaches the file before WriteSetting returns, and
// every read looks at the file again, so two stores on one file (or a
// program that ends right after a write) never disagree.
#ifndef TONQUILL_SERVICES_SETTINGS_STORE_H
#define TONQUILL_SERVICES_SETTINGS_STORE_H

#include <QSettings>
#include <QString>
#include <QStringList>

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
    QString ReadSetting(const QString& section, const QString& name,
                        const QString& defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name,
                        const char* defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name, int defaultValue) const;
    QString ReadSetting(const QString& section, const QString& name, bool defaultValue) const;

    // Creates the section and the value when missing, replaces the old text.
    void WriteSetting(const QString& section, const QString& name, const QString& value);

    // Removes the section with all its values.
    void DeleteSettingSection(const QString& section);

    QString FilePath() const { return settings_.fileName(); }

    // Where the user's own store lives (follows XDG_CONFIG_HOME).
    static QString UserFilePath();

private:
    QStringList MatchingSections(const QString& section) const;
    void Flush();

    mutable QSettings settings_;
};

// A stored value taken as a whole number: the whole text (blanks around it
// allowed) must be a decimal number, rounded to the nearest whole number,
// halves to even. Anything else, or a number beyond the 32-bit range, gives
// fallback.
int WholeNumberOrDefault(const QString& text, int fallback);

} // namespace tonquill

#endif
