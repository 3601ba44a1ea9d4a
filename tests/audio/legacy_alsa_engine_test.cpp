// The engine on the legacy path with its real parts: the ALSA sound driver
// and the ALSA mixers of a private ALSA configuration holding two cards.
#include "alsa_mixer_map.h"
#include "engine_rig.h"
#include "private_alsa_config.h"
#include "sound_platform.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <string>
#include <vector>

namespace tonquill::test {
namespace {

constexpr const char* OtherCard = "tq_other";
constexpr const char* OtherName = "Other Card";
constexpr const char* Card = "tq_radio";
constexpr const char* CardName = "Tonquill Radio";

// A legacy start on the card at 22050 Hz with 16 KiB buffers: the program
// state and settings, and the signal core set up as the start-up leaves it.
struct LegacyStart {
    LegacyStart()
    {
        t.state.OsMajorVersion = 5;
        t.state.SampleRateHz = 22050;
        t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), QStringLiteral("16"));
        t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), QString::fromLatin1(Card));
        t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), QString::fromLatin1(Card));
        PrepareCore(dsp, t.state);
    }

    TestAppServices t;
    BufMathCalls bufmath;
    ProcessingState dsp{t.state, bufmath};
    RecordingWindow processorWindow;
};

// Device creation binds both mixers to the mixer device that bears the
// chosen device's name, wherever it stands in the list.
TEST(LegacyAlsaEngineTest, DeviceCreationBindsTheMixerDeviceByItsName)
{
    PrivateAlsaConfig alsa;
    alsa.AddTypicalCard(OtherCard, OtherName);
    alsa.AddTypicalCard(Card, CardName);
    ASSERT_TRUE(alsa.Start()) << alsa.Error();

    LegacyStart start;
    auto& [t, bufmath, dsp, processorWindow] = start;
    AlsaMixerBackend outputBackend;
    AlsaMixerBackend inputBackend;
    MixerControl OutputMixer{outputBackend};
    MixerControl LineInMixer{inputBackend};
    RecordingEngineWindow window;
    TestSoundPlatform sound;
    std::shared_ptr<SoundDriver> driver = MakeSoundDriver(5, sound.poster);
    ASSERT_NE(driver, nullptr);

    // Where the card's mixer device stands: not first, so a binding that
    // ignores the name is caught.
    std::vector<std::string> names;
    for (std::int16_t i = 0; i < OutputMixer.MixerDeviceCount(); ++i) {
        OutputMixer.SetMixerDeviceIndex(i);
        names.push_back(OutputMixer.MixerDeviceName());
    }
    ASSERT_EQ(names, (std::vector<std::string>{OtherName, CardName}));
    OutputMixer.SetMixerDeviceIndex(0);
    LineInMixer.SetMixerDeviceIndex(0);

    SoundEngine engine(SoundEngine::Parts{t.services, dsp, processorWindow, bufmath, OutputMixer, LineInMixer,
                                          *sound.endpoints, window, driver, sound.desktop.path()});
    ASSERT_TRUE(engine.CreateDevices()) << (t.boxes.Count() ? t.boxes.Last().prompt.toStdString() : "");
    EXPECT_EQ(t.boxes.Count(), 0);
    EXPECT_EQ(t.state.OutputDeviceName, QString::fromLatin1(CardName));
    EXPECT_EQ(t.state.InputDeviceName, QString::fromLatin1(CardName));
    EXPECT_EQ(t.state.OutputMixerIndex, 1);
    EXPECT_EQ(t.state.InputMixerIndex, 1);
    EXPECT_EQ(engine.OutputMixerDeviceName(), QString::fromLatin1(CardName));
    EXPECT_EQ(LineInMixer.MixerDeviceName(), CardName);
    EXPECT_TRUE(sound.endpoints->opens.empty()); // cardctl belongs to the other path
}

// The UI thread is busy for a second while the ALSA thread goes on filling
// the capture ring: no captured block is processed twice or out of order.
// An xrun of the card is counted in the sound device report.
TEST(LegacyAlsaEngineTest, BusyUiThreadProcessesNoBlockTwiceAndXrunsAreReported)
{
    PrivateAlsaConfig alsa;
    alsa.AddPcm(Card, 8000, 48000, CardName);
    alsa.AddCard(Card, CardName, TypicalCardElements());
    ASSERT_TRUE(alsa.Start()) << alsa.Error();
    std::vector<std::int16_t> input;
    for (std::int64_t frame = 0; frame < 22050 * 4; ++frame)
        for (int channel : {0, 1})
            input.push_back(CountingSignal(frame, channel));
    ASSERT_TRUE(alsa.WriteCapture(Card, input.data(), input.size() * 2));

    LegacyStart start;
    auto& [t, bufmath, dsp, processorWindow] = start;
    AlsaMixerBackend mixers;
    MixerControl OutputMixer{mixers};
    MixerControl LineInMixer{mixers};
    RecordingEngineWindow window;
    TestSoundPlatform sound;
    std::shared_ptr<SoundDriver> driver = MakeSoundDriver(5, sound.poster);
    SoundEngine engine(SoundEngine::Parts{t.services, dsp, processorWindow, bufmath, OutputMixer, LineInMixer,
                                          *sound.endpoints, window, driver, sound.desktop.path()});
    ASSERT_TRUE(engine.CreateDevices());
    ASSERT_TRUE(engine.SetEvents());
    HandledBlocks handled;
    handled.Watch(processorWindow, engine.Blocks().CaptureBlock);
    engine.EraseSoundBuff();
    engine.StartLooping();
    auto pumpUntil = [&](std::chrono::milliseconds period, const std::function<bool()>& done = {}) {
        const auto until = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < until && !(done && done())) {
            sound.poster->RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };

    pumpUntil(std::chrono::milliseconds(500));
    const std::size_t beforeStall = handled.starts.size();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pumpUntil(std::chrono::milliseconds(700));
    EXPECT_EQ(handled.FirstRepeat(), std::nullopt) << ::testing::PrintToString(handled.starts);
    EXPECT_EQ(handled.mixed, 0);
    EXPECT_GT(beforeStall, 3u);
    EXPECT_GT(handled.starts.size(), beforeStall + 5);

    alsa.TriggerXrun(Card);
    pumpUntil(std::chrono::seconds(2), [&] { return !alsa.XrunPending(Card) && driver->Health()->Xruns() > 0; });
    const std::int64_t xruns = driver->Health()->Xruns();
    EXPECT_GT(xruns, 0);
    QString why;
    ASSERT_TRUE(engine.WriteDiagnosticReport(why)) << why.toStdString();
    QFile file(engine.DiagnosticReportFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("  Xruns: ") + QString::number(xruns) + QStringLiteral("\r\n")));
}

} // namespace
} // namespace tonquill::test
