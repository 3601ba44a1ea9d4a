// The main window's whole start and close over the virtual sound card and
// virtual mixers: stored values tested at start, the mixer states taken,
// restored and put back, the first-run offer, and the orderly ends.
#include "frm_devices.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "main_controls.h"
#include "main_menu.h"
#include "mixer_control.h"
#include "orderly_end.h"
#include "test_app_services.h"
#include "test_sound_platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace tonquill::test {
namespace {

constexpr char Speakers[] = "Speakers (Test Card)";
constexpr char LineIn[] = "Line In (Test Card)";

// What an earlier orderly close stored: the speakers at 20000.
constexpr char EarlierRunState[] = "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.0.453=0";

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the settings file unwritable for any user, root too: a folder takes
// its place.
void BlockSettingsFile(const QString& path)
{
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
}

// What the boxes shown said, for a failure's text.
std::string Prompts(const ScriptedMessageBoxes& boxes)
{
    QStringList prompts;
    for (const MsgBoxRequest& box : boxes.Shown())
        prompts << box.prompt;
    return prompts.join(QStringLiteral("\n---\n")).toStdString();
}

bool IsWriteFailure(const MsgBoxRequest& box)
{
    return box.prompt.contains(QStringLiteral("could not be written"));
}

// One program run: services, card, main and start-up window.
struct ProgramRun {
    explicit ProgramRun(int os = 6, bool earlierRun = true)
    {
        t.osMajorVersion = os;
        ProvideBufMath(t.dir.path());
        if (earlierRun)
            t.settings.WriteSetting("Soundcard", "OutputMixer", EarlierRunState);
    }
    ~ProgramRun() { SetBusyPointer(false); }

    void Start() { splash.Form_Load(); }
    std::vector<int32_t> Mixer(const char* device) const { return sound.mixers->Values(device, "Volume"); }
    // Moves a mixer's volume behind the program's back.
    void SetVolume(const char* device, int32_t value)
    {
        MixerControl other(*sound.mixers);
        for (int16_t i = 0; i < other.MixerDeviceCount(); ++i) {
            other.SetMixerDeviceIndex(i);
            if (other.MixerDeviceName() == device)
                break;
        }
        other.SetControlIndex(0);
        other.SetControlValue(0, value);
        other.SetControlValue(1, value);
        other.ApplyControlValue();
    }
    QString Stored(const char* section, const char* name) const
    {
        return t.settings.ReadSetting(section, name, "<none>");
    }

    TestAppServices t;
    TestSoundPlatform sound;
    FrmMain main{t.services, sound.Platform()};
    FrmSplash splash{t.services, main};
};

TEST(StartTest, StoredSampleRateIndexIsTestedAtStart)
{
    const struct {
        const char* stored;
        bool corrupt;
        int rate;
    } cases[] = {{"7", true, 22050},   {"-1", true, 22050}, {"1.5", true, 22050},
                 {"abc", true, 22050}, {"3", false, 16000}, {"0", false, 44100}};
    for (const auto& c : cases) {
        ProgramRun run;
        run.t.settings.WriteSetting("SoundCard", "SampleRate", c.stored);
        run.t.boxes.Answer(MsgResult::Ok);
        run.Start();
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(run.t.state.SampleRateHz, c.rate);
        EXPECT_EQ(run.t.boxes.Count(), c.corrupt ? 1 : 0);
        if (c.corrupt) {
            EXPECT_EQ(run.t.boxes.Last().prompt,
                      QStringLiteral("Corrupt Registry settig for sound card sample rate.\rResetting to 22050."));
            EXPECT_EQ(run.t.boxes.Last().style, 64);
        }
        EXPECT_EQ(run.Stored("SoundCard", "SampleRate"),
                  c.corrupt ? QStringLiteral("2") : QString::fromLatin1(c.stored));
        EXPECT_TRUE(run.main.isVisible());
    }
}

TEST(StartTest, StoredHighPassOutsideItsRangeBecomesFiftySilently)
{
    const struct {
        const char* stored;
        int corner;
    } cases[] = {{"25", 25}, {"250", 250}, {"24", 50}, {"251", 50}, {"x", 50}};
    for (const auto& c : cases) {
        ProgramRun run;
        run.t.settings.WriteSetting("SoundCard", "HighPass", c.stored);
        run.Start();
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(run.t.state.HighPassHz, c.corner);
        EXPECT_EQ(run.t.boxes.Count(), 0);
        EXPECT_EQ(run.Stored("SoundCard", "HighPass"),
                  c.corner == 50 ? QStringLiteral("50") : QString::fromLatin1(c.stored));
    }
}

TEST(StartTest, MissingBufMathIsToldBeforeAnySoundDeviceIsTouched)
{
    ProgramRun run;
    QFile::remove(run.t.dir.filePath("libbufmath.so"));
    run.t.boxes.Answer(MsgResult::Ok);
    run.Start();

    ASSERT_EQ(run.t.boxes.Count(), 1);
    EXPECT_EQ(run.t.boxes.Last().prompt,
              QStringLiteral("Make sure the following file is in either the \rapplications folder or '") +
                  run.t.dir.path() + QStringLiteral("'\r\rlibbufmath.so"));
    EXPECT_EQ(run.t.boxes.Last().style, 16);
    EXPECT_EQ(run.t.end.Calls(), 1);
    EXPECT_FALSE(run.main.HasEngine());
    EXPECT_FALSE(run.main.isVisible());
}

TEST(StartTest, FirstRunOffersTheSoundDialogOnceAndNotAfterAnOrderlyClose)
{
    ProgramRun first(6, false);
    first.t.boxes.Answer(MsgResult::No);
    first.Start();
    ASSERT_EQ(first.t.boxes.Count(), 1);
    EXPECT_EQ(first.t.boxes.Last().prompt,
              QStringLiteral("Appears this is the first time running this software.\r"
                             "Anwering 'Yes' will take you to the Sound Mixer Level dialog.\r"
                             "Once there you may select the 'Auto' button to preset the sound mixer "
                             "levels to a good starting point.\r\r"
                             "After using the auto set procedure, select 'Close' to proceed."));
    EXPECT_EQ(first.t.boxes.Last().style, 68);
    EXPECT_TRUE(first.main.isVisible());
    EXPECT_FALSE(first.t.end.Ended());
    // Nothing restored: the card as found.
    EXPECT_EQ(first.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));

    first.main.close();
    const QString stored = first.Stored("Soundcard", "OutputMixer");
    EXPECT_TRUE(stored.startsWith("tonquill-mixer-1 1024.0.0.133=40000,40000")) << stored.toStdString();

    ProgramRun next(6, false);
    QFile::remove(next.t.settingsPath);
    ASSERT_TRUE(QFile::copy(first.t.settingsPath, next.t.settingsPath));
    next.Start();
    EXPECT_EQ(next.t.boxes.Count(), 0);
    EXPECT_TRUE(next.main.isVisible());
}

TEST(StartTest, FirstRunYesOpensTheSoundCardControlsOfTheLegacyPath)
{
    ProgramRun run(5, false);
    run.t.boxes.Answer(MsgResult::Yes);
    bool shownModal = false;
    run.t.boxes.onShow = [&](const MsgBoxRequest&) {
        // The dialog runs modal inside the load; close it as the user would.
        QTimer::singleShot(0, [&] {
            shownModal =
                run.main.frmSound() != nullptr && run.main.frmSound()->isVisible() && run.t.state.SoundDialogOpen;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
    };
    run.Start();
    EXPECT_TRUE(shownModal);
    EXPECT_FALSE(run.t.state.SoundDialogOpen);
    EXPECT_TRUE(run.main.isVisible());
}

TEST(StartTest, StoredPlaybackStateWithoutLineInIsAppliedToBothMixers)
{
    ProgramRun run(6, false);
    run.t.settings.WriteSetting("Soundcard", "OutputMixer",
                                "tonquill-mixer-1 1024.0.0.133=1000,1000 1025.0.0.133=2000,2000");
    run.Start();
    EXPECT_EQ(run.t.boxes.Count(), 0);
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{1000, 1000}));
    EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{2000, 2000}));
    // The start-up snapshot is the card as found.
    EXPECT_NE(run.main.StartupOutputMixerState.find("1024.0.0.133=40000,40000"), std::string::npos);
    EXPECT_NE(run.main.StartupLineInMixerState.find("1025.0.0.133=30000,30000"), std::string::npos);
}

TEST(StartTest, FailedDeviceCreationAnsweredNoEndsWithNothingStored)
{
    ProgramRun run;
    run.sound.card->InjectFailure(SoundOperation::CreateCaptureBuffer, 5, 100);
    run.t.boxes.onShow = [&](const MsgBoxRequest& box) {
        run.t.boxes.Answer(box.prompt == QStringLiteral("Select another sound card/device ?")
                               ? MsgResult::No
                               : MsgBoxDefaultResult(box.style));
    };
    const QByteArray before = FileBytes(run.t.settingsPath);
    run.Start();

    ASSERT_GE(run.t.boxes.Count(), 1);
    EXPECT_EQ(run.t.boxes.Last().prompt, QStringLiteral("Select another sound card/device ?"));
    EXPECT_EQ(run.t.boxes.Last().style, 16404);
    EXPECT_EQ(run.t.end.Calls(), 1);
    EXPECT_FALSE(run.main.isVisible());
    EXPECT_EQ(FileBytes(run.t.settingsPath), before);
}

TEST(StartTest, FailedDeviceCreationAnsweredYesLoadsThePresetThenTheDialogRestartsOnce)
{
    ProgramRun run;
    run.t.settings.WriteSetting("Preset", "PresetName", "Preset3");
    run.t.settings.WriteSetting("Preset3", "GateLevel", "12");
    run.sound.card->InjectFailure(SoundOperation::CreateCaptureBuffer, 5, 1);
    run.t.boxes.onShow = [&](const MsgBoxRequest& box) {
        run.t.boxes.Answer(box.prompt == QStringLiteral("Select another sound card/device ?")
                               ? MsgResult::Yes
                               : MsgBoxDefaultResult(box.style));
    };
    // The device dialog, when it opens: what the window holds then; its
    // Okay restarts the engine.
    int dialogs = 0;
    int gateWhenOpen = -1;
    bool openFlag = false;
    std::vector<std::int32_t> restartEvents;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &run.main, [&] {
        auto* dialog = qobject_cast<FrmDevices*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        ++dialogs;
        gateWhenOpen = run.main.ProcessorWindow().GateValue();
        openFlag = run.t.state.DeviceDialogOpen;
        QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
        restartEvents = run.main.Engine().Blocks().EventIds;
    });
    poll.start(10);
    QTimer::singleShot(60000, &run.main, [] {
        if (auto* open = qobject_cast<FrmDevices*>(QApplication::activeModalWidget()))
            open->Unload();
    });
    run.Start();
    poll.stop();

    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(gateWhenOpen, 12);
    EXPECT_TRUE(openFlag);
    ASSERT_TRUE(run.main.isVisible());
    EXPECT_FALSE(run.t.end.Ended());
    // The device error and its diagnostics offer, then message 4 once and
    // nothing after the dialog: the running capture's notifications were
    // not registered a second time.
    const auto& shown = run.t.boxes.Shown();
    ASSERT_EQ(shown.size(), 3u) << Prompts(run.t.boxes);
    EXPECT_EQ(run.t.boxes.Last().prompt, QStringLiteral("Select another sound card/device ?"));
    ASSERT_FALSE(restartEvents.empty());
    EXPECT_EQ(run.main.Engine().Blocks().EventIds, restartEvents);
    EXPECT_TRUE(run.t.state.DevicesReady);
    EXPECT_EQ(run.main.Engine().dscbLine->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
    EXPECT_EQ(run.main.windowTitle(), QStringLiteral("Tonquill [Preset 4]"));
}

TEST(StartTest, StoredMixerStatesThatDoNotReadAreToldOnStandardErrorAndTheStartGoesOn)
{
    const struct {
        const char* name;
        const char* output;
        const char* lineIn;            // nullptr: none stored
        std::vector<int32_t> speakers; // once started
    } cases[] = {
        {"playback text corrupt, none for recording", "not a mixer state", nullptr, {40000, 40000}},
        {"playback text cut short", "tonquill-mixer-1 1024.0.0.133=", nullptr, {40000, 40000}},
        {"recording text corrupt", EarlierRunState, "tonquill-mixer-1 1025.0.0.133=x", {20000, 20000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(6, false);
        run.t.settings.WriteSetting("Soundcard", "OutputMixer", c.output);
        if (c.lineIn != nullptr)
            run.t.settings.WriteSetting("Soundcard", "LineIn", c.lineIn);
        testing::internal::CaptureStderr();
        run.Start();
        const std::string told = testing::internal::GetCapturedStderr();

        ASSERT_TRUE(run.main.isVisible());
        EXPECT_EQ(run.t.boxes.Count(), 0); // a stored text is no first run
        EXPECT_NE(told.find("restoring the recording mixer's state failed"), std::string::npos) << told;
        EXPECT_EQ(told.find("restoring the playback mixer's state failed") != std::string::npos, c.lineIn == nullptr)
            << told;
        EXPECT_EQ(run.Mixer(Speakers), c.speakers);
        EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));

        // The close stores readable texts in their place and puts the card back.
        run.SetVolume(LineIn, 7000);
        run.main.close();
        EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").startsWith("tonquill-mixer-1 1024.0.0.133="));
        EXPECT_TRUE(run.Stored("Soundcard", "LineIn").contains("1025.0.0.133=7000,7000"));
        EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
        EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));
    }
}

TEST(StartTest, UnwritableSettingsAreToldOnceAndTheProgramGoesOn)
{
    ProgramRun run;
    BlockSettingsFile(run.t.settingsPath);
    // Nothing can be read either, so the start takes it for a first run.
    run.t.boxes.onShow = [&](const MsgBoxRequest& box) {
        run.t.boxes.Answer(box.prompt == QString::fromLatin1(FirstRunMessage) ? MsgResult::No : MsgResult::Ok);
    };
    run.Start();
    ASSERT_TRUE(run.main.isVisible());
    EXPECT_FALSE(run.t.end.Ended());
    const auto& shown = run.t.boxes.Shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), IsWriteFailure), 1) << Prompts(run.t.boxes);

    run.SetVolume(Speakers, 5000);
    run.main.close();
    EXPECT_FALSE(run.main.isVisible());
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), IsWriteFailure), 1);
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
}

TEST(CloseTest, CardIsPutBackAndTheRunsStatesStored)
{
    ProgramRun run;
    run.Start();
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{20000, 20000}));
    run.SetVolume(Speakers, 5000);
    run.SetVolume(LineIn, 7000);

    run.main.close();
    EXPECT_FALSE(run.main.isVisible());
    EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
    EXPECT_TRUE(run.Stored("Soundcard", "LineIn").contains("1025.0.0.133=7000,7000"));
    // Back as found at start.
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
    EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));
    // The card closed once more by the close.
    EXPECT_EQ(run.sound.endpoints->closes, 2);

    // A second close does nothing more.
    run.SetVolume(Speakers, 6000);
    run.main.Form_QueryUnload();
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{6000, 6000}));
}

TEST(CloseTest, LegacyPathClosesTheOpenSoundDialogFirstAndLeavesCardctlAlone)
{
    ProgramRun run(5);
    run.Start();
    EXPECT_TRUE(run.main.StartupVistaLevels.isEmpty());
    run.main.ShowSoundDialog(false);
    ASSERT_TRUE(run.t.state.SoundDialogOpen);
    run.SetVolume(Speakers, 32768);

    run.main.close();
    EXPECT_FALSE(run.t.state.SoundDialogOpen);
    EXPECT_EQ(run.main.Menu().SoundDialog(), nullptr);
    EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=32768,32768"))
        << run.Stored("Soundcard", "OutputMixer").toStdString();
    EXPECT_EQ(run.Stored("Soundcard", "Vista"), QStringLiteral("<none>"));
    EXPECT_EQ(run.sound.endpoints->closes, 0);
    EXPECT_TRUE(run.sound.endpoints->opens.empty());
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
}

TEST(CloseTest, WithoutNotificationsTheCloseCompletes)
{
    ProgramRun run;
    run.Start();
    ASSERT_TRUE(run.main.isVisible());
    // As after a failed registration that the user went past.
    std::vector<std::int32_t>& ids = run.main.Engine().Blocks().EventIds;
    std::fill(ids.begin(), ids.end(), 0);
    run.main.close();
    EXPECT_FALSE(run.main.isVisible());
    EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").startsWith("tonquill-mixer-1"));
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
}

TEST(CloseTest, TerminationSignalRunsTheSameClose)
{
    ProgramRun run;
    OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
    run.Start();
    run.SetVolume(Speakers, 5000);
    ASSERT_TRUE(run.main.isVisible());

    std::raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!run.main.isVisible(), 20000);
    EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
}

TEST(CloseTest, EveryOrderlyEndRunsTheWholeClose)
{
    const struct {
        const char* name;
        std::function<void(ProgramRun&)> end;
    } ways[] = {
        {"close box", [](ProgramRun& run) { run.main.close(); }},
        {"Exit menu item", [](ProgramRun& run) { run.main.Menu().mnu_exit->trigger(); }},
        {"termination signal", [](ProgramRun&) { std::raise(SIGTERM); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ProgramRun run;
        OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
        run.Start();
        ASSERT_TRUE(run.main.isVisible());
        run.main.move(40, 20);
        run.SetVolume(Speakers, 5000);
        run.SetVolume(LineIn, 7000);

        way.end(run);
        QTRY_VERIFY_WITH_TIMEOUT(!run.main.isVisible(), 20000);
        EXPECT_EQ(run.Stored("Windows", "frmMain Left"), QStringLiteral("600"));
        EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
        EXPECT_TRUE(run.Stored("Soundcard", "LineIn").contains("1025.0.0.133=7000,7000"));
        EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
        EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));
        EXPECT_EQ(run.sound.endpoints->closes, 2);
        EXPECT_FALSE(run.t.end.Ended());
        EXPECT_EQ(run.t.boxes.Count(), 0) << Prompts(run.t.boxes);
    }
}

// The signals that end the program in an orderly way.
constexpr struct {
    const char* name;
    int signal;
} EndingSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

// Shows the device dialog and, once it waits, runs press on it (which
// clicks OK); a dialog still open after 20 s is closed. False when the
// dialog never waited.
bool PressInDeviceDialog(ProgramRun& run, const std::function<void(FrmDevices&)>& press)
{
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &run.main, [&] {
        auto* dialog = qobject_cast<FrmDevices*>(QApplication::activeModalWidget());
        if (dialog == nullptr || pressed)
            return;
        pressed = true;
        press(*dialog);
    });
    poll.start(10);
    QTimer::singleShot(20000, &run.main, [] {
        if (auto* open = qobject_cast<FrmDevices*>(QApplication::activeModalWidget()))
            open->Unload();
    });
    run.main.ShowDeviceDialog();
    return pressed;
}

// The device dialog's OK restarts the engine, which lets pending events run
// while the devices are down. An end arriving then waits until the restart
// has recreated the devices, then closes the window and puts everything
// back; nothing of the restart runs behind a closed window.
TEST(CloseTest, EndDuringTheRestartsPendingEventsWaitsForTheRestart)
{
    for (const auto& end : EndingSignals) {
        SCOPED_TRACE(end.name);
        ProgramRun run;
        OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
        run.Start();
        ASSERT_TRUE(run.main.isVisible());
        run.SetVolume(Speakers, 5000);

        // The signal comes in the restart's first pending-events window.
        SoundEngine& engine = run.main.Engine();
        const std::function<void()> pending = engine.processPendingEvents;
        bool restarting = false;
        int windows = 0;
        bool closedDuringRestart = false;
        engine.processPendingEvents = [&] {
            if (restarting && windows++ == 0)
                std::raise(end.signal);
            pending();
            if (restarting && !run.main.isVisible())
                closedDuringRestart = true;
        };
        ASSERT_TRUE(PressInDeviceDialog(run, [&](FrmDevices& dialog) {
            restarting = true;
            QTest::mouseClick(dialog.cmdOkay, Qt::LeftButton);
            restarting = false;
        }));
        EXPECT_GE(windows, 1);
        EXPECT_FALSE(closedDuringRestart);
        QTRY_VERIFY_WITH_TIMEOUT(!run.main.isVisible(), 20000);
        // The close came after the restart: capture stopped for good, the
        // run's level stored, the card put back and closed.
        ASSERT_TRUE(engine.dscbLine);
        EXPECT_EQ(engine.dscbLine->GetCaptureStatus(), 0);
        EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
        EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
        EXPECT_FALSE(run.t.end.Ended());
        EXPECT_EQ(run.t.boxes.Count(), 0) << Prompts(run.t.boxes);
    }
}

// A restart that fails tells so in boxes while it still runs. An end
// arriving while one of them waits does not wait for the restart, which
// waits for an answer that may never come: the close runs at once, puts the
// card back and gives up the lock, as for the start-up's boxes.
TEST(CloseTest, EndWhileAFailedRestartsBoxWaitsClosesAtOnce)
{
    for (const auto& end : EndingSignals) {
        SCOPED_TRACE(end.name);
        ProgramRun run;
        OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
        run.Start();
        ASSERT_TRUE(run.main.isVisible());
        ASSERT_TRUE(QFile::exists(run.t.lockPath));
        run.SetVolume(Speakers, 5000);

        // The signal comes while the restart's first box waits; the box's
        // own loop runs for as long as an answer might take.
        struct {
            bool restarting = false, ended = false, hidden = false, lockHeld = true;
            std::vector<int32_t> speakers;
        } inTheBox;
        run.t.boxes.onShow = [&](const MsgBoxRequest&) {
            if (!run.main.Engine().Restarting() || inTheBox.restarting)
                return;
            inTheBox.restarting = true;
            std::raise(end.signal);
            inTheBox.ended = QTest::qWaitFor([&] { return run.t.end.Ended(); }, 1500);
            inTheBox.hidden = !run.main.isVisible();
            inTheBox.lockHeld = QFile::exists(run.t.lockPath);
            inTheBox.speakers = run.Mixer(Speakers);
        };
        ASSERT_TRUE(PressInDeviceDialog(run, [&](FrmDevices& dialog) {
            run.sound.card->InjectFailure(SoundOperation::CreateCaptureBuffer, 5, 1);
            QTest::mouseClick(dialog.cmdOkay, Qt::LeftButton);
            // The real end never comes back here; the test closes the
            // dialog as code would.
            dialog.Unload();
        }));
        ASSERT_TRUE(inTheBox.restarting) << Prompts(run.t.boxes);
        EXPECT_TRUE(inTheBox.ended);
        EXPECT_TRUE(inTheBox.hidden);
        EXPECT_FALSE(inTheBox.lockHeld);
        EXPECT_EQ(inTheBox.speakers, (std::vector<int32_t>{40000, 40000}));
        EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
        // No box was answered and none came after the end.
        EXPECT_EQ(run.t.boxes.Count(), 1) << Prompts(run.t.boxes);
    }
}

// A program started with SIGHUP or SIGINT ignored (nohup, a background job
// of a script) keeps it ignored; SIGTERM still ends it with the whole close.
TEST(CloseTest, SignalIgnoredAtStartStaysIgnored)
{
    for (const int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(ignored == SIGHUP ? "SIGHUP" : "SIGINT");
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(ignored, &ignore, &previous), 0);
        {
            ProgramRun run;
            OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
            run.Start();
            ASSERT_TRUE(run.main.isVisible());
            run.SetVolume(Speakers, 5000);

            std::raise(ignored);
            QTest::qWait(300);
            EXPECT_TRUE(run.main.isVisible());

            std::raise(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!run.main.isVisible(), 20000);
            EXPECT_TRUE(run.Stored("Soundcard", "OutputMixer").contains("1024.0.0.133=5000,5000"));
            EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
        }
        // Ignored still once the handling is gone.
        struct sigaction after {};
        sigaction(ignored, &previous, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
    }
}

// A signal while the start waits in the device dialog ends the program at
// once, without the dialog's answers: its close box would ask, and its No
// would delete the "SoundCard" section. The settings stay as the start left
// them when the dialog opened.
TEST(CloseTest, EndWhileTheStartWaitsInTheDeviceDialogStoresAndDeletesNothing)
{
    ProgramRun run;
    OrderlyEnd orderlyEnd([&run] { run.main.RequestClose(); });
    run.sound.card->InjectFailure(SoundOperation::CreateCaptureBuffer, 5, 1);
    run.t.boxes.onShow = [&](const MsgBoxRequest& box) {
        run.t.boxes.Answer(box.prompt == QStringLiteral("Select another sound card/device ?")
                               ? MsgResult::Yes
                               : MsgBoxDefaultResult(box.style));
    };
    QByteArray whenOpen, afterTheEnd;
    int boxesWhenOpen = -1;
    bool endedInTheDialog = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &run.main, [&] {
        auto* dialog = qobject_cast<FrmDevices*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !whenOpen.isNull())
            return;
        whenOpen = FileBytes(run.t.settingsPath);
        boxesWhenOpen = run.t.boxes.Count();
        std::raise(SIGTERM);
        QTest::qWait(200);
        endedInTheDialog = run.t.end.Ended();
        afterTheEnd = FileBytes(run.t.settingsPath);
        // The real end never comes back here; the test closes the dialog
        // as code would, without its questions, and lets the load return.
        dialog->Unload();
    });
    poll.start(10);
    QTimer::singleShot(20000, &run.main, [] {
        if (auto* open = qobject_cast<FrmDevices*>(QApplication::activeModalWidget()))
            open->Unload();
    });
    run.Start();
    poll.stop();

    ASSERT_FALSE(whenOpen.isNull());
    EXPECT_TRUE(endedInTheDialog);
    EXPECT_GE(run.t.end.Calls(), 1);
    EXPECT_EQ(afterTheEnd, whenOpen);
    EXPECT_EQ(run.t.boxes.Count(), boxesWhenOpen) << Prompts(run.t.boxes);
}

TEST(CloseTest, CardGoneBeforeTheCloseLeavesTheRestPutBack)
{
    const struct {
        const char* name;
        std::vector<const char*> soundDevices; // removed
        std::vector<const char*> mixers;       // removed
        bool lineInPutBack;
    } cases[] = {
        {"playback side gone", {TestSoundPlatform::PlaybackId}, {Speakers}, true},
        {"whole card gone", {TestSoundPlatform::PlaybackId, TestSoundPlatform::CaptureId}, {Speakers, LineIn}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.Start();
        ASSERT_TRUE(run.main.isVisible());
        run.SetVolume(LineIn, 7000);
        for (const char* id : c.soundDevices)
            run.sound.card->RemoveDevice(id);
        for (const char* name : c.mixers)
            run.sound.mixers->RemoveDevice(name);
        run.sound.poster->RunPending();

        testing::internal::CaptureStderr();
        run.main.close();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(run.main.isVisible());
        EXPECT_EQ(run.t.boxes.Count(), 0);
        EXPECT_NE(told.find("storing the playback mixer's state failed"), std::string::npos) << told;
        // What was stored earlier stays where nothing could be read.
        EXPECT_EQ(run.Stored("Soundcard", "OutputMixer"), QString::fromLatin1(EarlierRunState));
        EXPECT_EQ(run.sound.endpoints->closes, 2);
        if (c.lineInPutBack) {
            EXPECT_TRUE(run.Stored("Soundcard", "LineIn").contains("1025.0.0.133=7000,7000"));
            EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));
        } else {
            EXPECT_EQ(run.Stored("Soundcard", "LineIn"), QStringLiteral("<none>"));
        }
    }
}

TEST(CloseTest, SettingsThatBecomeUnwritableAreToldOnceAndTheCardIsPutBack)
{
    ProgramRun run;
    run.Start();
    ASSERT_TRUE(run.main.isVisible());
    run.SetVolume(Speakers, 5000);
    BlockSettingsFile(run.t.settingsPath);
    run.t.boxes.Answer(MsgResult::Ok);

    run.main.close();
    EXPECT_FALSE(run.main.isVisible());
    ASSERT_EQ(run.t.boxes.Count(), 1) << Prompts(run.t.boxes);
    EXPECT_TRUE(IsWriteFailure(run.t.boxes.Last())) << run.t.boxes.Last().prompt.toStdString();
    EXPECT_EQ(run.Mixer(Speakers), (std::vector<int32_t>{40000, 40000}));
    EXPECT_EQ(run.Mixer(LineIn), (std::vector<int32_t>{30000, 30000}));
    EXPECT_EQ(run.sound.endpoints->closes, 2);
}

} // namespace
} // namespace tonquill::test
