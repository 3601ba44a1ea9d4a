// The menu bar: its tree and captions, and what each item does.
#include "main_controls.h"
#include "menu_rig.h"
#include "version_info.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QSlider>

namespace tonquill::test {
namespace {

// Drives the main window's menu bar with the mouse through the MenuTest rig's Choose and OpenMenu,
// and checks each item against the test services in t. The shell records started programs, help
// requests and opened pages; the boxes record message boxes and give scripted answers; the
// settings store holds what closing saved. Captions lists a menu's item texts, with "-" for
// separators, and Page builds an expected web address. Tests set OsMajorVersion to pick between
// the sound-server path (6) and the legacy path (5), and attach callbacks to see which dialog an
// item makes or shows. Failures must end in a message box, with the window still open.
QStringList Captions(const QMenu* menu)
{
    QStringList captions;
    for (const QAction* item : menu->actions())
        captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return captions;
}

QString Page(const char* path)
{
    // The host comes from a build definition and is joined to the given path.
    return QStringLiteral("http://" TONQUILL_EXPECTED_WEB_HOST) + QString::fromLatin1(path);
}

TEST_F(MenuTest, TreeCaptionsAndShortcut)
{
    QStringList bar;
    for (const QAction* title : window.menuBar()->actions())
        bar << title->text();
    EXPECT_EQ(bar, QStringList({"&File", "&Setup", "&Help"}));
    EXPECT_EQ(Captions(menu.mnuFile), QStringList({"E&xit"}));
    EXPECT_EQ(Captions(menu.mnuSetUp), QStringList({"Set Audio Levels...", "Select Sound Card...", "Window Mixers",
                                                    "&Reset Equalizer", "System Devices..."}));
    // The third Setup entry opens the Windows submenu.
    EXPECT_EQ(menu.mnuSetUp->actions()[2]->menu(), menu.mnuWindows);
    EXPECT_EQ(Captions(menu.mnuWindows), QStringList({"Output  (Play Control)...", "Input     (Record Control)..."}));
    EXPECT_EQ(Captions(menu.mnuHelp), QStringList({"&Contents && Index...", "-", "Check For Updates...",
                                                   "Website FAQ...", "Email Kelvo Software...", "-", "About..."}));
    EXPECT_EQ(menu.mnu_ResetEqualizer->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    // Every menu and item carries its form name.
    QStringList names;
    // Names are gathered in menu order. A submenu gives its own name in place of its action's,
    // followed by its items.
    for (const QMenu* top : {menu.mnuFile, menu.mnuSetUp, menu.mnuHelp}) {
        names << top->objectName();
        for (const QAction* item : top->actions()) {
            names << (item->menu() != nullptr ? item->menu()->objectName() : item->objectName());
            if (item->menu() != nullptr)
                for (const QAction* inner : item->menu()->actions())
                    names << inner->objectName();
        }
    }
    EXPECT_EQ(names, QStringList({"mnuFile", "mnu_exit", "mnuSetUp", "mnusoundcard1", "mnuSoundDevices", "mnuWindows",
                                  "mnuPlayControl", "mnuRecording", "mnu_ResetEqualizer", "mnuSystemDevices", "mnuHelp",
                                  "mnuHelpContent", "mneSep2", "mnuCheckUpdates", "mnuWebFaq", "mnuemail", "mnuSep1",
                                  "mnuAbout"}));
}

TEST_F(MenuTest, ExitRunsTheWindowsOwnClosing)
{
    int closeEvents = 0;
    // The filter counts close events without consuming them (it returns false), so the window
    // still handles each one.
    struct CloseCounter : QObject {
        int& count;
        explicit CloseCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Close;
            return false;
        }
    } counter(closeEvents);
    window.installEventFilter(&counter);
    // A known position, which the close handling then saves.
    window.move(90, 60);

    Choose(menu.mnuFile, menu.mnu_exit);

    // The close box delivers the same close event; its handling saved the
    // window's place and closed it.
    EXPECT_EQ(closeEvents, 1);
    EXPECT_FALSE(window.isVisible());
    // The stored Left and Top are what closing writes for the position set by move above.
    EXPECT_EQ(t.settings.ReadSetting("Windows", "frmMain Left", "x"), QStringLiteral("1350"));
    EXPECT_EQ(t.settings.ReadSetting("Windows", "frmMain Top", "x"), QStringLiteral("900"));
    // Closing the window does not end the program through the end service.
    EXPECT_FALSE(t.end.Ended());
    window.removeEventFilter(&counter);
}

TEST_F(MenuTest, CtrlRAndTheMenuItemResetTheEqualizer)
{
    // The band table and the bin width, which the curve needs.
    window.Dsp().BinWidthHz = t.state.SampleRateHz / 4096.0;
    MainControls& controls = window.Controls();
    // This rig loads no preset, so defaults are reloaded and the section is set directly.
    controls.ReloadDefaults();
    controls.PresetSection = QStringLiteral("Preset0");
    for (int band : {0, 4}) {
        // Bands 0 and 4 and bass are moved away from flat before the reset.
        controls.EQ_Control[band]->setValue(-60);
        controls.EQ_Control_Apply(band);
    }
    controls.sldBass->setValue(40);
    controls.sldBass_Apply();

    // The shortcut only reaches an active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);

    EXPECT_EQ(controls.EQ_Control[4]->value(), 0);
    EXPECT_DOUBLE_EQ(window.Dsp().EqBandGain[4], 1.0);
    // Band 4 gets the reset text with a blank, and band 0 the text without one, the same as the
    // reset button gives.
    EXPECT_EQ(controls.EQ_Setting[4]->text(), QStringLiteral("0.0 db"));
    EXPECT_EQ(controls.EQ_Setting[0]->text(), QStringLiteral("0.0db"));
    EXPECT_EQ(controls.lblBass->text(), QStringLiteral("0.0db"));
    EXPECT_EQ(t.settings.ReadSetting("Preset0", "Bass", "x"), QStringLiteral("0"));

    // Moved again, so the menu item has something to reset.
    controls.EQ_Control[4]->setValue(-60);
    controls.EQ_Control_Apply(4);
    Choose(menu.mnuSetUp, menu.mnu_ResetEqualizer);
    EXPECT_EQ(controls.EQ_Setting[4]->text(), QStringLiteral("0.0 db"));
    EXPECT_DOUBLE_EQ(window.Dsp().EqBandGain[4], 1.0);
}

// The window tools of each path: the item, the path, the mixer devices, and
// the argument list started with its window style.
TEST_F(MenuTest, SoundToolsOfEachPath)
{
    t.shell.programsOnPath = {{"alsamixer", "/usr/bin/alsamixer"},
                              {"x-terminal-emulator", "/usr/bin/x-terminal-emulator"}};
    // On the legacy path the mixer runs inside the terminal emulator through -e.
    const QStringList inTerminal{"/usr/bin/x-terminal-emulator", "-e", "/usr/bin/alsamixer"};
    struct Case {
        const char* what;
        QMenu* menu;
        QAction* item;
        int os;
        const char* outputDevice;
        const char* inputDevice;
        QStringList arguments;
        int style;
    };
    // An hw:N device gives -c N, and another name is passed with -D. An empty device adds no card.
    // Play control reads the output device, and record control reads the input device.
    const Case cases[] = {
        {"play control, sound server", menu.mnuWindows, menu.mnuPlayControl, 6, "hw:1", "hw:1",
         {"pavucontrol", "--tab=3"}, 2},
        {"record control, sound server", menu.mnuWindows, menu.mnuRecording, 6, "hw:1", "hw:1",
         {"pavucontrol", "--tab=4"}, 1},
        {"system devices, sound server", menu.mnuSetUp, menu.mnuSystemDevices, 6, "", "", {"pavucontrol"}, 1},
        {"play control, card 0", menu.mnuWindows, menu.mnuPlayControl, 5, "hw:0", "hw:3",
         inTerminal + QStringList{"-c", "0", "-V", "playback"}, 1},
        {"play control, card 2", menu.mnuWindows, menu.mnuPlayControl, 5, "hw:2", "hw:0",
         inTerminal + QStringList{"-c", "2", "-V", "playback"}, 1},
        {"record control, card 3", menu.mnuWindows, menu.mnuRecording, 5, "hw:0", "hw:3",
         inTerminal + QStringList{"-c", "3", "-V", "capture"}, 1},
        {"record control, configured card", menu.mnuWindows, menu.mnuRecording, 5, "hw:0", "radio",
         inTerminal + QStringList{"-D", "radio", "-V", "capture"}, 1},
        {"play control, no mixer device matched", menu.mnuWindows, menu.mnuPlayControl, 5, "", "",
         inTerminal + QStringList{"-V", "playback"}, 1},
        {"system devices, default card", menu.mnuSetUp, menu.mnuSystemDevices, 5, "hw:1", "hw:1", inTerminal, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so each choice must start exactly one program.
        t.shell.startedPrograms.clear();
        t.state.OsMajorVersion = c.os;
        t.state.OutputMixerDevice = QString::fromLatin1(c.outputDevice);
        t.state.InputMixerDevice = QString::fromLatin1(c.inputDevice);
        Choose(c.menu, c.item);
        ASSERT_EQ(t.shell.startedPrograms.size(), 1u);
        EXPECT_EQ(t.shell.startedPrograms[0].arguments, c.arguments);
        EXPECT_EQ(t.shell.startedPrograms[0].windowStyle, c.style);
    }
    // No case shows a box.
    EXPECT_EQ(t.boxes.Count(), 0);
}

TEST_F(MenuTest, ToolThatCannotStartIsToldAndTheProgramGoesOn)
{
    t.shell.missingPrograms = {"pavucontrol"};
    // One Ok answer for each of the two boxes expected.
    t.boxes.Answer({MsgResult::Ok, MsgResult::Ok});
    Choose(menu.mnuWindows, menu.mnuPlayControl);
    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(t.boxes.Last().title, QStringLiteral("Tonquill"));
    EXPECT_EQ(t.boxes.Last().style, MsgStyle::Exclamation);
    EXPECT_TRUE(t.boxes.Last().prompt.startsWith("Unable to start pavucontrol: "));
    EXPECT_TRUE(t.boxes.Last().prompt.contains("sudo apt-get install pavucontrol"));

    // Legacy path, no alsamixer on the PATH: nothing started, the package named.
    t.state.OsMajorVersion = 5;
    t.shell.startedPrograms.clear();
    Choose(menu.mnuWindows, menu.mnuRecording);
    EXPECT_TRUE(t.shell.startedPrograms.empty());
    ASSERT_EQ(t.boxes.Count(), 2);
    EXPECT_TRUE(t.boxes.Last().prompt.contains("\"alsa-utils\""));

    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(t.end.Ended());
    // Every box shown had a scripted answer.
    EXPECT_TRUE(t.boxes.Problems().empty());
}

TEST_F(MenuTest, HelpOpensTheContentsAndAMissingPageIsNotFatal)
{
    t.state.HelpFile = t.dir.filePath("tonquill.chm");
    // The help request fails, yet no box is shown for it.
    t.shell.failHelp = true;
    Choose(menu.mnuHelp, menu.mnuHelpContent);
    ASSERT_EQ(t.shell.helpRequests.size(), 1u);
    EXPECT_EQ(t.shell.helpRequests[0].helpFile, t.state.HelpFile);
    EXPECT_EQ(t.shell.helpRequests[0].topic, HelpContents);
    EXPECT_EQ(t.boxes.Count(), 0);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MenuTest, WebItemsAskFirstAndOpenTheirPage)
{
    const QString version = VersionNumberText(ThisProgramVersion());
    // The version text must match the version the build expects.
    EXPECT_EQ(version, QStringLiteral(TONQUILL_EXPECTED_VERSION));
    struct Case {
        QAction* item;
        const char* question;
        QString page;
    };
    const Case cases[] = {
        {menu.mnuCheckUpdates, "Proceed with update check ?", Page("/check_tonquill_version.asp?Version=") + version},
        {menu.mnuWebFaq, "Proceed ?", Page("/tonquillFAQ.htm")},
        {menu.mnuemail, "Continue ?", Page("/sendemail/contactform.asp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        t.shell.webPages.clear();
        t.boxes.Clear();

        // Answered No, the item opens nothing.
        t.boxes.Answer(MsgResult::No);
        Choose(menu.mnuHelp, c.item);
        ASSERT_EQ(t.boxes.Count(), 1);
        EXPECT_EQ(t.boxes.Last().prompt, QStringLiteral("You must be connected to the Internet to continue.\r\r") +
                                             QString::fromLatin1(c.question));
        EXPECT_EQ(t.boxes.Last().style, MsgStyle::YesNo);
        EXPECT_EQ(t.boxes.Last().title, QStringLiteral("Tonquill"));
        EXPECT_TRUE(t.shell.webPages.empty());

        // Answered Yes, exactly the item's page opens.
        t.boxes.Answer(MsgResult::Yes);
        Choose(menu.mnuHelp, c.item);
        EXPECT_EQ(t.boxes.Count(), 2);
        EXPECT_EQ(t.shell.webPages, std::vector<QString>{c.page});
    }
    EXPECT_TRUE(t.boxes.Problems().empty());
}

TEST_F(MenuTest, PageNothingCanOpenIsTold)
{
    t.shell.failWebPages = true;
    // Yes to the question, then Ok to the error box.
    t.boxes.Answer({MsgResult::Yes, MsgResult::Ok});
    Choose(menu.mnuHelp, menu.mnuWebFaq);
    ASSERT_EQ(t.boxes.Count(), 2);
    EXPECT_EQ(t.boxes.Last().prompt,
              QStringLiteral("Unable to execute command Error: No program could open ") + Page("/tonquillFAQ.htm"));
    EXPECT_EQ(t.boxes.Last().style, MsgStyle::OkOnly);
    EXPECT_EQ(t.boxes.Last().title, QStringLiteral("Tonquill"));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MenuTest, DialogItemsWaitForTheirDialog)
{
    // The main window attaches the device dialog and both sound controls dialogs.
    EXPECT_TRUE(menu.mnuSoundDevices->isEnabled());
    OpenMenu(menu.mnuSetUp);
    EXPECT_TRUE(menu.mnusoundcard1->isEnabled());
    menu.mnuSetUp->close();
    // Attaching empty callbacks disables the items that need them.
    menu.AttachDeviceDialog({});
    menu.AttachSoundVista({});
    menu.AttachSound({});
    EXPECT_FALSE(menu.mnuSoundDevices->isEnabled());
    EXPECT_FALSE(menu.mnusoundcard1->isEnabled());

    int shown = 0;
    menu.AttachDeviceDialog([&shown] { ++shown; });
    Choose(menu.mnuSetUp, menu.mnuSoundDevices);
    EXPECT_EQ(shown, 1);

    // Only the legacy path's dialog: the item follows the path in use.
    menu.AttachSound([](QWidget* parent) { return new QDialog(parent); });
    OpenMenu(menu.mnuSetUp);
    EXPECT_FALSE(menu.mnusoundcard1->isEnabled());
    menu.mnuSetUp->close();
    t.state.OsMajorVersion = 5;
    OpenMenu(menu.mnuSetUp);
    EXPECT_TRUE(menu.mnusoundcard1->isEnabled());
    menu.mnuSetUp->close();
}

TEST_F(MenuTest, SetAudioLevelsKeepsOneDialogOfThePathInUse)
{
    int madeVista = 0;
    int madeLegacy = 0;
    menu.AttachSoundVista([&madeVista](QWidget* parent) {
        ++madeVista;
        return new QDialog(parent);
    });
    // A dialog with a showing of its own gets it, the same window each time.
    std::vector<QWidget*> legacyShown;
    menu.AttachSound(
        [&madeLegacy](QWidget* parent) {
            ++madeLegacy;
            return new QDialog(parent);
        },
        [&legacyShown](QWidget* dialog) {
            legacyShown.push_back(dialog);
            dialog->show();
        });

    Choose(menu.mnuSetUp, menu.mnusoundcard1);
    // A QPointer, so it reads null once the dialog is deleted.
    QPointer<QWidget> first = menu.SoundDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The dialog is modeless and parented to the main window.
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->parentWidget(), &window);

    // Chosen again while open: the same window, no second one.
    Choose(menu.mnuSetUp, menu.mnusoundcard1);
    EXPECT_EQ(menu.SoundDialog(), first);
    EXPECT_EQ(madeVista, 1);

    // Closed, it is gone; the next choice makes a fresh one.
    first->close();
    // Closing deletes the dialog, so the rig waits for that and then expects no dialog.
    ASSERT_TRUE(QTest::qWaitFor([&first] { return first.isNull(); }, 10000));
    EXPECT_EQ(menu.SoundDialog(), nullptr);
    t.state.OsMajorVersion = 5;
    // Two choices make one legacy dialog and call its own show callback each time with the same
    // window.
    Choose(menu.mnuSetUp, menu.mnusoundcard1);
    Choose(menu.mnuSetUp, menu.mnusoundcard1);
    EXPECT_EQ(madeLegacy, 1);
    EXPECT_EQ(madeVista, 1);
    EXPECT_TRUE(menu.SoundDialog()->isVisible());
    EXPECT_EQ(legacyShown, std::vector<QWidget*>(2, menu.SoundDialog()));
}

TEST_F(MenuTest, AboutOpensModal)
{
    bool seen = false;
    // Armed before the choice, since About runs its own modal loop and Choose returns only after
    // it closes.
    WhenModalOpens([&seen](QWidget* about) {
        seen = true;
        EXPECT_EQ(about->objectName(), QStringLiteral("frmAbout"));
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Tonquill"));
        about->close();
    });
    Choose(menu.mnuHelp, menu.mnuAbout);
    EXPECT_TRUE(seen);
    // No modal window is left open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MenuTest, HandlerThatRaisesIsToldNotFatal)
{
    // A callback that throws is caught. Its message appears in one box, and the window stays open.
    menu.AttachDeviceDialog([] { throw std::runtime_error("device list failed"); });
    t.boxes.Answer(MsgResult::Ok);
    Choose(menu.mnuSetUp, menu.mnuSoundDevices);
    ASSERT_EQ(t.boxes.Count(), 1);
    EXPECT_EQ(t.boxes.Last().prompt, QStringLiteral("device list failed"));
    EXPECT_TRUE(window.isVisible());
}

} // namespace
} // namespace tonquill::test
