// The engine on a private PulseAudio server: mixer devices matched to the
// chosen sink and source, the sound device report, and a server that goes
// away while the engine streams.
#include "engine_rig.h"
#include "feed_thread.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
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

// The names of the sources that the server's recording streams read.
std::vector<std::string> RecordedSources(const PrivatePulseServer& server)
{
    std::string outputs;
    EXPECT_TRUE(server.Pactl({"list", "short", "source-outputs"}, &outputs));
    std::map<std::string, std::string> names = server.DeviceNames(false);
    EXPECT_FALSE(names.empty());
    std::vector<std::string> recorded;
    std::istringstream outputLines(outputs);
    for (std::string line; std::getline(outputLines, line);) {
        std::istringstream fields(line);
        std::string output, source;
        fields >> output >> source;
        recorded.push_back(names.count(source) ? names[source] : "#" + source);
    }
    return recorded;
}

// Device creation, notifications, silence and capture, as a start runs them.
void StartStreams(PulseEngine& p)
{
    ASSERT_TRUE(p.engine.CreateDevices());
    ASSERT_TRUE(p.engine.SetEvents());
    p.engine.EraseSoundBuff();
    p.engine.StartLooping();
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
    StartStreams(p);
    EXPECT_EQ(p.rig.t.boxes.Count(), 0);
    EXPECT_EQ(p.rig.window.dialogs, 0);
    EXPECT_EQ(p.rig.t.state.LineInputDeviceGuid.toStdString(), PrivatePulseServer::FeedSource);
    EXPECT_EQ(p.rig.t.state.OutputDeviceGuid.toStdString(), PrivatePulseServer::NullSinkA);
    EXPECT_EQ(RecordedSources(server), std::vector<std::string>{PrivatePulseServer::FeedSource});
}

// Without a real source the server's default source is a monitor. A first
// run never records the monitor of the output it plays to: beside other
// outputs it takes another output's monitor; beside a lone output it finds
// no input, says so as for a device that cannot be found and records nothing.
TEST_F(PulseEngineTest, FirstRunWithoutARealSourceNeverRecordsItsOwnOutput)
{
    ASSERT_TRUE(server.Pactl({"unload-module", "module-pipe-source"}));
    const std::string monitorB = std::string(PrivatePulseServer::NullSinkB) + ".monitor";
    {
        PulseEngine p(server, true);
        StartStreams(p);
        EXPECT_EQ(p.rig.t.boxes.Count(), 0);
        EXPECT_EQ(p.rig.t.state.OutputDeviceGuid.toStdString(), PrivatePulseServer::NullSinkA);
        EXPECT_EQ(p.rig.t.state.LineInputDeviceGuid.toStdString(), monitorB);
        EXPECT_EQ(RecordedSources(server), std::vector<std::string>{monitorB});
    }

    ASSERT_TRUE(server.Pactl({"unload-module", "module-null-sink"}));
    std::string info;
    ASSERT_TRUE(server.Pactl({"info"}, &info));
    ASSERT_NE(info.find(std::string("Default Source: ") + PrivatePulseServer::CollectSink + ".monitor"),
              std::string::npos)
        << info;
    PulseEngine p(server, true);
    p.rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
    EXPECT_FALSE(p.engine.CreateDevices());
    EXPECT_EQ(p.rig.t.state.OutputDeviceGuid.toStdString(), PrivatePulseServer::CollectSink);
    EXPECT_FALSE(static_cast<bool>(p.engine.CaptureDevice));
    EXPECT_NE(p.engine.LastError().description.find("records the output"), std::string::npos)
        << p.engine.LastError().description;
    ASSERT_GE(p.rig.t.boxes.Count(), 1);
    EXPECT_TRUE(p.rig.t.boxes.Shown()[0].prompt.startsWith(
        QStringLiteral("Unable to initalize the sound device for the receive audio")));
    EXPECT_TRUE(RecordedSources(server).empty());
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

// Feeds the counting signal into the server's pipe source in real time
// until it is destroyed; after a wait (a frozen server) it catches up at once.
class CountingFeed : public FeedThread {
public:
    explicit CountingFeed(PrivatePulseServer& server, unsigned rate)
        : FeedThread([&server, rate](const std::atomic<bool>& stop, std::atomic<bool>& failed) {
              const auto start = std::chrono::steady_clock::now();
              std::int64_t fed = 0;
              std::vector<std::int16_t> chunk;
              while (!stop) {
                  const auto due = static_cast<std::int64_t>(
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * rate);
                  chunk.clear();
                  for (; fed < due; ++fed)
                      for (int channel : {0, 1})
                          chunk.push_back(CountingSignal(fed, channel));
                  if (!chunk.empty() && !server.Feed(chunk.data(), chunk.size() * 2))
                      failed = true;
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }
};

// Streams the counting signal and stalls once in the middle: no captured
// block is processed twice or out of order, every block never processed is
// counted in the report's late or lost blocks, and streaming goes on after
// the stall.
void StreamThroughAStall(PrivatePulseServer& server, PulseEngine& p, const std::function<void()>& stall)
{
    ASSERT_TRUE(p.engine.CreateDevices());
    ASSERT_TRUE(p.engine.SetEvents());
    HandledBlocks handled;
    handled.Watch(p.rig.processorWindow, p.engine.Blocks().CaptureBlock);
    p.engine.EraseSoundBuff();
    p.engine.StartLooping();
    auto pump = [&](std::chrono::milliseconds period) {
        const auto until = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < until) {
            p.poster->RunPending();
            std::this_thread::sleep_for(5ms);
        }
    };

    CountingFeed feed(server, 48000);
    pump(600ms);
    const std::size_t beforeStall = handled.starts.size();
    stall();
    pump(1s);
    EXPECT_FALSE(feed.Failed());

    EXPECT_EQ(handled.FirstRepeat(), std::nullopt) << ::testing::PrintToString(handled.starts);
    EXPECT_EQ(handled.mixed, 0);
    EXPECT_EQ(handled.Missing(), p.engine.Blocks().LateBlocks() + p.driver->Health()->LostBlocks())
        << ::testing::PrintToString(handled.starts);
    EXPECT_GT(beforeStall, 5u);
    EXPECT_GT(handled.starts.size(), beforeStall + 10);
}

// The UI thread is busy for a second: about 23 blocks, many laps of the
// ring. The playback stream runs dry meanwhile, which counts as an xrun.
TEST_F(PulseEngineTest, BusyUiThreadProcessesNoBlockTwice)
{
    PulseEngine p(server);
    StreamThroughAStall(server, p, [] { std::this_thread::sleep_for(1s); });
    EXPECT_GT(p.driver->Health()->Xruns(), 0);
}

// The server is frozen for three seconds and then goes on, with what the
// pipe source gathered meanwhile arriving at once: more than the capture
// buffer holds back, so its oldest blocks are dropped, and the report says
// how many.
TEST_F(PulseEngineTest, FrozenServerProcessesNoBlockTwiceAndCountsWhatItDrops)
{
    PulseEngine p(server);
    StreamThroughAStall(server, p, [&] {
        ASSERT_TRUE(server.Freeze());
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(server.Thaw());
    });
    const std::int64_t lost = p.driver->Health()->LostBlocks();
    EXPECT_GT(lost, 20); // 3 s less about a second held: some 45 blocks of 2048 frames at 48000 Hz
    QString why;
    ASSERT_TRUE(p.engine.WriteDiagnosticReport(why)) << why.toStdString();
    QFile report(p.engine.DiagnosticReportFile());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll())
                    .contains(QStringLiteral("  Lost blocks: ") + QString::number(lost) + QStringLiteral("\r\n")));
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
    testing::internal::CaptureStderr();
    server.Stop();
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_NO_THROW(p.poster->RunPending());
        std::this_thread::sleep_for(20ms);
    }
    // Each lost stream is told once on standard error and in the report.
    const std::string told = testing::internal::GetCapturedStderr();
    const StreamHealth& health = *p.driver->Health();
    EXPECT_EQ(health.LostStreams(), 2);
    const std::string line = "tonquill: a sound stream was lost: " + health.LastLostReason() + "\n";
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
    QString why;
    ASSERT_TRUE(p.engine.WriteDiagnosticReport(why)) << why.toStdString();
    QFile report(p.engine.DiagnosticReportFile());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll())
                    .contains(QStringLiteral("  Lost streams: 2\r\n  Last lost stream: ") +
                              QString::fromStdString(health.LastLostReason()) + QStringLiteral("\r\n")));
    EXPECT_NO_THROW(p.engine.EraseSoundBuff());
    EXPECT_NO_THROW(p.engine.StopPlayback());
    EXPECT_NO_THROW(p.engine.StopCapture());
    p.rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No, MsgResult::Ok});
    EXPECT_FALSE(p.engine.ReStart()); // the devices cannot be listed: the program ends
    EXPECT_TRUE(p.rig.t.end.Ended());
}

} // namespace
} // namespace tonquill::test
