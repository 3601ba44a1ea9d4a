// The sound card controls window over real ALSA mixers: ALSA's "pulse"
// control device on a private sound server, whose "Master" is the default
// sink's volume and mute, and a test card of a private ALSA configuration.
#include "alsa_mixer_map.h"
#include "frm_sound.h"
#include "sound_dialog_rig.h"

#include "private_alsa_config.h"
#include "private_pulse_server.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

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

    // A change made elsewhere shows at Sync. It reaches this process's ALSA
    // mixer a moment after the server has taken it; Sync writes the level it
    // reads back to the card, so it is pressed only once the change is in.
    pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, "25%"});
    MixerControl probe(backend);
    SelectDevice(probe, "PulseAudio");
    const auto masterIsAtAQuarter = [&probe] {
        float left = 0, right = 0;
        return probe.SelectVolumeControl(mixer_code::DestinationPlayback, mixer_code::LineMaster, left, right) == 0 &&
               std::lround(left) == 25 && std::lround(right) == 25;
    };
    ASSERT_TRUE(QTest::qWaitFor(masterIsAtAQuarter, 5000));
    QTest::mouseClick(dialog.Command1, Qt::LeftButton);
    EXPECT_EQ(dialog.MasterOut->value(), 25);

    dialog.close();
    EXPECT_FALSE(t.state.SoundDialogOpen);
    EXPECT_NE(t.settings.ReadSetting("Soundcard", "OutputMixer", ""), QString());
}

// A "Mic Boost" of steps 0..3 (+10 dB each) at step 1, beside the
// microphone's record level where the window looks for it. The window's opening
// shows it on and leaves it at its step; turned off and on again it comes
// back to it; the program's close, putting back the state found at start,
// gives the exact step back, and the next start's stored state keeps it.
TEST(FrmSoundAlsaTest, SteppedBoostKeepsItsStepThroughTheWindowAndTheClose)
{
    PrivateAlsaConfig alsa;
    auto elements = TypicalCardElements();
    for (auto& e : elements)
        if (e.name == "Mic Boost Volume")
            e.values = {1, 1};
    elements.push_back(AlsaTestElement::Volume("Mic Capture Volume", 31, -3450, 1200, 20));
    alsa.AddCard("tq_card", "Tonquill Test Card", elements);
    ASSERT_TRUE(alsa.Start()) << alsa.Error();
    const auto boost = [&alsa] {
        const auto e = alsa.CardElement("tq_card", "Mic Boost Volume");
        return e ? e->values : std::vector<long>{};
    };
    const std::vector<long> firstStep{1, 1}, off{0, 0};
    const auto cards = [] { return std::vector<AlsaMixerCard>{{"Tonquill Test Card", "tq_card"}}; };

    TestAppServices t;
    t.state.OsMajorVersion = 5;
    AlsaMixerBackend backend(cards, OpenAlsaElementStore);
    TestSoundHost host(backend, t.state);
    // The start's snapshot of both mixers, as the main window takes it.
    int16_t flags = 0;
    const MixerStateText startOutput = host.output.SaveMixerState(flags);
    const MixerStateText startLineIn = host.lineIn.SaveMixerState(flags);

    auto dialog = std::make_unique<FrmSound>(t.services, host);
    dialog->show();
    QApplication::processEvents();
    ASSERT_TRUE(dialog->chk20Db->isEnabled());
    EXPECT_TRUE(dialog->chk20Db->isChecked());
    EXPECT_EQ(boost(), firstStep);
    QTest::mouseClick(dialog->Command1, Qt::LeftButton); // Sync
    EXPECT_EQ(boost(), firstStep);

    QTest::mouseClick(dialog->chk20Db, Qt::LeftButton);
    EXPECT_EQ(boost(), off);
    QTest::mouseClick(dialog->chk20Db, Qt::LeftButton);
    EXPECT_EQ(boost(), firstStep);

    // Left off when the window and then the program close.
    QTest::mouseClick(dialog->chk20Db, Qt::LeftButton);
    dialog->close();
    ASSERT_EQ(boost(), off);
    host.output.RestoreMixerState(startOutput);
    host.lineIn.RestoreMixerState(startLineIn);
    EXPECT_EQ(boost(), firstStep);

    // The next start (a fresh look at the card) applies the stored state.
    AlsaMixerBackend nextRun(cards, OpenAlsaElementStore);
    MixerControl lineIn(nextRun);
    lineIn.RestoreMixerState(startLineIn);
    EXPECT_EQ(boost(), firstStep);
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
