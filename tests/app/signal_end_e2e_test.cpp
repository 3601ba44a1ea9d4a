// The real program on a private PulseAudio server, ended by SIGTERM, SIGINT
// or SIGHUP while it streams and while a start-up box waits for an answer:
// it ends within a few seconds, every sink's and source's channels and mute
// are as before the start, the settings file keeps every key it had, and
// the instance lock is gone. The same for SIGTERM while the boxes of a
// failed restart wait, on the legacy path.
#include "e2e_program.h"
#include "private_alsa_config.h"
#include "private_pulse_server.h"
#include "settings_store.h"
#include "vnc_keyboard.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Sink = PrivatePulseServer::NullSinkA;
// The capture device: a monitor runs on the server's clock, so the program
// streams without a feed.
const std::string Capture = std::string(PrivatePulseServer::NullSinkB) + ".monitor";

// Every sink's and source's "Mute:" and "Volume:" lines, by device name.
using DeviceLevels = std::map<std::string, std::string>;

bool ReadLevels(const PrivatePulseServer& server, DeviceLevels& levels)
{
    for (const char* kind : {"sinks", "sources"}) {
        std::string listing;
        if (!server.Pactl({"list", kind}, &listing))
            return false;
        std::istringstream lines(listing);
        std::string line, name;
        while (std::getline(lines, line)) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos)
                continue;
            line.erase(0, start);
            if (line.rfind("Name: ", 0) == 0)
                name = line.substr(6);
            else if (!name.empty() && (line.rfind("Mute: ", 0) == 0 || line.rfind("Volume: ", 0) == 0))
                levels[name] += line + "\n";
        }
    }
    return levels.count(Sink) == 1 && levels.count(Capture) == 1;
}

// A sink's raw channel volumes, from its "Volume:" line.
std::vector<long> SinkVolumes(const PrivatePulseServer& server)
{
    std::string volume;
    std::vector<long> volumes;
    if (!server.Pactl({"get-sink-volume", Sink}, &volume))
        return volumes;
    std::istringstream words(volume.substr(0, volume.find('\n')));
    std::string word, previous;
    while (words >> word) {
        if (word == "/" && !previous.empty() && previous.find_first_not_of("0123456789") == std::string::npos)
            volumes.push_back(std::stol(previous));
        previous = word;
    }
    return volumes;
}

// Every key of the settings file with its value.
std::map<QString, QString> SettingsKeys(const QString& file)
{
    QSettings settings(file, QSettings::IniFormat);
    std::map<QString, QString> keys;
    for (const QString& key : settings.allKeys())
        keys[key] = settings.value(key).toString();
    return keys;
}

enum class Moment {
    Streaming,
    FirstRunBoxWaits,
    // No output device chosen yet: the start tells so in a box, then waits
    // in the device dialog (whose close box would delete the "SoundCard"
    // section).
    DeviceChoiceWaits,
};

struct EndCase {
    const char* name;
    int signal;
    Moment moment;
    // A signal the program inherits as ignored (nohup, a background job of
    // a script): sent first, it must leave the program running.
    int ignoredAtStart = 0;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

const EndCase EndCases[] = {
    {"SigtermWhileStreaming", SIGTERM, Moment::Streaming},
    {"SigintWhileStreaming", SIGINT, Moment::Streaming},
    {"SighupWhileStreaming", SIGHUP, Moment::Streaming},
    {"SigtermWhileTheFirstRunBoxWaits", SIGTERM, Moment::FirstRunBoxWaits},
    {"SigintWhileTheFirstRunBoxWaits", SIGINT, Moment::FirstRunBoxWaits},
    {"SighupWhileTheFirstRunBoxWaits", SIGHUP, Moment::FirstRunBoxWaits},
    {"SigtermWhileTheDeviceChoiceWaits", SIGTERM, Moment::DeviceChoiceWaits},
    {"SigtermAfterASighupIgnoredAtStart", SIGTERM, Moment::Streaming, SIGHUP},
};

class SignalEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SignalEndTest, EndsSoonWithTheCardAsFoundAndNoSettingLost)
{
    const EndCase& c = GetParam();
    unsetenv("TONQUILL_CARDCTL_FIXTURE");
    PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    // Uneven channels above full and a muted sink, an uneven capture source:
    // what the start changes (its stored levels are applied to every
    // channel) shows unless the end puts it back.
    ASSERT_TRUE(server.Pactl({"set-sink-volume", Sink, "130%", "70%"}));
    ASSERT_TRUE(server.Pactl({"set-sink-mute", Sink, "1"}));
    ASSERT_TRUE(server.Pactl({"set-source-volume", Capture, "90%", "45%"}));
    DeviceLevels before;
    ASSERT_TRUE(ReadLevels(server, before));

    QTemporaryDir config;
    const QString settingsFile = config.filePath(QStringLiteral("Tonquill/Tonquill.ini"));
    const bool deviceChosen = c.moment != Moment::DeviceChoiceWaits;
    WriteEndToEndSettings(config, {QString::fromStdString(Capture), deviceChosen ? QString::fromLatin1(Sink) : QString(),
                                   QStringLiteral("2"), 16});
    if (c.moment == Moment::DeviceChoiceWaits) {
        // A stored but empty output sends the start to the device dialog.
        SettingsStore(settingsFile).WriteSetting("SoundCard", "Output", QString());
    } else {
        SettingsStore settings(settingsFile);
        // An earlier run stored the speakers at 30 %, so the start changes
        // the sink itself; with no stored state at all the start asks its
        // first-run question and waits.
        settings.WriteSetting("Soundcard", "OutputMixer",
                              c.moment == Moment::Streaming
                                  ? QStringLiteral("tonquill-mixer-1 1024.0.0.133=19661,19661 1024.0.1.453=0")
                                  : QString());
    }
    const std::map<QString, QString> keysBefore = SettingsKeys(settingsFile);
    const QString lockFile = SettingsStore(settingsFile).InstanceLockPath();

    QProcess program;
    if (c.ignoredAtStart != 0)
        program.setChildProcessModifier([signal = c.ignoredAtStart] { ::signal(signal, SIG_IGN); });
    ASSERT_TRUE(StartProgram(program, config, server.ClientEnvironment()));
    KillOnFailure killOnFailure{program};

    std::string inputs;
    auto playing = [&] {
        return server.Pactl({"list", "sink-inputs"}, &inputs) && inputs.find("Corked: no") != std::string::npos;
    };
    if (c.moment == Moment::Streaming) {
        ASSERT_TRUE(WaitWhileRunning(program, 60s, playing)) << "the program never played to the sink";
    } else if (c.moment == Moment::DeviceChoiceWaits) {
        // Nothing outside shows the box or the dialog: the start reaches
        // them well within this time, and an end asked for earlier in the
        // start is held until one of them waits.
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(program.state(), QProcess::Running);
        ASSERT_TRUE(server.Pactl({"list", "sink-inputs"}, &inputs));
        ASSERT_EQ(inputs.find("Corked: no"), std::string::npos);
    } else {
        // The start has made its playback stream and applied the levels to
        // every channel; the question comes next and holds the load, so the
        // stream stays corked.
        const bool changed = WaitWhileRunning(program, 60s, [&] {
            const std::vector<long> volumes = SinkVolumes(server);
            return volumes.size() == 2 && volumes[0] == volumes[1] && server.Pactl({"list", "sink-inputs"}, &inputs) &&
                   inputs.find("Corked: yes") != std::string::npos;
        });
        ASSERT_TRUE(changed) << "the start never changed the sink";
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(program.state(), QProcess::Running);
        ASSERT_FALSE(playing()) << "the start did not wait for its first-run question";
    }
    ASSERT_TRUE(QFile::exists(lockFile));

    if (c.ignoredAtStart != 0) {
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.ignoredAtStart), 0);
        EXPECT_FALSE(program.waitForFinished(1500)) << "a signal ignored at start ended the program";
        ASSERT_EQ(program.state(), QProcess::Running);
        ASSERT_TRUE(playing());
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
    ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end within 5 s of the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    DeviceLevels after;
    ASSERT_TRUE(ReadLevels(server, after));
    EXPECT_EQ(after, before);

    const std::map<QString, QString> keysAfter = SettingsKeys(settingsFile);
    for (const auto& [key, value] : keysBefore) {
        ASSERT_EQ(keysAfter.count(key), 1u) << key.toStdString() << " was deleted";
        // An interrupted start stores nothing: the question stays unanswered
        // and the next start asks it again.
        if (c.moment != Moment::Streaming) {
            EXPECT_EQ(keysAfter.at(key), value) << key.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(lockFile)) << "the instance lock was left behind";
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalEndTest, ::testing::ValuesIn(EndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The card's controls by name: what the program may change on the legacy path.
std::map<std::string, std::vector<long>> CardValues(const PrivateAlsaConfig& alsa, const std::string& card)
{
    std::map<std::string, std::vector<long>> values;
    for (const AlsaTestElement& element : alsa.CardElements(card))
        values[element.name] = element.values;
    return values;
}

// How many reports the diagnostic log holds: one for each device failure
// told, written just before its box opens.
int ErrorReports(const QString& log)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count(" START ")) : 0;
}

// The device dialog's Ok restarts the engine, and a restart that fails tells
// so in boxes while it still runs. The real program on the legacy path, over
// a card whose device is busy: the start fails, the test answers its boxes
// and presses the dialog's Ok as the user would (keys through Qt's VNC
// platform), the restart fails the same way, and SIGTERM comes while the
// restart's first box waits. An answer may never come: the end must not
// wait for one.
TEST(SignalEndRestartTest, SigtermWhileAFailedRestartsBoxWaitsEndsSoonWithTheCardAsFound)
{
    constexpr const char* Card = "tq_radio";
    PrivateAlsaConfig alsa;
    alsa.AddTypicalCard(Card, "Tonquill Radio");
    ASSERT_TRUE(alsa.Start()) << alsa.Error();
    alsa.SetBusy(Card, true);
    const auto before = CardValues(alsa, Card);

    QTemporaryDir config;
    WriteEndToEndSettings(config, {QString::fromLatin1(Card), QString::fromLatin1(Card), QStringLiteral("2"), 16});
    const QString lockFile = SettingsStore(config.filePath(QStringLiteral("Tonquill/Tonquill.ini"))).InstanceLockPath();
    // The diagnostic files go to the home folder when there is no desktop.
    const QString errorLog = config.filePath(QStringLiteral("Kelvo Error.txt"));
    const QString report = config.filePath(QStringLiteral("Kelvo DirectX Test.txt"));
    const std::uint16_t port = FreeLocalPort();
    ASSERT_NE(port, 0);
    auto environment = alsa.Environment();
    // No sound server answers at this address: the legacy path.
    environment.emplace_back("PULSE_SERVER", "unix:" + config.filePath(QStringLiteral("no-server")).toStdString());
    environment.emplace_back("HOME", config.path().toStdString());
    environment.emplace_back("QT_QPA_PLATFORM", "vnc:size=1024x768:port=" + std::to_string(port));
    QProcess program;
    ASSERT_TRUE(StartProgram(program, config, environment));
    KillOnFailure killOnFailure{program};
    VncKeyboard keys;
    ASSERT_TRUE(keys.Connect(port, 20s)) << keys.Error();

    // Return, once the box or dialog has had time to open: each one's
    // default button.
    auto answer = [&] {
        std::this_thread::sleep_for(2s);
        return program.state() == QProcess::Running && keys.Press(KeyReturn);
    };
    ASSERT_TRUE(WaitWhileRunning(program, 60s, [&] { return ErrorReports(errorLog) == 1; }))
        << "the start did not fail on the busy card";
    ASSERT_TRUE(answer()) << keys.Error(); // the device error: OK
    ASSERT_TRUE(answer()) << keys.Error(); // "Run sound diagnostics ?": Yes, the report
    ASSERT_TRUE(WaitWhileRunning(program, 30s, [&] { return QFileInfo(report).size() > 0; }))
        << "the diagnostics offer was not answered";
    ASSERT_TRUE(answer()) << keys.Error(); // "Select another sound card/device ?": Yes, the dialog
    ASSERT_TRUE(answer()) << keys.Error(); // the dialog's Ok: the restart
    ASSERT_TRUE(WaitWhileRunning(program, 30s, [&] { return ErrorReports(errorLog) == 2; }))
        << "the dialog's Ok did not restart the engine";
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(QFile::exists(lockFile));

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end within 5 s of the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(CardValues(alsa, Card), before);
    EXPECT_FALSE(QFile::exists(lockFile)) << "the instance lock was left behind";
}

} // namespace
} // namespace tonquill::test
