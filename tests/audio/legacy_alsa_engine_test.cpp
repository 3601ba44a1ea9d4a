// The engine on the legacy path with its real parts: the ALSA sound driver
// and the ALSA mixers of a private ALSA configuration holding two cards.
#include "alsa_mixer_map.h"
#include "engine_rig.h"
#include "private_alsa_config.h"
#include "sound_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonquill::test {
namespace {

constexpr const char* OtherCard = "tq_other";
constexpr const char* OtherName = "Other Card";
constexpr const char* Card = "tq_radio";
constexpr const char* CardName = "Tonquill Radio";

// Device creation binds both mixers to the mixer device that bears the
// chosen device's name, wherever it stands in the list.
TEST(LegacyAlsaEngineTest, DeviceCreationBindsTheMixerDeviceByItsName)
{
    PrivateAlsaConfig alsa;
    alsa.AddTypicalCard(OtherCard, OtherName);
    alsa.AddTypicalCard(Card, CardName);
    ASSERT_TRUE(alsa.Start()) << alsa.Error();

    TestAppServices t;
    t.state.OsMajorVersion = 5;
    t.state.SampleRateHz = 22050;
    t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), QStringLiteral("16"));
    t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), QString::fromLatin1(Card));
    t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), QString::fromLatin1(Card));
    BufMathCalls bufmath;
    ProcessingState dsp{t.state, bufmath};
    PrepareCore(dsp, t.state);
    RecordingWindow processorWindow;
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

} // namespace
} // namespace tonquill::test
