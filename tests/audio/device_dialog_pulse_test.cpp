// The device dialog over the real engine on a private PulseAudio server: a
// tone goes into the pipe source and is played on the first null sink;
// choosing the other null sink in the dialog and pressing OK restarts the
// engine, and the tone now comes out of that sink while the first one falls
// silent. The sinks are heard through their monitor sources. And a server
// that restarts under the running engine: the dialog lists the new server's
// devices and its OK makes the pipe sink play the processed pipe source again.
#include "e2e_comparison.h"
#include "engine_rig.h"
#include "feed_thread.h"
#include "frm_devices.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <numbers>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr int Rate = 22050;
constexpr std::int32_t MonitorBytes = Rate * 4; // one second

class LabelWindow : public DeviceDialogWindow {
public:
    void SetSoundCardLabel() override { ++labels; }
    int labels = 0;
};

// Feeds a 1 kHz tone into the pipe source until stopped, paced by the clock:
// the pipe source passes on whatever it is given at once.
class ToneFeeder : public FeedThread {
public:
    explicit ToneFeeder(PrivatePulseServer& server)
        : FeedThread([&server](const std::atomic<bool>& stop, std::atomic<bool>& failed) {
              std::vector<std::int16_t> chunk(2048 * 2);
              std::int64_t frame = 0;
              const auto start = std::chrono::steady_clock::now();
              while (!stop) {
                  std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 1000000 / Rate));
                  for (std::size_t f = 0; f < chunk.size() / 2; ++f, ++frame) {
                      const double v = 8000.0 * std::sin(2 * std::numbers::pi * 1000.0 * frame / Rate);
                      chunk[2 * f] = chunk[2 * f + 1] = static_cast<std::int16_t>(std::lround(v));
                  }
                  if (!server.Feed(chunk.data(), chunk.size() * 2, 2000ms))
                      failed = true;
              }
          })
    {
    }
};

// Feeds samples into the pipe source in real time, then ends.
class PacedFeeder {
public:
    PacedFeeder(PrivatePulseServer& server, const std::vector<std::int16_t>& samples)
        : feed_([this, &server, &samples](const std::atomic<bool>& stop, std::atomic<bool>& failed) {
              const std::size_t chunk = 1024 * 2;
              const auto start = std::chrono::steady_clock::now();
              for (std::size_t at = 0; at < samples.size() && !stop; at += chunk) {
                  std::this_thread::sleep_until(
                      start + std::chrono::microseconds(static_cast<std::int64_t>(at / 2) * 1000000 / Rate));
                  if (!server.Feed(samples.data() + at, std::min(chunk, samples.size() - at) * 2, 2000ms))
                      failed = true;
              }
              done_ = true;
          })
    {
    }
    bool Done() const { return done_; }
    bool Failed() const { return feed_.Failed(); }

private:
    std::atomic<bool> done_{false};
    FeedThread feed_; // after done_, which its thread sets
};

// Listens to a sink through its monitor source: the last second it played.
class SinkListener {
public:
    SinkListener(PrivatePulseServer& server, const std::string& sink)
        : root_(PulseSoundDriver(std::make_shared<ManualPoster>(), server.ServerAddress(), 5000ms).CreateRoot())
    {
        BufferDescription d;
        d.bufferBytes = MonitorBytes;
        d.format.samplesPerSecond = Rate;
        d.format.averageBytesPerSecond = Rate * 4;
        device_ = root_->CreateCaptureDevice(sink + ".monitor");
        buffer_ = device_->CreateCaptureBuffer(d);
        buffer_->StartCapture(LoopingFlag);
    }

    // The largest sample of the last second.
    int Peak() const
    {
        std::vector<std::int16_t> samples(MonitorBytes / 2);
        buffer_->ReadCaptureBlock(0, MonitorBytes, std::as_writable_bytes(std::span(samples)), 0);
        int peak = 0;
        for (std::int16_t s : samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    }

private:
    std::unique_ptr<DirectX8> root_;
    std::unique_ptr<CaptureDevice> device_;
    std::unique_ptr<CaptureBuffer> buffer_;
};

// The engine on the Pulse path of the private server, over rig's parts, its
// pending events handed on by processing the Qt events.
struct PulseEngine {
    PulseEngine(EngineRig& rig, PrivatePulseServer& server, const std::shared_ptr<ManualPoster>& poster)
        : mixers(server.ServerAddress()), driver(std::make_shared<PulseSoundDriver>(poster, server.ServerAddress())),
          engine{SoundEngine::Parts{rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, OutputMixer,
                                    LineInMixer, *rig.sound.endpoints, rig.window, driver,
                                    rig.sound.desktop.path()}}
    {
        engine.processPendingEvents = [] { QCoreApplication::processEvents(); };
    }

    // Creates the devices and starts streaming.
    ::testing::AssertionResult Start()
    {
        if (!engine.CreateDevices())
            return ::testing::AssertionFailure() << "the devices were not created";
        if (!engine.SetEvents())
            return ::testing::AssertionFailure() << "the events were not set";
        engine.EraseSoundBuff();
        engine.StartLooping();
        return ::testing::AssertionSuccess();
    }

    PulseMixerBackend mixers;
    MixerControl OutputMixer{mixers};
    MixerControl LineInMixer{mixers};
    std::shared_ptr<PulseSoundDriver> driver;
    SoundEngine engine;
};

class DeviceDialogPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivatePulseServerOptions options;
        options.rate = Rate;
        server.emplace(options);
        ASSERT_TRUE(server->Start()) << server->Error();
    }

    // Hands the engine its notifications, as the event loop would, until
    // heard() holds (checked every tenth of a second); false after 30 s.
    bool StreamUntil(const std::function<bool()>& heard)
    {
        const auto until = std::chrono::steady_clock::now() + 30s;
        auto nextCheck = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            poster->RunPending();
            QCoreApplication::processEvents();
            if (std::chrono::steady_clock::now() >= nextCheck) {
                if (heard())
                    return true;
                nextCheck += 100ms;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::optional<PrivatePulseServer> server;
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
};

TEST_F(DeviceDialogPulseTest, OkWithTheOtherNullSinkMovesTheAudioThere)
{
    EngineRig rig{6, 16};
    SettingsStore& settings = rig.t.settings;
    settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"),
                          QString::fromLatin1(PrivatePulseServer::FeedSource));
    settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"),
                          QString::fromLatin1(PrivatePulseServer::NullSinkA));
    settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("SampleRate"), QStringLiteral("2"));
    PulseEngine p(rig, *server, poster);
    SoundEngine& engine = p.engine;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(rig.t.state.DevicesReady);

    SinkListener sinkA(*server, PrivatePulseServer::NullSinkA);
    SinkListener sinkB(*server, PrivatePulseServer::NullSinkB);
    ToneFeeder feeder(*server);
    ASSERT_TRUE(StreamUntil([&] { return sinkA.Peak() > 4000; }));
    EXPECT_EQ(sinkB.Peak(), 0);

    // The dialog lists the server's sinks; the other null sink is chosen.
    LabelWindow label;
    FrmDevices dialog(rig.t.services, engine, label);
    dialog.Form_Load();
    dialog.show();
    const int other = dialog.cmbOutputMixer->findText(QString::fromLatin1(PrivatePulseServer::NullSinkBDescription));
    ASSERT_GE(other, 0);
    ASSERT_EQ(dialog.cmbOutputMixer->currentText(), PrivatePulseServer::NullSinkADescription);
    dialog.cmbOutputMixer->setFocus();
    while (dialog.cmbOutputMixer->currentIndex() != other) {
        const int before = dialog.cmbOutputMixer->currentIndex();
        QTest::keyClick(dialog.cmbOutputMixer, before < other ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(dialog.cmbOutputMixer->currentIndex(), before);
    }
    QTest::mouseClick(dialog.cmdOkay, Qt::LeftButton);

    EXPECT_EQ(rig.t.boxes.Count(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(rig.t.state.DevicesReady);
    EXPECT_EQ(label.labels, 1);
    EXPECT_EQ(settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), ""),
              PrivatePulseServer::NullSinkB);
    EXPECT_EQ(rig.t.state.OutputDeviceName, PrivatePulseServer::NullSinkBDescription);

    // The tone comes out of the other sink, and the first falls silent for
    // the whole second its listener holds.
    EXPECT_TRUE(StreamUntil([&] { return sinkB.Peak() > 4000 && sinkA.Peak() == 0; }))
        << "sink A peak " << sinkA.Peak() << ", sink B peak " << sinkB.Peak();
    EXPECT_FALSE(feeder.Failed());
}

} // namespace
} // namespace tonquill::test

namespace tonquill::test {
namespace {

// The sound server is killed and a new one answers on the same address while
// the engine streams from the pipe source to the pipe sink.
TEST_F(DeviceDialogPulseTest, AfterTheServerRestartsTheDialogListsAndOkPlaysAgain)
{
    EngineRig rig{6, 16};
    SettingsStore& settings = rig.t.settings;
    auto put = [&](const char* name, const char* value) {
        settings.WriteSetting(QStringLiteral("SoundCard"), QString::fromLatin1(name), QString::fromLatin1(value));
    };
    put("LineInput", PrivatePulseServer::FeedSource);
    put("Output", PrivatePulseServer::CollectSink);
    put("SampleRate", "2");
    put("HighPass", "50");
    // A flat processor, as the offline reference runs it.
    rig.dsp.EqBandGain.fill(1.0);
    rig.dsp.TrebleGain = 1.0;
    rig.dsp.AgcOn = 0;
    rig.processorWindow.manualGain = 1;
    PulseEngine p(rig, *server, poster);
    SoundEngine& engine = p.engine;
    ASSERT_TRUE(p.Start());

    ASSERT_TRUE(server->Restart()) << server->Error();
    const auto settle = std::chrono::steady_clock::now() + 500ms;
    EXPECT_TRUE(StreamUntil([&] { return std::chrono::steady_clock::now() >= settle; }));

    // Both lists hold the new server's devices, with the stored ones chosen.
    LabelWindow label;
    FrmDevices dialog(rig.t.services, engine, label);
    dialog.Form_Load();
    dialog.show();
    for (const auto& box : rig.t.boxes.Shown())
        ADD_FAILURE() << "message: " << box.prompt.toStdString();
    rig.t.boxes.Clear();
    EXPECT_EQ(dialog.cmbOutputMixer->count(), 3);
    EXPECT_EQ(dialog.cmbLine->count(), 4);
    EXPECT_EQ(dialog.cmbOutputMixer->currentText(), PrivatePulseServer::CollectSinkDescription);
    EXPECT_EQ(dialog.cmbLine->currentText(), PrivatePulseServer::FeedSourceDescription);
    EXPECT_TRUE(dialog.cmdCancel->isEnabled());

    // OK restarts the engine on the new server.
    QTest::mouseClick(dialog.cmdOkay, Qt::LeftButton);
    for (const auto& box : rig.t.boxes.Shown())
        ADD_FAILURE() << "message: " << box.prompt.toStdString();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(rig.t.state.DevicesReady);
    EXPECT_EQ(p.OutputMixer.MixerDeviceName(), PrivatePulseServer::CollectSinkDescription);
    EXPECT_EQ(p.LineInMixer.MixerDeviceName(), PrivatePulseServer::FeedSourceDescription);

    // What the pipe sink plays is the processed pipe source. A heavily loaded
    // machine can spoil one run (as in the end-to-end tests), so a failed
    // comparison is reported and tried once more; a dead engine fails both.
    constexpr SignalTiming Timing{1, 5, 2};
    const std::vector<std::int16_t> input = MakeInput(Rate, Timing);
    Match m;
    for (int attempt = 1; attempt <= 2 && !m.ok; ++attempt) {
        server->ClearCollected();
        {
            PacedFeeder feeder(*server, input);
            std::optional<std::chrono::steady_clock::time_point> fedAt;
            EXPECT_TRUE(StreamUntil([&] {
                if (!fedAt && feeder.Done())
                    fedAt = std::chrono::steady_clock::now();
                return fedAt && std::chrono::steady_clock::now() >= *fedAt + 1s;
            }));
            EXPECT_FALSE(feeder.Failed());
        }
        const std::vector<std::uint8_t> bytes = server->Collected();
        std::vector<std::int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        m = Compare(out, input, Rate, Timing);
        if (!m.ok)
            std::cout << "attempt " << attempt << ": " << m.problem << "\n";
    }
    EXPECT_TRUE(m.ok) << m.problem;
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * Rate);
}

} // namespace
} // namespace tonquill::test
