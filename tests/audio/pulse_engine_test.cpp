// The engine on a private PulseAudio server: mixer devices matched to the
// chosen sink and source, the sound device report, and a server that goes
// away while the engine streams.
#include "engine_rig.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

struct PulseEngine {
    // firstRun: no device stored, as on the first run.
    explicit PulseEngine(PrivatePulseServer& server, bool firstRun = false)
        : mixers(server.ServerAddress()), driver(std::make_shared<PulseSoundDriver>(poster, server.ServerAddress()))
    {
        if (!firstRun) {
            rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"),
                                        QString::fromLatin1(PrivatePulseServer::FeedSource));
            rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"),
                                        QString::fromLatin1(PrivatePulseServer::CollectSink));
        }
        rig.t.state.SampleRateHz = 48000;
        PrepareCore(rig.dsp, rig.t.state);
    }

    EngineRig rig{6, 16};
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    PulseMixerBackend mixers;
    MixerControl OutputMixer{mixers};
    MixerControl LineInMixer{mixers};
    std::shared_ptr<PulseSoundDriver> driver;
    SoundEngine engine{SoundEngine::Parts{rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, OutputMixer,
                                          LineInMixer, *rig.sound.endpoints, rig.window, driver,
                                          rig.sound.desktop.path()}};
};

class PulseEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.Error(); }
    PrivatePulseServer server;
};

TEST_F(PulseEngineTest, ChosenSinkAndSourceFindTheirMixerDevices)
{
    PulseEngine p(server);
    ASSERT_TRUE(p.engine.CreateDevices());
    EXPECT_EQ(p.rig.t.boxes.Count(), 0);
    EXPECT_EQ(p.rig.t.state.OutputDeviceName, QString::fromLatin1(PrivatePulseServer::CollectSinkDescription));
    EXPECT_EQ(p.rig.t.state.InputDeviceName, QString::fromLatin1(PrivatePulseServer::FeedSourceDescription));
    EXPECT_EQ(p.OutputMixer.MixerDeviceName(), PrivatePulseServer::CollectSinkDescription);
    EXPECT_EQ(p.LineInMixer.MixerDeviceName(), PrivatePulseServer::FeedSourceDescription);
    ASSERT_TRUE(p.engine.SetEvents());
}

// The server lists the null sinks' monitors before the pipe source. A first
// run takes the first device of each list: it must record the real source
// (the server's default), not the monitor of the sink it plays on.
TEST_F(PulseEngineTest, FirstRunRecordsTheRealSourceNotAMonitor)
{
    std::string sources;
    ASSERT_TRUE(server.Pactl({"list", "short", "sources"}, &sources));
    ASSERT_LT(sources.find(std::string(PrivatePulseServer::NullSinkA) + ".monitor"),
              sources.find(PrivatePulseServer::FeedSource))
        << sources;
    PulseEngine p(server, true);
    ASSERT_TRUE(p.engine.CreateDevices());
    ASSERT_TRUE(p.engine.SetEvents());
    p.engine.EraseSoundBuff();
    p.engine.StartLooping();
    EXPECT_EQ(p.rig.t.boxes.Count(), 0);
    EXPECT_EQ(p.rig.window.dialogs, 0);
    EXPECT_EQ(p.rig.t.state.LineInputDeviceGuid.toStdString(), PrivatePulseServer::FeedSource);
    EXPECT_EQ(p.rig.t.state.OutputDeviceGuid.toStdString(), PrivatePulseServer::NullSinkA);

    // The one recording stream on the server reads the pipe source.
    std::string feedIndex;
    std::istringstream lines(sources);
    for (std::string line; std::getline(lines, line);)
        if (line.find(std::string("\t") + PrivatePulseServer::FeedSource + "\t") != std::string::npos)
            feedIndex = line.substr(0, line.find('\t'));
    ASSERT_FALSE(feedIndex.empty()) << sources;
    std::string outputs;
    ASSERT_TRUE(server.Pactl({"list", "short", "source-outputs"}, &outputs));
    std::istringstream fields(outputs);
    std::string output, source;
    fields >> output >> source;
    EXPECT_EQ(source, feedIndex) << outputs;
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), '\n'), 1) << outputs;
}

TEST_F(PulseEngineTest, ReportNamesTheServerItsDevicesAndTheirFormats)
{
    PulseEngine p(server);
    p.rig.t.boxes.Answer({MsgResult::Ok, MsgResult::Yes});
    p.engine.WriteErrorLog(QStringLiteral("test"), 16, 0, QString());
    QFile file(p.engine.DiagnosticReportFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("Sound server: pulseaudio "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("  tonquill_collect | Tonquill Test Collector | ")));
    EXPECT_TRUE(report.contains(QStringLiteral(" | s16le 2ch 48000Hz")));
    EXPECT_TRUE(report.contains(QStringLiteral("  tonquill_feed | Tonquill Test Feed | ")));
    EXPECT_TRUE(report.contains(QStringLiteral("ALSA cards:")));
    EXPECT_EQ(p.rig.t.boxes.Count(), 2);
}

TEST_F(PulseEngineTest, ServerGoingAwayWhileStreamingRaisesNothing)
{
    PulseEngine p(server);
    ASSERT_TRUE(p.engine.CreateDevices());
    ASSERT_TRUE(p.engine.SetEvents());
    p.engine.EraseSoundBuff();
    p.engine.StartLooping();
    // Some blocks through, then the server goes.
    std::vector<std::int16_t> tone(2048 * 2, 1000);
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(server.Feed(tone.data(), tone.size() * 2));
        std::this_thread::sleep_for(40ms);
        p.poster->RunPending();
    }
    server.Stop();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_NO_THROW(p.poster->RunPending());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NO_THROW(p.engine.EraseSoundBuff());
    EXPECT_NO_THROW(p.engine.StopPlayback());
    EXPECT_NO_THROW(p.engine.StopCapture());
    p.rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No, MsgResult::Ok});
    EXPECT_FALSE(p.engine.ReStart()); // the devices cannot be listed: the program ends
    EXPECT_TRUE(p.rig.t.end.Ended());
}

} // namespace
} // namespace tonquill::test
