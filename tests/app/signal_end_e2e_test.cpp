// The real program on a private PulseAudio server, ended by SIGTERM, SIGINT
// or SIGHUP while it streams and while a start-up box waits for an answer:
// it ends within a few seconds, every sink's and source's channels and mute
// are as before the start, the settings file keeps every key it had, and
// the instance lock is gone.
#include "e2e_program.h"
#include "private_pulse_server.h"
#include "settings_store.h"

#include <QFile>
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
    if (c.moment != Moment::DeviceChoiceWaits) {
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

} // namespace
} // namespace tonquill::test
