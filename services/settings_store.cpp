/*
 * Keeps an INI file behind QSettings while making section and value names case-insensitive and
 * never nested. Each read first calls FollowFile, which compares the file's size and time with the
 * mark noted at the last read or write and drops both caches when they differ. SectionValues then
 * builds one table per folded section, from every spelling that MatchingSections finds. A write
 * looks for an existing spelling of the section and name, sets the value, syncs it at once in
 * Flush and then patches the caches rather than dropping them. WholeNumber turns stored text into
 * an int.
 */
#include "settings_store.h"

#include "app_title.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tonquill {

namespace {

// QSettings reads "/" and "\" in a name as a group separator: escape them
// (and the escape character itself) so that any text stays one name.
QString EscapedName(const QString& name)
{
    // Escaping "%" as well keeps the mapping one-to-one: "a/b" becomes "a%2Fb", while a literal
    // "a%2Fb" becomes "a%252Fb", so two different names never share one key.
    QString escaped;
    escaped.reserve(name.size());
    for (QChar ch : name) {
        if (ch == QLatin1Char('%'))
            escaped += QStringLiteral("%25");
        else if (ch == QLatin1Char('/'))
            escaped += QStringLiteral("%2F");
        else if (ch == QLatin1Char('\\'))
            escaped += QStringLiteral("%5C");
        else
            escaped += ch;
    }
    return escaped;
}

QString FindName(const QStringList& names, const QString& wanted)
{
    // The first match in the file's order wins; with no match the result is empty text, which the
    // caller takes as not found.
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

// A hand-edited value with bare commas comes back from QSettings as a list.
QString AsText(const QVariant& value)
{
    // For example a=1,2,3 is read back as ["1","2","3"], and joining gives "1,2,3" again.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// Why the file cannot be written, as the system tells it.
QString WriteFailureReason(const QString& path)
{
    // Probes the way a writer would: an existing file is opened read-write; otherwise the folder
    // is made and a temporary file is created beside the path. When every probe succeeds, only the
    // general reason is left.
    const QFileInfo info(path);
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return file.errorString();
    } else {
        const QString folder = info.absolutePath();
        if (!QDir(folder).exists() && !QDir().mkpath(folder))
            return QStringLiteral("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder));
        QTemporaryFile probe(path);
        if (!probe.open())
            return probe.errorString();
    }
    return QStringLiteral("the file could not be saved");
}

} // namespace

SettingsStore::SettingsStore() : SettingsStore(UserFilePath()) {}

SettingsStore::SettingsStore(const QString& iniFilePath) : settings_(iniFilePath, QSettings::IniFormat)
{
    // The mark noted here makes the first FollowFile see no change; the caches start empty and
    // fill at the first read.
    NoteFile();
}

SettingsStore::FileMark SettingsStore::MarkOfFile() const
{
    const QFileInfo file(settings_.fileName());
    // A missing file gives the default mark (size -1), so a file that appears later, or vanishes,
    // counts as a change.
    if (!file.exists())
        return {};
    return {file.size(), file.lastModified()};
}

void SettingsStore::NoteFile() const
{
    fileMark_ = MarkOfFile();
}

void SettingsStore::FollowFile() const
{
    if (MarkOfFile() == fileMark_)
        return;
    // sync reloads the file's contents before the cached tables are dropped and rebuilt on demand.
    settings_.sync();
    groups_.reset();
    values_.clear();
    NoteFile();
}

QString SettingsStore::UserFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/%1/%1.ini").arg(QLatin1String(AppTitle));
}

QStringList SettingsStore::MatchingSections(const QString& section) const
{
    // Built once from the file's top-level groups and dropped by FollowFile; under "soundcard" it
    // lists both "SoundCard" and "soundcard" when the file holds both.
    if (!groups_) {
        groups_.emplace();
        for (const QString& group : settings_.childGroups())
            (*groups_)[group.toCaseFolded()] << group;
    }
    return groups_->value(EscapedName(section).toCaseFolded());
}

const SettingsStore::Values& SettingsStore::SectionValues(const QString& section) const
{
    const QString folded = EscapedName(section).toCaseFolded();
    // Every section asked for is cached, even an absent one as an empty table, so repeated reads
    // of missing values do not query QSettings again.
    if (const auto kept = values_.constFind(folded); kept != values_.constEnd())
        return *kept;
    // A name in several spellings: the first section that holds it, and
    // there its first spelling, as the file lists them.
    Values values;
    for (const QString& group : MatchingSections(section)) {
        settings_.beginGroup(group);
        for (const QString& key : settings_.childKeys()) {
            const QString foldedKey = key.toCaseFolded();
            // First spelling wins: with [Sound] Rate=1 listed before [sound] rate=2, the read
            // gives "1".
            if (!values.contains(foldedKey))
                values.insert(foldedKey, AsText(settings_.value(key)));
        }
        settings_.endGroup();
    }
    return *values_.insert(folded, values);
}

QString SettingsStore::ReadSetting(const QString& section, const QString& name, const QString& defaultValue) const
{
    FollowFile();
    const Values& values = SectionValues(section);
    const auto found = values.constFind(EscapedName(name).toCaseFolded());
    return found == values.constEnd() ? defaultValue : *found;
}

QString SettingsStore::ReadSetting(const QString& section, const QString& name, const char* defaultValue) const
{
    // Without this overload a string literal would pick the bool overload, since that standard
    // conversion beats the conversion to QString.
    return ReadSetting(section, name, QString::fromUtf8(defaultValue));
}

QString SettingsStore::ReadSetting(const QString& section, const QString& name, int defaultValue) const
{
    return ReadSetting(section, name, QString::number(defaultValue));
}

QString SettingsStore::ReadSetting(const QString& section, const QString& name, bool defaultValue) const
{
    return ReadSetting(section, name, defaultValue ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsStore::WriteSetting(const QString& section, const QString& name, const QString& value)
{
    if (!writing_)
        return;
    FollowFile();
    const QString wantedName = EscapedName(name);
    // No matching section: a new one is created under the escaped name as passed; otherwise the
    // first spelling is used, unless a later one already holds the name.
    const QStringList sections = MatchingSections(section);
    QString group = sections.isEmpty() ? EscapedName(section) : sections.first();
    QString key = wantedName;
    // For example, [Sound] lacks Rate but [sound] has rate=2: the write goes to [sound] as rate,
    // the same place SectionValues reads it from.
    for (const QString& candidate : sections) {
        settings_.beginGroup(candidate);
        const QString existing = FindName(settings_.childKeys(), wantedName);
        settings_.endGroup();
        if (!existing.isEmpty()) {
            group = candidate;
            key = existing;
            break;
        }
    }
    settings_.beginGroup(group);
    settings_.setValue(key, value);
    settings_.endGroup();
    // Flush notes the new mark, so the next FollowFile does not drop the caches patched below.
    Flush();

    const QString folded = group.toCaseFolded();
    // The new section is added only when the table exists; an unbuilt table picks it up from the
    // file later.
    if (sections.isEmpty() && groups_)
        (*groups_)[folded] << group;
    // Only a section already cached is patched; one not yet read is loaded from the file when it
    // is first asked for.
    if (const auto kept = values_.find(folded); kept != values_.end())
        kept->insert(key.toCaseFolded(), value);
}

void SettingsStore::DeleteSettingSection(const QString& section)
{
    if (!writing_)
        return;
    FollowFile();
    // Every spelling of the section is removed, not only the first.
    for (const QString& group : MatchingSections(section))
        settings_.remove(group);
    Flush();

    const QString folded = EscapedName(section).toCaseFolded();
    // Dropping the folded entries means a later read finds no section and gives defaults.
    values_.remove(folded);
    if (groups_)
        groups_->remove(folded);
}

QString SettingsStore::InstanceLockPath() const
{
    const QFileInfo file(FilePath());
    // For /x/Tonquill.ini this gives /x/Tonquill.instance.lock; completeBaseName drops only the
    // last suffix.
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".instance.lock");
}

void SettingsStore::Flush()
{
    settings_.sync();
    NoteFile(); // the file as this store wrote it: nothing to read again
    // The status keeps the first error it met, a read's format error too: a
    // failed write shows as an access error or as a file that cannot be
    // opened for writing.
    if (settings_.status() != QSettings::AccessError && settings_.isWritable())
        return;
    const QString reason = WriteFailureReason(settings_.fileName());
    qWarning("Tonquill: the settings file %s could not be written: %s", qPrintable(settings_.fileName()),
             qPrintable(reason));
    // Each failure is logged. The handler runs only once, and only when one is set, so a failure
    // before SetWriteFailureHandler does not use up that one message.
    if (writeFailureShown_ || !writeFailed_)
        return;
    writeFailureShown_ = true;
    writeFailed_(QStringLiteral("The settings file %1 could not be written: %2.\r"
                                "Changes to the settings are not kept.")
                     .arg(QDir::toNativeSeparators(settings_.fileName()), reason));
}

std::optional<int> WholeNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Plain decimal text only: no "inf", "nan" or hexadecimal forms.
    for (QChar ch : trimmed)
        if (!(ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-') || ch == QLatin1Char('+') ||
              ch == QLatin1Char('e') || ch == QLatin1Char('E')))
            return std::nullopt;
    bool ok = false;
    // The C locale makes "1.5" parse the same under any user locale; commas were already rejected
    // above.
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // In the default rounding mode halves go to even: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0.
    const double rounded = std::nearbyint(value);
    // The range is checked after rounding: "2147483647.4" gives 2147483647, while "2147483647.5"
    // rounds to 2147483648 and is refused.
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<int>(rounded);
}

int WholeNumberOrDefault(const QString& text, int fallback)
{
    // For example "1e3" gives 1000, while "12abc" fails the character check and gives fallback.
    return WholeNumber(text).value_or(fallback);
}

} // namespace tonquill
