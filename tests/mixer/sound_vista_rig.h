// The sound controls window over the virtual cards of sound_dialogs.cards
// (the tests' libcardctl.so bound late, TONQUILL_CARDCTL_FIXTURE) and a virtual mixer
// whose playback device carries the speaker "Volume" and "Mute".
#ifndef TONQUILL_TESTS_MIXER_SOUND_VISTA_RIG_H
#define TONQUILL_TESTS_MIXER_SOUND_VISTA_RIG_H

#include "cardctl_calls.h"
#include "frm_sound_vista.h"
#include "mixer_control.h"
#include "mixer_test_support.h"
#include "sound_controls_setup.h"
#include "test_app_services.h"
#include "virtual_mixer.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tonquill::test {

// Playback devices: one like a sound server's sink, one without a volume
// control, one whose "Mute" is a fader holding more than 16 bits take;
// and the recording device.
inline const char* const SoundDialogMixers = R"(
device Speakers (Desk Audio)
destination 1024 Playback
line 0 Master
control 133 Volume = 52428 52428
control 453 Mute = 0
device Bare Output
destination 1024 Playback
line 0 Master
control 453 Mute = 0
device Odd Output
destination 1024 Playback
line 0 Master
control 133 Volume = 65535 65535
control 133 Mute Level = 40000 40000
device Microphone (Desk Audio)
destination 1025 Recording
line 0 Master
control 133 Volume = 30000 30000
control 453 Mute = 0
)";

inline const char* const DeskSpeakers = "Speakers (Desk Audio)";

class SoundVistaRig : public SoundVistaWindow {
public:
    SoundVistaRig()
    {
        // The library picks its endpoints at its first use in the process.
        setenv("TONQUILL_CARDCTL_FIXTURE", CARDCTL_FIXTURE, 1);
        backend.AddDescription(SoundDialogMixers);
        SelectDevice(lineIn, "Microphone (Desk Audio)");
        UseSpeakers(DeskSpeakers);
        t.state.OutputDeviceName = QStringLiteral("Speakers (Desk Audio)");
        t.state.InputDeviceName = QStringLiteral("Microphone (Desk Audio)");
    }
    ~SoundVistaRig() override { card.CloseSoundCard(); }

    MixerControl& OutputMixer() override { return output; }
    MixerControl& LineInMixer() override { return lineIn; }
    CardCtlCalls& CardCtl() override { return card; }

    // The playback mixer on `device`, with the endpoint path's set-up run.
    void UseSpeakers(const std::string& device)
    {
        SelectDevice(output, device);
        SetUpVistaSoundControls(t.state, output);
    }

    // Opens the card: playback, microphone-record and line-record fragments.
    void OpenCard(const char* playback, const char* mic, const char* line)
    {
        card.CloseSoundCard();
        card.OpenSoundCard(playback, mic, line);
    }

    // A fresh window, loaded and shown (not modal).
    FrmSoundVista& Show()
    {
        dialog = std::make_unique<FrmSoundVista>(t.services, *this);
        dialog->Show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    // A control's values on the virtual mixer, by device and name.
    std::vector<int32_t> Mixer(const std::string& device, const std::string& control) const
    {
        return backend.Values(device, control);
    }
    // Sets a speaker control behind the window's back.
    void SetMixer(const std::string& device, int16_t control, int32_t value)
    {
        MixerControl other(backend);
        SelectDevice(other, device);
        other.SetControlIndex(control);
        other.SetControlValue(0, value);
        other.SetControlValue(1, value);
        other.ApplyControlValue();
    }

    TestAppServices t;
    VirtualMixerBackend backend;
    MixerControl output{backend};
    MixerControl lineIn{backend};
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    std::unique_ptr<FrmSoundVista> dialog;
};

} // namespace tonquill::test

#endif
