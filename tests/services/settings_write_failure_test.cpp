// A settings file that cannot be written: the user is told once per run,
// naming the file and the reason, and the program goes on. A file that could
// not be read is no write failure.
#include "app_services.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tonquill {
namespace {

// Collects the store's warnings.
class CapturedWarnings {
public:
    // Installs the collecting handler and keeps the one it replaced for the destructor to restore;
    // the shared list is cleared so each object starts with no texts.
    CapturedWarnings()
    {
        previous_ = qInstallMessageHandler(&CapturedWarnings::Handle);
        texts().clear();
    }
    ~CapturedWarnings() { qInstallMessageHandler(previous_); }
    // One list for all objects, because the handler is a plain function with no object of its own.
    static QStringList& texts()
    {
        static QStringList collected;
        return collected;
    }

private:
    // Every message type is collected, not only warnings.
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) { texts() << text; }
    QtMessageHandler previous_ = nullptr;
};

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Three ways for writes to fail, each checked with its own store and message boxes.
TEST(SettingsWriteFailure, UnwritableFileIsToldOnceAndTheProgramGoesOn)
{
    QTemporaryDir dir;
    // A folder that cannot be made: its parent is a plain file (any user).
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    WriteText(blocker, "not a folder");
    struct Case {
        const char* name;
        QString path;
        // Whether the case also fails when run as root, who can write despite file and folder
        // permissions.
        bool asRootToo;
    };
    // Only the read-only file holds a stored value, so reads there must still give Preset3 while
    // the others give the default.
    std::vector<Case> cases = {
        {"folder under a file", blocker + QStringLiteral("/Tonquill/Tonquill.ini"), true},
        {"read-only file", dir.filePath(QStringLiteral("ro/Tonquill.ini")), false},
        {"read-only folder", dir.filePath(QStringLiteral("rodir/Tonquill.ini")), false},
    };
    QDir().mkpath(dir.filePath(QStringLiteral("ro")));
    WriteText(cases[1].path, "[Preset]\nPresetName=Preset3\n");
    QFile::setPermissions(cases[1].path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(dir.filePath(QStringLiteral("rodir")));
    // The owner may list and enter the folder but not create the settings file in it.
    QFile::setPermissions(dir.filePath(QStringLiteral("rodir")), QFile::ReadOwner | QFile::ExeOwner);

    for (const Case& c : cases) {
        if (!c.asRootToo && geteuid() == 0)
            continue; // the system lets root write anyway
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxes boxes;
        // The single expected box is answered with Ok.
        boxes.Answer(MsgResult::Ok);
        SettingsStore store(c.path);
        ShowSettingsWriteFailures(store, boxes);
        // Captures only what follows setup: two writes and a delete, which must raise one box and
        // three logged warnings.
        CapturedWarnings warnings;

        store.WriteSetting("Windows", "frmMain Left", "120");
        store.WriteSetting("Windows", "frmMain Top", "240");
        store.DeleteSettingSection("SoundCard");

        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(boxes.Last().prompt.contains(c.path)) << boxes.Last().prompt.toStdString();
        EXPECT_TRUE(boxes.Last().prompt.contains(QStringLiteral("could not be written: ")));
        EXPECT_EQ(boxes.Last().style, MsgStyle::Exclamation);
        EXPECT_TRUE(boxes.Problems().empty());
        // Each failed write is logged; reads go on working.
        EXPECT_EQ(warnings.texts().filter(QStringLiteral("could not be written")).size(), 3);
        EXPECT_EQ(store.ReadSetting("Preset", "PresetName", "Preset0"),
                  QString::fromLatin1(c.path == cases[1].path ? "Preset3" : "Preset0"));
    }
    // Gives the folder back its write permission so the temporary folder can be removed with its
    // contents.
    QFile::setPermissions(dir.filePath(QStringLiteral("rodir")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Files that can be read but are malformed: reading and then writing must raise no box and no
// write warning, and the write must reach the file.
TEST(SettingsWriteFailure, MalformedFileReadThenWrittenIsNoFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tonquill.ini"));
    const QByteArray malformed[] = {
        "[Preset\nPresetName=Preset2\n",
        "[Windows]\nfrmMain Left\n=\n[[]]\n",
        QByteArray("\xff\xfe[\x00S\x00", 6),
    };
    for (const QByteArray& text : malformed) {
        WriteText(path, text);
        ScriptedMessageBoxes boxes;
        SettingsStore store(path);
        ShowSettingsWriteFailures(store, boxes);
        CapturedWarnings warnings;
        store.ReadSetting("Preset", "PresetName", "Preset0");
        store.WriteSetting("Windows", "frmMain Left", "120");
        store.WriteSetting("Windows", "frmMain Top", "240");
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_TRUE(warnings.texts().filter(QStringLiteral("could not be written")).isEmpty())
            << warnings.texts().join('\n').toStdString();
        EXPECT_EQ(SettingsStore(path).ReadSetting("Windows", "frmMain Top", -1), QStringLiteral("240"));
    }
}

} // namespace
} // namespace tonquill
