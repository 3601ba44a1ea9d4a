// The whole program on a private PulseAudio server leaves the chosen sink as
// it found it: the main window in this process over the real sound driver,
// mixer and libcardctl.so, changed through its sound dialog and closed by
// its close box; and the real program changed from outside and ended by
// SIGTERM. pactl reads the sink before the start and after the close.
#include "alsa_mixer_map.h"
#include "e2e_program.h"
#include "frm_main.h"
#include "frm_sound.h"
#include "frm_sound_vista.h"
#include "frm_splash.h"
#include "main_controls.h"
#include "main_menu.h"
#include "private_pulse_server.h"
#include "test_app_services.h"
#include "test_sound_platform.h"

#include <QCheckBox>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <signal.h>
#include <string>
#include <tuple>
#include <vector>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Sink = PrivatePulseServer::NullSinkA;
// The capture device: a monitor runs on the server's clock, so the program
// streams without a feed.
const std::string Capture = std::string(PrivatePulseServer::NullSinkB) + ".monitor";

// A sink's raw volume per channel and its mute, as pactl reports them.
struct SinkState {
    std::vector<long> volumes;
    bool muted = false;
    bool read = false;
    bool operator==(const SinkState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SinkState& s)
{
    if (!s.read)
        return out << "(unread)";
    for (long v : s.volumes)
        out << v << " (" << v * 100.0 / 65536 << " %) ";
    return out << (s.muted ? "muted" : "not muted");
}

// A sink's or a source's state.
SinkState ReadDevice(const PrivatePulseServer& server, const std::string& kind, const std::string& name)
{
    SinkState state;
    std::string volume, mute;
    if (!server.Pactl({"get-" + kind + "-volume", name}, &volume) ||
        !server.Pactl({"get-" + kind + "-mute", name}, &mute))
        return state;
    // "Volume: front-left: 26214 /  40% / -23.88 dB,   front-right: ..."; the
    // balance line follows.
    volume = volume.substr(0, volume.find('\n'));
    const std::regex channel(":\\s*([0-9]+)\\s*/\\s*[0-9]+%");
    for (auto it = std::sregex_iterator(volume.begin(), volume.end(), channel); it != std::sregex_iterator(); ++it)
        state.volumes.push_back(std::stol((*it)[1].str()));
    state.muted = mute.find("yes") != std::string::npos;
    state.read = !state.volumes.empty() && (state.muted || mute.find("no") != std::string::npos);
    return state;
}

SinkState ReadSink(const PrivatePulseServer& server)
{
    return ReadDevice(server, "sink", Sink);
}

// The master level libcardctl.so reads for a sink: its first channel as a
// percent of full amplitude (the server's volumes are cubic).
double MasterPercent(const SinkState& s)
{
    return s.volumes.empty() ? 0.0 : 100.0 * std::pow(s.volumes[0] / 65536.0, 3);
}

// Sets the sink's channels (percent each) and mute with pactl.
bool SetSink(const PrivatePulseServer& server, const std::vector<int>& percents, bool muted)
{
    std::vector<std::string> arguments{"set-sink-volume", Sink};
    for (int p : percents)
        arguments.push_back(std::to_string(p) + "%");
    return server.Pactl(arguments) && server.Pactl({"set-sink-mute", Sink, muted ? "1" : "0"});
}

// What the program finds on the sink at start.
struct StartState {
    const char* name;
    std::vector<int> percents;
    bool muted;
};

void PrintTo(const StartState& state, std::ostream* out)
{
    *out << state.name;
}

const StartState StartStates[] = {
    {"UnevenChannels", {40, 70}, false},
    {"AboveFullAndMuted", {40, 130}, true},
};

// The sound server's card, in this process and in the program.
void UseTheServersCard()
{
    unsetenv("TONQUILL_CARDCTL_FIXTURE");
}

// The settings of a program run on the private server: the sink and the
// monitor as its devices.
void StoreDevices(SettingsStore& settings)
{
    settings.WriteSetting("SoundCard", "Output", QString::fromLatin1(Sink));
    settings.WriteSetting("SoundCard", "LineInput", QString::fromStdString(Capture));
    // A null sink has none of a card's playback parts (line, microphone):
    // the start's warning about them is turned off, as a user would.
    settings.WriteSetting("Warnings", "NeverSeeWarn", "0");
}

// The real sound driver, mixer and libcardctl.so (beside the test), with
// the diagnostic files in a folder of the test's own.
SoundPlatform RealPlatform(const QString& desktop)
{
    SoundPlatform platform = DefaultSoundPlatform();
    platform.desktopFolder = desktop;
    return platform;
}

// The prompts of the boxes shown, for a failure's message.
std::string Shown(const ScriptedMessageBoxes& boxes)
{
    std::string text;
    for (const MsgBoxRequest& box : boxes.Shown())
        text += "[" + box.prompt.toStdString() + "] ";
    return text;
}

// A run's services on a path, with the settings an earlier run left (none
// when settingsFile is empty).
void PrepareRun(TestAppServices& t, int os, const QString& settingsFile)
{
    t.osMajorVersion = os;
    ProvideBufMath(t.dir.path());
    if (!settingsFile.isEmpty()) {
        QFile::remove(t.settingsPath);
        QFile::copy(settingsFile, t.settingsPath);
    }
}

// One start of the main window in this process, as the program starts it.
struct InProcessRun {
    explicit InProcessRun(const QString& settingsFile)
    {
        PrepareRun(t, 6, settingsFile);
        StoreDevices(t.settings);
    }
    ~InProcessRun() { SetBusyPointer(false); }

    TestAppServices t;
    QTemporaryDir desktop;
    FrmMain main{t.services, RealPlatform(desktop.path())};
    FrmSplash splash{t.services, main};
};

class InProcessStartStopTest : public ::testing::TestWithParam<StartState> {};

// The user moves the sink's level and mute in the sound dialog, then closes
// the main window with the dialog open; the next start applies the stored
// levels, and its close puts the sink back again.
TEST_P(InProcessStartStopTest, SinkChangedInTheSoundDialogIsAsFoundAfterTheClose)
{
    const StartState& start = GetParam();
    UseTheServersCard();
    PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.ExportEnvironment();
    ASSERT_TRUE(SetSink(server, start.percents, start.muted));
    const SinkState before = ReadSink(server);
    ASSERT_TRUE(before.read);
    ASSERT_EQ(before.volumes.size(), 2u);
    ASSERT_NE(before.volumes[0], before.volumes[1]);

    QString storedSettings;
    int storedMaster = 0;
    QTemporaryDir keep;
    SinkState runLevels;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        InProcessRun p(storedSettings);
        // The first run's offer of the sound dialog is declined.
        p.t.boxes.onShow = [&p](const MsgBoxRequest& box) {
            p.t.boxes.Answer(box.prompt == QString::fromLatin1(FirstRunMessage) ? MsgResult::No
                                                                                : MsgBoxDefaultResult(box.style));
        };
        p.splash.Form_Load();
        ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);
        ASSERT_FALSE(p.t.end.Ended());
        EXPECT_EQ(p.t.boxes.Count(), run == 1 ? 1 : 0) << Shown(p.t.boxes);
        if (run == 2) {
            // The first run's stored master level and mute are applied at
            // start, to every channel.
            const SinkState applied = ReadSink(server);
            EXPECT_EQ(applied.muted, runLevels.muted) << applied;
            EXPECT_EQ(applied.volumes[0], applied.volumes[1]) << applied;
            EXPECT_NEAR(MasterPercent(applied), storedMaster + 0.5, 0.5) << applied;
        }

        // The menu's sound dialog, worked as a user works it.
        p.main.Menu().mnusoundcard1->trigger();
        auto* dialog = qobject_cast<FrmSoundVista*>(p.main.Menu().SoundDialog());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        ASSERT_TRUE(p.t.state.SoundDialogOpen);
        ASSERT_TRUE(dialog->sldMaster->isEnabled());
        ASSERT_TRUE(dialog->sldSpeakers->isEnabled());
        const int master = dialog->sldMaster->value();
        // The master level through libcardctl.so, the speaker level (both
        // channels) through the playback mixer, the mute by its box.
        ASSERT_LE(master, 90);
        QTest::keyClick(dialog->sldMaster, Qt::Key_PageUp);
        QTest::keyClick(dialog->sldMaster, Qt::Key_PageUp);
        EXPECT_EQ(dialog->sldMaster->value(), master + 10);
        const SinkState afterMaster = ReadSink(server);
        EXPECT_NE(afterMaster.volumes, before.volumes) << afterMaster;
        const int speakers = dialog->sldSpeakers->value();
        QTest::keyClick(dialog->sldSpeakers, Qt::Key_PageDown);
        ASSERT_EQ(dialog->sldSpeakers->value(), speakers - 5);
        const bool muted = dialog->chkMasterMute->isChecked();
        dialog->chkMasterMute->click();
        EXPECT_NE(dialog->chkMasterMute->isChecked(), muted);

        runLevels = ReadSink(server);
        const long speakerVolume = static_cast<long>(speakers - 5) * FrmSoundVista::SpeakerScale;
        EXPECT_EQ(runLevels.volumes, (std::vector<long>{speakerVolume, speakerVolume})) << runLevels;
        EXPECT_EQ(runLevels.muted, !muted) << runLevels;

        // The close box, with the dialog still open.
        p.main.close();
        EXPECT_FALSE(p.main.isVisible());
        EXPECT_FALSE(p.t.state.SoundDialogOpen);
        EXPECT_EQ(p.main.Menu().SoundDialog(), nullptr);
        EXPECT_EQ(ReadSink(server), before);

        // The run's master level and mute are stored for the next start.
        const QString vista = p.t.settings.ReadSetting("Soundcard", "Vista", "");
        const QStringList fields = vista.split(',');
        ASSERT_EQ(fields.size(), 14) << vista.toStdString();
        storedMaster = fields[0].toInt();
        EXPECT_NEAR(storedMaster, MasterPercent(runLevels), 1) << vista.toStdString();
        EXPECT_EQ(fields[1], runLevels.muted ? QStringLiteral("True") : QStringLiteral("False")) << vista.toStdString();
        EXPECT_EQ(p.t.boxes.Count(), run == 1 ? 1 : 0) << Shown(p.t.boxes);

        storedSettings = keep.filePath(QStringLiteral("Tonquill.ini"));
        QFile::remove(storedSettings);
        ASSERT_TRUE(QFile::copy(p.t.settingsPath, storedSettings));
    }
}

INSTANTIATE_TEST_SUITE_P(StartStates, InProcessStartStopTest, ::testing::ValuesIn(StartStates),
                         [](const auto& info) { return std::string(info.param.name); });

// The first run's offer of the sound dialog is declined; other boxes get
// their default answer.
void DeclineTheSoundDialog(ScriptedMessageBoxes& boxes)
{
    boxes.onShow = [&boxes](const MsgBoxRequest& box) {
        boxes.Answer(box.prompt == QString::fromLatin1(FirstRunMessage) ? MsgResult::No
                                                                        : MsgBoxDefaultResult(box.style));
    };
}

// The levels a new server starts with after the old one died mid-run.
constexpr const char* NewSinkLevel = "80%";
constexpr const char* NewSourceLevel = "60%";

// Nothing is stored under those names of "Soundcard".
void ExpectNoneStored(const SettingsStore& settings, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        EXPECT_EQ(settings.ReadSetting("Soundcard", name, "<none>").toStdString(), "<none>") << name;
}

// Sets the new levels on the server's sink and on `source`; their states
// as read back, or unread ones.
std::pair<SinkState, SinkState> SetNewLevels(const PrivatePulseServer& server, const std::string& source)
{
    if (!server.Pactl({"set-sink-volume", Sink, NewSinkLevel}) ||
        !server.Pactl({"set-source-volume", source, NewSourceLevel}))
        return {};
    return {ReadDevice(server, "sink", Sink), ReadDevice(server, "source", source)};
}

// The settings a run leaves, copied for the next run.
QString KeepSettings(const QTemporaryDir& keep, const QString& settingsPath)
{
    const QString kept = keep.filePath(QStringLiteral("Tonquill.ini"));
    QFile::remove(kept);
    return QFile::copy(settingsPath, kept) ? kept : QString();
}

// The sound server dies while the program runs; the close can read none of
// the card's levels and must store none of them. A new server with its own
// levels comes up, and the next start leaves them as they are.
TEST(ServerGoneTest, LevelsUnreadAtTheCloseAreNotStoredAndTheNextStartKeepsTheNewServers)
{
    UseTheServersCard();
    QTemporaryDir keep;
    QString storedSettings;
    {
        PrivatePulseServer first;
        ASSERT_TRUE(first.Start()) << first.Error();
        first.ExportEnvironment();
        InProcessRun p(storedSettings);
        DeclineTheSoundDialog(p.t.boxes);
        p.splash.Form_Load();
        ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);

        ASSERT_TRUE(first.Kill());
        QTest::qWait(300);
        p.main.close();
        EXPECT_FALSE(p.main.isVisible());
        ExpectNoneStored(p.t.settings, {"Vista", "OutputMixer", "LineIn"});
        storedSettings = KeepSettings(keep, p.t.settingsPath);
        ASSERT_FALSE(storedSettings.isEmpty());
    }

    PrivatePulseServer second;
    ASSERT_TRUE(second.Start()) << second.Error();
    second.ExportEnvironment();
    const auto [sink, source] = SetNewLevels(second, Capture);
    ASSERT_TRUE(sink.read && source.read);

    InProcessRun p(storedSettings);
    DeclineTheSoundDialog(p.t.boxes);
    p.splash.Form_Load();
    ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);
    // With nothing stored the start applies the levels it has just read,
    // as whole percents: within one percent of what was there.
    for (const auto& [kind, name, found] :
         {std::tuple{"sink", std::string(Sink), sink}, std::tuple{"source", Capture, source}}) {
        const SinkState started = ReadDevice(second, kind, name);
        EXPECT_NEAR(MasterPercent(started), MasterPercent(found), 1.0) << kind << ": " << started;
        EXPECT_EQ(started.muted, found.muted) << kind;
    }
    p.main.close();
    EXPECT_EQ(ReadDevice(second, "sink", Sink), sink);
    EXPECT_EQ(ReadDevice(second, "source", Capture), source);
    // This close read every level: they are stored.
    EXPECT_EQ(p.t.settings.ReadSetting("Soundcard", "Vista", "").count(','), 13);
}

// The server dies while a loud input streams: the input lamp that the last
// blocks lit goes to rest with the meter about a second later.
TEST(ServerGoneTest, MeterAndLampsGoToRestWhenTheStreamIsLost)
{
    UseTheServersCard();
    PrivatePulseServerOptions options;
    options.rate = 22050; // the program's rate: the samples arrive as fed
    PrivatePulseServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    server.ExportEnvironment();
    InProcessRun p{QString()};
    p.t.settings.WriteSetting("SoundCard", "LineInput", QString::fromLatin1(PrivatePulseServer::FeedSource));
    DeclineTheSoundDialog(p.t.boxes);
    p.splash.Form_Load();
    ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);

    const MainControls& controls = p.main.Controls();
    const std::vector<std::int16_t> loud(2205 * 2, 32767); // 0.1 s at full scale
    auto lit = [&] { return controls.ADCOverload->Colour() == LampPalette::Red; };
    for (auto until = std::chrono::steady_clock::now() + 10s; !lit() && std::chrono::steady_clock::now() < until;) {
        ASSERT_TRUE(server.Feed(loud.data(), loud.size() * sizeof(loud[0])));
        QTest::qWait(100);
    }
    ASSERT_TRUE(lit());

    ASSERT_TRUE(server.Kill());
    auto atRest = [&] {
        bool green = true;
        for (const Lamp* lamp : {controls.DACOverLoad, controls.OverLoad[0], controls.Caution[0], controls.ADCOverload})
            green = green && lamp->Colour() == LampPalette::Green;
        return green && controls.ProgreesLevel[0]->value() == 0;
    };
    for (auto until = std::chrono::steady_clock::now() + 5s; !atRest() && std::chrono::steady_clock::now() < until;)
        QTest::qWait(50);
    EXPECT_TRUE(atRest());
    p.main.close();
}

// A legacy-path run whose two mixer devices are ALSA's "pulse" control
// device: its "Master" is the server's default sink, its "Capture" the
// default source. The sound devices are the virtual card's.
struct LegacyPulseRun {
    explicit LegacyPulseRun(const QString& settingsFile)
    {
        PrepareRun(t, 5, settingsFile);
        DeclineTheSoundDialog(t.boxes);
    }
    ~LegacyPulseRun() { SetBusyPointer(false); }

    SoundPlatform Platform()
    {
        SoundPlatform platform = sound.Platform();
        platform.mixerBackend = [](int) -> std::unique_ptr<MixerBackend> {
            return std::make_unique<AlsaMixerBackend>(
                [] {
                    return std::vector<AlsaMixerCard>{{TestSoundPlatform::PlaybackDescription, "pulse"},
                                                      {TestSoundPlatform::CaptureDescription, "pulse"}};
                },
                OpenAlsaElementStore);
        };
        return platform;
    }

    TestAppServices t;
    TestSoundPlatform sound;
    FrmMain main{t.services, Platform()};
    FrmSplash splash{t.services, main};
};

// The same on the legacy path: after the server dies, ALSA's "pulse" control
// device fails every call. A slider moved then, the sound dialog's close and
// the program's close must store nothing read from it, and the next start
// on a new server leaves its levels exactly as they are.
TEST(ServerGoneTest, LegacyPathOverAlsasPulseControlStoresNothingOnceTheServerIsGone)
{
    QTemporaryDir keep;
    QString storedSettings;
    {
        PrivatePulseServer first;
        ASSERT_TRUE(first.Start()) << first.Error();
        first.ExportEnvironment();
        LegacyPulseRun p(storedSettings);
        p.splash.Form_Load();
        ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);
        p.main.Menu().mnusoundcard1->trigger();
        auto* dialog = qobject_cast<FrmSound*>(p.main.Menu().SoundDialog());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        ASSERT_TRUE(dialog->MasterOut->isEnabled());

        ASSERT_TRUE(first.Kill());
        QTest::keyClick(dialog->MasterOut, Qt::Key_PageUp);
        p.main.close();
        EXPECT_FALSE(p.t.state.SoundDialogOpen);
        ExpectNoneStored(p.t.settings, {"OutputMixer", "LineIn"});
        storedSettings = KeepSettings(keep, p.t.settingsPath);
        ASSERT_FALSE(storedSettings.isEmpty());
    }

    PrivatePulseServer second;
    ASSERT_TRUE(second.Start()) << second.Error();
    second.ExportEnvironment();
    const auto [sink, source] = SetNewLevels(second, PrivatePulseServer::FeedSource);
    ASSERT_TRUE(sink.read && source.read);

    LegacyPulseRun p(storedSettings);
    p.splash.Form_Load();
    ASSERT_TRUE(p.main.isVisible()) << Shown(p.t.boxes);
    EXPECT_EQ(ReadDevice(second, "sink", Sink), sink);
    EXPECT_EQ(ReadDevice(second, "source", PrivatePulseServer::FeedSource), source);
    p.main.close();
    EXPECT_EQ(ReadDevice(second, "sink", Sink), sink);
    EXPECT_EQ(ReadDevice(second, "source", PrivatePulseServer::FeedSource), source);
    EXPECT_TRUE(p.t.settings.ReadSetting("Soundcard", "OutputMixer", "").startsWith("tonquill-mixer-1 "));
}

class ProgramStartStopTest : public ::testing::TestWithParam<StartState> {};

// The real program streams to the sink; the sink is changed from outside
// while it runs; SIGTERM ends it in order, and the sink is as before.
TEST_P(ProgramStartStopTest, SinkChangedWhileRunningIsAsFoundAfterSigterm)
{
    const StartState& start = GetParam();
    UseTheServersCard();
    PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(SetSink(server, start.percents, start.muted));
    const SinkState before = ReadSink(server);
    ASSERT_TRUE(before.read);

    // An earlier run stored the sink at 30 %, so the start asks nothing and
    // changes the sink itself.
    QTemporaryDir config;
    const QString settingsFile = config.filePath(QStringLiteral("Tonquill/Tonquill.ini"));
    constexpr long Stored = 19661; // 30 %
    {
        SettingsStore settings(settingsFile);
        StoreDevices(settings);
        settings.WriteSetting("Soundcard", "OutputMixer",
                              QStringLiteral("tonquill-mixer-1 1024.0.0.133=%1,%1 1024.0.1.453=0").arg(Stored));
    }

    QProcess program;
    ASSERT_TRUE(StartProgram(program, config, server.ClientEnvironment()));
    KillOnFailure killOnFailure{program};

    // Streaming: its playback stream on the sink runs (the stream is made
    // corked and starts at the end of the start-up).
    std::string inputs;
    const bool streaming = WaitWhileRunning(program, 60s, [&] {
        return server.Pactl({"list", "sink-inputs"}, &inputs) && inputs.find("Corked: no") != std::string::npos;
    });
    ASSERT_TRUE(streaming) << "the program never played to the sink";
    // The stored state was applied, to within one master percent.
    const SinkState started = ReadSink(server);
    EXPECT_EQ(started.volumes[0], started.volumes[1]) << started;
    EXPECT_NEAR(MasterPercent(started), MasterPercent({{Stored}, false, true}), 1) << started;
    EXPECT_FALSE(started.muted) << started;

    // Someone else changes the sink while the program runs.
    ASSERT_TRUE(SetSink(server, {55, 20}, !start.muted));
    const SinkState changed = ReadSink(server);

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end after SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(ReadSink(server), before);

    // The run's master level and mute are stored for the next start.
    SettingsStore settings(settingsFile);
    const QStringList vista = settings.ReadSetting("Soundcard", "Vista", "").split(',');
    ASSERT_EQ(vista.size(), 14) << vista.join(',').toStdString();
    EXPECT_NEAR(vista[0].toInt(), MasterPercent(changed), 1) << vista.join(',').toStdString();
    EXPECT_EQ(vista[1], changed.muted ? QStringLiteral("True") : QStringLiteral("False"));
}

INSTANTIATE_TEST_SUITE_P(StartStates, ProgramStartStopTest, ::testing::ValuesIn(StartStates),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tonquill::test
