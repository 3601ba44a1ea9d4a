/*
 * Checks SettingsStore, which keeps named sections of named text values in the one file given by
 * its path. ReadSetting answers with text: a stored value as written, or else the default turned
 * into text (88 gives "88", false gives "False"). WriteSetting and DeleteSettingSection reach the
 * file at once, and a store rereads the file, so two stores on one path, or a hand edit, see each
 * other's changes. Section and value names match without regard to letter case. The fixture's
 * helpers read and replace the raw file, and a fresh store on the same path shows what truly
 * reached the disk.
 */
#include "settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tonquill {
namespace {

// Members are built in the order declared: dir, then path inside it, then store on that path, so
// store must stay declared after path and path after dir.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Gives an empty text when the file cannot be opened, so a file that was never written reads
    // as no content.
    QString FileText() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // Replaces the whole file with the given bytes to set up hand-edited content; a failed open
    // stops this helper through ASSERT_TRUE.
    void WriteFileText(const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Tonquill.ini"));
    SettingsStore store{path};
};

// Missing values come back as the default's text, and an empty QString default gives an empty
// text.
TEST_F(SettingsStoreTest, DefaultsAsTextWhenAbsent)
{
    EXPECT_EQ(store.ReadSetting("Preset0", "Attacktime", 88), QStringLiteral("88"));
    EXPECT_EQ(store.ReadSetting("Windows", "frmMain Left", -1), QStringLiteral("-1"));
    EXPECT_EQ(store.ReadSetting("SoundCard", "ThreeMixers", false), QStringLiteral("False"));
    EXPECT_EQ(store.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset0"));
    EXPECT_EQ(store.ReadSetting("Soundcard", "OutputMixer", QString()), QString());

    // A present section without the value also gives the default.
    store.WriteSetting("Preset0", "On", "1");
    EXPECT_EQ(store.ReadSetting("Preset0", "HangTime", 23), QStringLiteral("23"));
    // A stored text is returned as it is, whatever the default's type.
    EXPECT_EQ(store.ReadSetting("Preset0", "On", 1), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(dir.filePath("other.ini")));
}

// Sections and value names are matched case-blind both on read and on write.
TEST_F(SettingsStoreTest, NamesIgnoreLetterCaseBothWays)
{
    store.WriteSetting("Soundcard", "Vista", "80,False");
    EXPECT_EQ(store.ReadSetting("SoundCard", "Vista", ""), QStringLiteral("80,False"));
    EXPECT_EQ(store.ReadSetting("SOUNDCARD", "vista", ""), QStringLiteral("80,False"));

    store.WriteSetting("SoundCard", "SampleRate", "1");
    EXPECT_EQ(store.ReadSetting("Soundcard", "samplerate", "2"), QStringLiteral("1"));

    // Writing with another spelling replaces the one value; the section and
    // the value keep their first spelling.
    store.WriteSetting("SOUNDCARD", "VISTA", "90,True");
    EXPECT_EQ(store.ReadSetting("SoundCard", "Vista", ""), QStringLiteral("90,True"));
    // The raw file shows one section head under the spelling of the first write, Soundcard, and no
    // other spelling or VISTA, so the later writes merged into the existing section and value.
    const QString text = FileText();
    EXPECT_EQ(text.count(QStringLiteral("[Soundcard]")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("[SoundCard]")));
    EXPECT_FALSE(text.contains(QStringLiteral("[SOUNDCARD]")));
    EXPECT_FALSE(text.contains(QStringLiteral("VISTA")));
}

// SoundCard and Soundcard name one section, so one delete drops values written under either
// spelling while the Preset0 and Windows sections stay.
TEST_F(SettingsStoreTest, DeletingSoundCardTakesBothSpellingsAndNothingElse)
{
    store.WriteSetting("SoundCard", "Output", "sink.a");
    store.WriteSetting("SoundCard", "SampleRate", "0");
    store.WriteSetting("Soundcard", "OutputMixer", "state");
    store.WriteSetting("Soundcard", "LineIn", "state2");
    store.WriteSetting("Preset0", "eq 3", "-40");
    store.WriteSetting("Windows", "frmMain Left", "120");

    store.DeleteSettingSection("SoundCard");

    EXPECT_EQ(store.ReadSetting("Soundcard", "OutputMixer", ""), QString()); // first run again
    EXPECT_EQ(store.ReadSetting("SoundCard", "Output", "none"), QStringLiteral("none"));
    EXPECT_EQ(store.ReadSetting("SoundCard", "SampleRate", "2"), QStringLiteral("2"));
    EXPECT_EQ(store.ReadSetting("Preset0", "eq 3", "0"), QStringLiteral("-40"));
    EXPECT_EQ(store.ReadSetting("Windows", "frmMain Left", -1), QStringLiteral("120"));

    // Deleting a section that does not exist is harmless.
    store.DeleteSettingSection("NoSuchSection");
    EXPECT_EQ(store.ReadSetting("Preset0", "eq 3", "0"), QStringLiteral("-40"));
}

// Two heads that differ only in case are merged on read; a write lands on the existing value, a
// delete removes both heads, and a later write starts the section afresh.
TEST_F(SettingsStoreTest, HandEditedSectionsInTwoSpellingsActAsOne)
{
    WriteFileText("[SoundCard]\nOutput=a\n[Soundcard]\nOutputMixer=m\n");
    SettingsStore edited(path);
    EXPECT_EQ(edited.ReadSetting("SOUNDCARD", "Output", ""), QStringLiteral("a"));
    EXPECT_EQ(edited.ReadSetting("soundcard", "OutputMixer", ""), QStringLiteral("m"));
    edited.WriteSetting("SoundCard", "OUTPUTMIXER", "n");
    EXPECT_EQ(edited.ReadSetting("Soundcard", "OutputMixer", ""), QStringLiteral("n"));
    // A separate store on the same path confirms the new value reached the file.
    EXPECT_EQ(SettingsStore(path).ReadSetting("SoundCard", "outputmixer", ""), QStringLiteral("n"));
    edited.DeleteSettingSection("SoundCard");
    EXPECT_EQ(edited.ReadSetting("SoundCard", "Output", "gone"), QStringLiteral("gone"));
    EXPECT_EQ(edited.ReadSetting("SoundCard", "OutputMixer", "gone"), QStringLiteral("gone"));
    edited.WriteSetting("SOUNDCARD", "Output", "b");
    EXPECT_EQ(edited.ReadSetting("SoundCard", "output", ""), QStringLiteral("b"));
}

// Junk lines, broken section heads and stray quotes around the real values:
// the values are read, and a write keeps them.
TEST_F(SettingsStoreTest, HandDamagedFileKeepsItsValues)
{
    // A line without '=', an unclosed section head, a line of percent signs and a value with one
    // quote sit around the real sections.
    WriteFileText("junk without equals sign\n"
                  "[Broken section\n"
                  "[Preset]\n"
                  "PresetName=Preset3\n"
                  "[Preset3]\n"
                  "eq 4=120\n"
                  "%%%\n"
                  "Bass=-40\n"
                  "[Junk]\n"
                  "stray=\"quote\n");
    SettingsStore damaged(path);
    EXPECT_EQ(damaged.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset3"));
    EXPECT_EQ(damaged.ReadSetting("preset3", "EQ 4", "0"), QStringLiteral("120"));
    EXPECT_EQ(damaged.ReadSetting("Preset3", "Bass", "0"), QStringLiteral("-40"));
    EXPECT_EQ(damaged.ReadSetting("Preset3", "Treble", "0"), QStringLiteral("0"));

    // Writing one value rewrites the file; reopening shows the new value and every value read from
    // the damaged file kept.
    damaged.WriteSetting("Preset3", "Treble", "80");
    SettingsStore reopened(path);
    EXPECT_EQ(reopened.ReadSetting("Preset3", "Treble", "0"), QStringLiteral("80"));
    EXPECT_EQ(reopened.ReadSetting("Preset3", "eq 4", "0"), QStringLiteral("120"));
    EXPECT_EQ(reopened.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset3"));
}

// Each text goes into its own value v0, v1 and so on; commas, separators, comment marks, quotes,
// escapes, a tab, non-ASCII letters and the word true must come back unchanged, and the empty text
// must read as empty, not as the default absent.
TEST_F(SettingsStoreTest, AnyTextSurvivesAsValue)
{
    const QString values[] = {
        QStringLiteral("80,False,12,0,,"), // the saved level string: commas kept as text
        QStringLiteral(",leading comma"),
        QStringLiteral(" blanks around "),
        QStringLiteral("a;b=c#d"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("@Variant(x)"),
        QStringLiteral("back\\slash/and/slash"),
        QStringLiteral("tab\there"),
        QStringLiteral("Ünïcödé"),
        QStringLiteral("true"),
        QString(),
    };
    int n = 0;
    for (const QString& value : values)
        store.WriteSetting("Values", QStringLiteral("v%1").arg(n++), value);
    SettingsStore fresh(path); // read back from the file, not from memory
    n = 0;
    for (const QString& value : values) {
        // Names the failing value, since the loop shares one EXPECT.
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(fresh.ReadSetting("Values", QStringLiteral("v%1").arg(n++), "absent"), value);
    }
}

// Section and value names holding blanks, slashes, backslashes and percent signs are each stored
// as a single name.
TEST_F(SettingsStoreTest, NamesWithBlanksAndSlashesStayOneName)
{
    const QString warn = QStringLiteral("USB Audio/Line\\In 50% Warn");
    store.WriteSetting(warn, "NeverSeeWarn", "1");
    store.WriteSetting("Preset2", "eq 0", "-200");
    store.WriteSetting("Windows", "frmDevices Top", "300");
    store.WriteSetting("Odd", "a/b\\c", "x");

    SettingsStore fresh(path);
    EXPECT_EQ(fresh.ReadSetting(warn, "NeverSeeWarn", 0), QStringLiteral("1"));
    // The whole device name is matched case-blind too.
    EXPECT_EQ(fresh.ReadSetting(warn.toLower(), "neverseewarn", 0), QStringLiteral("1"));
    EXPECT_EQ(fresh.ReadSetting("Preset2", "eq 0", "0"), QStringLiteral("-200"));
    EXPECT_EQ(fresh.ReadSetting("Windows", "frmDevices Top", -1), QStringLiteral("300"));
    EXPECT_EQ(fresh.ReadSetting("Odd", "a/b\\c", ""), QStringLiteral("x"));
    // No nesting: the parts of the device name are no sections of their own.
    EXPECT_EQ(fresh.ReadSetting("USB Audio", "Line\\In 50% Warn/NeverSeeWarn", "no"), QStringLiteral("no"));
    EXPECT_EQ(fresh.ReadSetting("USB Audio/Line", "In 50% Warn/NeverSeeWarn", "no"), QStringLiteral("no"));
    EXPECT_EQ(fresh.ReadSetting("Odd", "a", "no"), QStringLiteral("no"));
    // An escape-like name is not confused with an escaped one.
    EXPECT_EQ(fresh.ReadSetting("USB Audio%2FLine%5CIn 50% Warn", "NeverSeeWarn", 0), QStringLiteral("0"));

    // A delete through fresh is seen by store, a separate object on the same file, and the
    // unrelated Preset2 section stays.
    fresh.DeleteSettingSection(warn);
    EXPECT_EQ(store.ReadSetting(warn, "NeverSeeWarn", 0), QStringLiteral("0"));
    EXPECT_EQ(store.ReadSetting("Preset2", "eq 0", "0"), QStringLiteral("-200"));
}

// Section names with brackets, '=', ';', '#', a leading blank, non-ASCII letters and backslashes
// each make their own section; General and %General must stay two sections, and each name stores
// its own index, so any two that collapse into one read back a wrong number.
TEST_F(SettingsStoreTest, DeviceNamesOfAnyShapeMakeOneSection)
{
    const QString names[] = {
        QStringLiteral("HDA Intel PCH [ALC892 Analog]Warn"),
        QStringLiteral("a=b;c#d Warn"),
        QStringLiteral(" Lautsprecher für Büro Warn"),
        QStringLiteral("General"),
        QStringLiteral("%General"),
        QStringLiteral("\\\\server\\share Warn"),
    };
    int n = 0;
    for (const QString& name : names)
        store.WriteSetting(name, "NeverSeeWarn", QString::number(n++));
    SettingsStore fresh(path);
    n = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(fresh.ReadSetting(name, "NeverSeeWarn", -1), QString::number(n++));
    }
}

// Two stores on one path: each write or delete is on disk before the call returns, and the other
// store reads the change without being reopened.
TEST_F(SettingsStoreTest, WritesReachTheFileAtOnceAndOthersChangesAreSeen)
{
    SettingsStore other(path);
    EXPECT_EQ(other.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset0"));

    store.WriteSetting("Preset", "PresetName", "Preset4");
    EXPECT_TRUE(FileText().contains(QStringLiteral("PresetName=Preset4")));
    EXPECT_EQ(other.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset4"));

    other.DeleteSettingSection("Preset");
    EXPECT_FALSE(FileText().contains(QStringLiteral("PresetName")));
    EXPECT_EQ(store.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset0"));

    // A file put in place behind the store's back (another program's).
    WriteFileText("[Preset]\nPresetName=Preset2\n[Preset2]\nBass=-20\n");
    // The store picks up the replaced file on its next read.
    EXPECT_EQ(store.ReadSetting("Preset", "PresetName", "Preset0"), QStringLiteral("Preset2"));
    EXPECT_EQ(store.ReadSetting("Preset2", "Bass", "0"), QStringLiteral("-20"));
}

// A value with bare commas typed by hand reads back as the whole text after '=', trailing comma
// included.
TEST_F(SettingsStoreTest, HandEditedBareCommasReadAsOneText)
{
    WriteFileText("[Soundcard]\nVista=80,False,12,1,\n");
    EXPECT_EQ(SettingsStore(path).ReadSetting("SoundCard", "Vista", ""), QStringLiteral("80,False,12,1,"));
}

// UserFilePath is the folder in XDG_CONFIG_HOME joined with Tonquill/Tonquill.ini, and a store
// built without a path uses it; the variable points at a temporary folder during the test and is
// set back at the end.
TEST(SettingsStoreLocation, TheUserStoreFollowsTheConfigurationFolder)
{
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString expected = config.path() + QStringLiteral("/Tonquill/Tonquill.ini");
    EXPECT_EQ(SettingsStore::UserFilePath(), expected);
    {
        // The first write creates the file, and the Tonquill folder with it, at that path.
        SettingsStore user;
        user.WriteSetting("Windows", "frmMain Top", "15");
        EXPECT_EQ(user.FilePath(), expected);
    }
    EXPECT_TRUE(QFile::exists(expected));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace tonquill
