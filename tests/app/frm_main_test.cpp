// The main window's start: the last preset loaded into the real controls.
#include "app_services.h"
#include "frm_devices.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "main_controls.h"
#include "test_app_services.h"
#include "test_sound_platform.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cmath>

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

// Members are built in declaration order: services, sound platform, main window on both, then the
// splash on the main window; the constructor body runs after all of them.
class FrmMainTest : public ::testing::Test {
protected:
    FrmMainTest()
    {
        // The bufmath provision and the stored output mixer are therefore in place before any test
        // calls Form_Load, though after the windows were constructed.
        ProvideBufMath(t.dir.path());
        t.settings.WriteSetting("Soundcard", "OutputMixer", "tonquill-mixer-1 1024.0.0.133=20000,20000 1024.0.0.453=0");
    }
    // The busy pointer is cleared on teardown so none outlasts the test.
    ~FrmMainTest() override { SetBusyPointer(false); }

    TestAppServices t;

    TestSoundPlatform sound;
    FrmMain mainWindow{t.services, sound.Platform()};
    FrmSplash splash{t.services, mainWindow};
};

TEST_F(FrmMainTest, StartLoadsTheStoredPresetIntoTheWindow)
{
    t.settings.WriteSetting("Preset", "PresetName", "Preset3");
    t.settings.WriteSetting("Preset3", "eq 9", "-120");
    t.settings.WriteSetting("Preset3", "GateLevel", "12");
    // Form_Load on the splash runs the whole start: reading the last preset name, loading it into
    // the controls and showing the main window.
    splash.Form_Load();

    MainControls& controls = mainWindow.Controls();
    EXPECT_EQ(t.boxes.Count(), 0);
    EXPECT_TRUE(mainWindow.isVisible());
    // Stored names count from 0 and shown ones from 1: Preset3 appears as "Preset 4" and checks
    // the fourth option.
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Tonquill [Preset 4]"));
    EXPECT_TRUE(controls.optPreset[3]->isChecked());
    // The stored -120 for eq 9 reads as 12.0 dB: the text shows 12.0db and the linear gain is
    // 10^(12/20), about 3.98.
    EXPECT_EQ(controls.EQ_Setting[9]->text(), QStringLiteral("12.0db"));
    EXPECT_DOUBLE_EQ(mainWindow.Dsp().EqBandGain[9], std::pow(10.0, 12.0 / 20.0));
    EXPECT_EQ(mainWindow.Dsp().EqBands[9][2], 6000);
    EXPECT_EQ(mainWindow.ProcessorWindow().GateValue(), 12);
    EXPECT_EQ(controls.lblSoundCard->text(),
              QStringLiteral("Output is Speakers (Test Card)   /   Input is Line In (Test Card)"));

    // The controls work, on the window's own preset.
    QTest::keyClick(controls.EQ_Control[9], Qt::Key_0);
    EXPECT_EQ(t.settings.ReadSetting("Preset3", "eq 9", "x"), QStringLiteral("0"));
    // Clicking the sixth option switches to Preset5, retitles the window and stores the new name.
    QTest::mouseClick(controls.optPreset[5], Qt::LeftButton);
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Tonquill [Preset 6]"));
    EXPECT_EQ(t.settings.ReadSetting("Preset", "PresetName", "x"), QStringLiteral("Preset5"));
}

TEST_F(FrmMainTest, CorruptLastPresetIsToldBeforeTheWindowShows)
{
    t.settings.WriteSetting("Preset", "PresetName", "Preset7");
    // onShow runs as the box appears and checks the main window is still hidden at that moment.
    t.boxes.onShow = [this](const MsgBoxRequest&) { EXPECT_FALSE(mainWindow.isVisible()); };
    t.boxes.Answer(MsgResult::Ok);
    splash.Form_Load();

    ASSERT_EQ(t.boxes.Count(), 1);
    // With Preset7 stored, the box reports the entry as corrupt, after which the first option is
    // checked and Preset0 is stored.
    EXPECT_EQ(t.boxes.Last().prompt,
              QStringLiteral("Corrupt Registry entry for last Preset used.\rResetting to Preset 1"));
    EXPECT_EQ(t.boxes.Last().style, 64);
    EXPECT_TRUE(mainWindow.Controls().optPreset[0]->isChecked());
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Tonquill [Preset 1]"));
    EXPECT_EQ(t.settings.ReadSetting("Preset", "PresetName", "x"), QStringLiteral("Preset0"));
    EXPECT_TRUE(mainWindow.isVisible());
}

TEST_F(FrmMainTest, DoubleClickOnTheDeviceLabelOpensTheDeviceDialogModally)
{
    splash.Form_Load();
    SoundEngine& engine = mainWindow.Engine();
    ASSERT_TRUE(t.state.DevicesReady);
    // Capture must be running and looping before the dialog opens, so the test can see it stop and
    // resume.
    const int capturing = CaptureStatusCapturing | CaptureStatusLooping;
    ASSERT_EQ(engine.dscbLine->GetCaptureStatus(), capturing);
    t.boxes.Clear();

    // The double click runs the dialog modally and returns only once it closes, so a 10 ms timer
    // polls for the modal FrmDevices, checks it while open and clicks Cancel.
    FrmDevices* seen = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &mainWindow, [&] {
        seen = qobject_cast<FrmDevices*>(QApplication::activeModalWidget());
        if (seen != nullptr) {
            EXPECT_EQ(seen->parentWidget(), &mainWindow);
            EXPECT_TRUE(t.state.DeviceDialogOpen);
            EXPECT_EQ(seen->cmbOutputMixer->currentText(), TestSoundPlatform::PlaybackDescription);
            // While the dialog is open the capture status is 0.
            EXPECT_EQ(engine.dscbLine->GetCaptureStatus(), 0);
            QTest::mouseClick(seen->cmdCancel, Qt::LeftButton);
        }
    });
    poll.start(10);
    // After 60 s any dialog still open is unloaded, so a failing test returns instead of hanging
    // in the modal loop.
    QTimer::singleShot(60000, &mainWindow, [] {
        if (auto* open = qobject_cast<FrmDevices*>(QApplication::activeModalWidget()))
            open->Unload();
    });
    QTest::mouseDClick(mainWindow.Controls().lblSoundCard, Qt::LeftButton);
    poll.stop();

    // Returned once the dialog closed; Cancel resumed the streams.
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(t.state.DeviceDialogOpen);
    EXPECT_EQ(engine.dscbLine->GetCaptureStatus(), capturing);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(t.boxes.Count(), 0);
}

} // namespace
} // namespace tonquill::test
