// The sound controls window on a private PulseAudio server: libcardctl.so
// and the playback mixer over the server's null sink.
#include "cardctl_calls.h"
#include "frm_sound_vista.h"
#include "mixer_control.h"
#include "mixer_test_support.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_test_support.h"
#include "sound_controls_setup.h"
#include "test_app_services.h"
#include "vista_levels.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace tonquill {
namespace {

using test::PrivatePulseServer;

// The fixture is both the gtest test and the SoundVistaWindow. Open passes it as *this, so the
// dialog reaches the mixers and the card through the three overrides below.
class SoundVistaPulseTest : public ::testing::Test, public SoundVistaWindow {
protected:
    void SetUp() override
    {
        // The variable is cleared so that libcardctl.so works against the private PulseAudio
        // server and not the virtual fixture cards. It must be cleared before OpenSoundCard at the
        // end of set-up.
        unsetenv("TONQUILL_CARDCTL_FIXTURE");
        // A failed start ends the test here and reports the server's own error text.
        ASSERT_TRUE(server.Start()) << server.Error();
        server.ExportEnvironment();
        backend = std::make_unique<PulseMixerBackend>(server.ServerAddress());
        // Both mixers share one backend. Output is pointed at null sink A and lineIn at the feed
        // source.
        output = std::make_unique<MixerControl>(*backend);
        lineIn = std::make_unique<MixerControl>(*backend);
        test::SelectDevice(*output, PrivatePulseServer::NullSinkADescription);
        test::SelectDevice(*lineIn, PrivatePulseServer::FeedSourceDescription);
        // The Vista set-up runs on the output mixer only after its device has been selected.
        SetUpVistaSoundControls(t.state, *output);
        // The empty third argument opens the card with no line-record fragment.
        card.OpenSoundCard(PrivatePulseServer::NullSinkA, PrivatePulseServer::FeedSource, "");
        t.state.OutputDeviceName = PrivatePulseServer::NullSinkADescription;
        t.state.InputDeviceName = PrivatePulseServer::FeedSourceDescription;
    }
    void TearDown() override { card.CloseSoundCard(); }

    MixerControl& OutputMixer() override { return *output; }
    MixerControl& LineInMixer() override { return *lineIn; }
    CardCtlCalls& CardCtl() override { return card; }

    // The sink's first channel in dB, as pactl reports it.
    std::optional<double> SinkDb()
    {
        // The value is empty when pactl gives no reading, so callers check has_value before
        // dereferencing.
        return test::PactlSinkDb(server, PrivatePulseServer::NullSinkA);
    }

    std::unique_ptr<FrmSoundVista> Open()
    {
        // Show(false) opens the dialog as non-modal, so the test keeps control. EXPECT is used
        // rather than ASSERT because this function returns a value.
        auto dialog = std::make_unique<FrmSoundVista>(t.services, *this);
        dialog->Show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    test::TestAppServices t;
    PrivatePulseServer server;
    std::unique_ptr<PulseMixerBackend> backend;
    std::unique_ptr<MixerControl> output, lineIn;
    CardCtlCalls card;
};

TEST_F(SoundVistaPulseTest, MasterSliderMovesTheSinkAndTheStoredLevelsComeBack)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->sldMaster->value(), 100); // a fresh null sink is at 0 dB
    EXPECT_TRUE(dialog->sldSpeakers->isEnabled());

    // Down to 50 %: the library sets the sink to 20 log10(0.5) dB.
    QTest::keyClick(dialog->sldMaster, Qt::Key_Home);
    // Home moves to 0, and ten PageUp presses reach 50, so each page step is 5.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(dialog->sldMaster, Qt::Key_PageUp);
    EXPECT_EQ(dialog->sldMaster->value(), 50);
    ASSERT_TRUE(SinkDb().has_value());
    // 20 log10(0.5) is about -6.02 dB.
    EXPECT_NEAR(*SinkDb(), -6.02, 0.1);

    // Unload writes the level string under SoundCard/Vista. Its first field is the master percent,
    // and 49 is accepted because the percent can round down on the way back from dB.
    dialog->Unload();
    const QString stored = t.settings.ReadSetting("SoundCard", "Vista", "");
    ASSERT_TRUE(stored.startsWith("50,") || stored.startsWith("49,")) << stored.toStdString();
    EXPECT_FALSE(t.settings.ReadSetting("SoundCard", "OutputMixer", "").isEmpty());

    // Someone turns the sink up; the next start applies the stored levels,
    // and the window opens on them.
    ASSERT_TRUE(server.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, "100%"}));
    // The stored text is applied straight through the card. No message box means every field read.
    SetVistaLevels(card, t.boxes, stored);
    EXPECT_EQ(t.boxes.Count(), 0);
    EXPECT_NEAR(*SinkDb(), -6.02, 0.2);
    dialog = Open();
    EXPECT_NEAR(dialog->sldMaster->value(), 50, 1);
}

// With the server stopped, Sync must disable the rows and return rather than block.
TEST_F(SoundVistaPulseTest, ServerThatGoesAwayDisablesTheRowsWithoutHanging)
{
    auto dialog = Open();
    ASSERT_TRUE(dialog->sldMaster->isEnabled());
    server.Stop();
    QTest::mouseClick(dialog->cmdSync, Qt::LeftButton);
    EXPECT_FALSE(dialog->sldMaster->isEnabled());
    EXPECT_FALSE(dialog->sldSpeakers->isEnabled());
    // A disabled slider ignores key input, so this press must change nothing.
    QTest::keyClick(dialog->sldSpeakers, Qt::Key_PageUp); // disabled: ignored
    dialog->Unload();
    // Unload clears the dialog-open flag even after the server has gone away.
    EXPECT_FALSE(t.state.SoundDialogOpen);
}

} // namespace
} // namespace tonquill
