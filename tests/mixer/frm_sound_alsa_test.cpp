// The sound card controls window over a real ALSA mixer: ALSA's "pulse"
// control device on a private sound server, whose "Master" is the default
// sink's volume and mute.
#include "alsa_mixer_map.h"
#include "frm_sound.h"
#include "sound_dialog_rig.h"

#include "private_pulse_server.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace tonquill::test {
namespace {

TEST(FrmSoundAlsaTest, MasterSliderAndMuteMoveTheRealElement)
{
    PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.ExportEnvironment();
    const auto pactl = [&server](std::vector<std::string> arguments) {
        std::string out;
        EXPECT_TRUE(server.Pactl(arguments, &out)) << arguments[0];
        return out;
    };
    const auto has = [](const std::string& text, const char* word) { return text.find(word) != std::string::npos; };
    pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, "65536", "16384"});

    TestAppServices t;
    t.state.OsMajorVersion = 5;
    AlsaMixerBackend backend([] { return std::vector<AlsaMixerCard>{{"PulseAudio", "pulse"}}; }, OpenAlsaElementStore);
    TestSoundHost host(backend, t.state);
    FrmSound dialog(t.services, host);
    dialog.show();
    QApplication::processEvents();

    EXPECT_EQ(dialog.lblPlay->text(), QStringLiteral("PulseAudio"));
    ASSERT_TRUE(dialog.MasterOut->isEnabled());
    ASSERT_TRUE(dialog.MasterMute->isEnabled());
    // The refresh wrote the master slider's value to both channels.
    std::string volume = pactl({"get-sink-volume", PrivatePulseServer::NullSinkA});
    EXPECT_TRUE(has(volume, "front-left: 65536 / 100%") && has(volume, "front-right: 65536 / 100%")) << volume;

    dialog.MasterOut->setValue(51);
    QTest::keyClick(dialog.MasterOut, Qt::Key_Left);
    ASSERT_EQ(dialog.MasterOut->value(), 50);
    volume = pactl({"get-sink-volume", PrivatePulseServer::NullSinkA});
    EXPECT_TRUE(has(volume, "front-left: 32768 /  50%") && has(volume, "front-right: 32768 /  50%")) << volume;

    QTest::mouseClick(dialog.MasterMute, Qt::LeftButton);
    EXPECT_TRUE(has(pactl({"get-sink-mute", PrivatePulseServer::NullSinkA}), "yes"));
    QTest::mouseClick(dialog.MasterMute, Qt::LeftButton);
    EXPECT_TRUE(has(pactl({"get-sink-mute", PrivatePulseServer::NullSinkA}), "no"));

    // A change made elsewhere shows at Sync.
    pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, "25%"});
    QTest::mouseClick(dialog.Command1, Qt::LeftButton);
    EXPECT_EQ(dialog.MasterOut->value(), 25);

    dialog.close();
    EXPECT_FALSE(t.state.SoundDialogOpen);
    EXPECT_NE(t.settings.ReadSetting("Soundcard", "OutputMixer", ""), QString());
}

// The "pulse" control device's volumes run 0..65536, one more step than a
// fader has: a raw value read and written back unchanged (each opening of
// the dialog writes the master slider back; each close puts the state found
// back) must stay the same raw value, 32768 (50 %) above all.
TEST(FrmSoundAlsaTest, RawVolumesSurviveTheDialogAndThePutBackUnchanged)
{
    PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.ExportEnvironment();
    const auto volume = [&server] {
        std::string out;
        EXPECT_TRUE(server.Pactl({"get-sink-volume", PrivatePulseServer::NullSinkA}, &out));
        return out.substr(0, out.find('\n'));
    };
    const auto set = [&server](long raw) {
        ASSERT_TRUE(server.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, std::to_string(raw)}));
    };
    const auto both = [](long raw) {
        const std::string v = std::to_string(raw) + " /";
        return "front-left: " + v + "|front-right: " + v;
    };
    const auto holds = [&both](const std::string& text, long raw) {
        const std::string want = both(raw);
        const std::string left = want.substr(0, want.find('|')), right = want.substr(want.find('|') + 1);
        return text.find(left) != std::string::npos && text.find(right) != std::string::npos;
    };

    TestAppServices t;
    t.state.OsMajorVersion = 5;
    AlsaMixerBackend backend([] { return std::vector<AlsaMixerCard>{{"PulseAudio", "pulse"}}; }, OpenAlsaElementStore);
    TestSoundHost host(backend, t.state);
    for (const long raw : {32768L, 32769L, 65536L, 52428L, 13107L, 1L}) {
        SCOPED_TRACE(raw);
        set(raw);
        int16_t flags = 0;
        MixerControl mixer(backend);
        const MixerStateText found = mixer.SaveMixerState(flags);
        mixer.RestoreMixerState(found);
        EXPECT_TRUE(holds(volume(), raw)) << volume();
    }

    // The dialog writes the slider's whole percent back: levels that lie on
    // one stay as they are.
    for (const long raw : {32768L, 32769L, 65536L, 13107L}) {
        SCOPED_TRACE(raw);
        set(raw);
        FrmSound dialog(t.services, host);
        dialog.show();
        QApplication::processEvents();
        ASSERT_TRUE(dialog.MasterOut->isEnabled());
        dialog.close();
        EXPECT_TRUE(holds(volume(), raw)) << volume();
    }

    // Put back after a change: the step a whole percent of the range lies on.
    for (const long raw : {32768L, 65536L, 52428L, 13107L}) {
        SCOPED_TRACE(raw);
        set(raw);
        int16_t flags = 0;
        MixerControl mixer(backend);
        const MixerStateText found = mixer.SaveMixerState(flags);
        set(20000);
        // The change reaches ALSA as an event of the control device.
        for (int wait = 0; wait < 150 && mixer.SaveMixerState(flags) == found; ++wait)
            QTest::qWait(20);
        ASSERT_NE(mixer.SaveMixerState(flags), found);
        mixer.RestoreMixerState(found);
        EXPECT_TRUE(holds(volume(), raw)) << volume();
    }
}

} // namespace
} // namespace tonquill::test
