// The sound card controls window of the legacy path, "Sound Card Controls ".
//
// Every level slider, mute box and switch stands for one slot of the
// mixer-slot table and writes that slot's control through the slot's mixer
// instance; the two option buttons choose the recording source. "Auto Set"
// opens the automatic level set-up, "Sync" rebuilds the table and reloads the
// window, and closing warns about an unmuted microphone monitor, renews the
// main window's device label and stores both mixers' state texts.
//
// Open it with Show(false) (not modal) or Show(true) (modal). Its load
// handling runs before it shows, its unload handling when it closes (close
// box, "Close", Escape or close()). The window is not deleted on close; an
// opener that wants that sets Qt::WA_DeleteOnClose.
//
// A mixer operation that fails in a handler or in the refresh (a device that
// has gone, a control that refuses its value) ends that handler's work on the
// card there: the control stays where the user put it, the slot keeps its
// last known value, and the window goes on working.
#ifndef TONQUILL_MIXER_FRM_SOUND_H
#define TONQUILL_MIXER_FRM_SOUND_H

#include "mixer_control.h"
#include "sound_dialog_support.h"

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tonquill {

struct AppServices;
struct MixerSlot;

// What the window needs of the main window.
class SoundControlsHost {
public:
    virtual ~SoundControlsHost() = default;
    // The mixer instances on the playback and the recording device.
    virtual MixerControl& OutputMixer() = 0;
    virtual MixerControl& LineInMixer() = 0;
    // Rebuilds the mixer-slot table for the devices in use.
    virtual void SetUpSoundControls() = 0;
    // Shows the chosen devices (and the input jack) in the device label.
    virtual void SetSoundCardLabel() = 0;
};

// A slider position (whole percent) as a fader value: v x 655.35, rounded to
// the nearest whole number, halves to even.
int32_t FaderValue(int percent);
// A slot's value in percent as a slider position, rounded the same way.
int SliderPosition(float percent);

// The microphone-monitor question of the closing.
inline constexpr char MicMonitorWarning[] = "The Microphone on the Play Side should always be muted.\rLeave un-muted ?";

class FrmSound : public FormDialog {
    Q_OBJECT
public:
    FrmSound(AppServices& services, SoundControlsHost& host, QWidget* parent = nullptr);
    ~FrmSound() override;

    // Rebuilds the table and loads every control from it.
    void RefreshSoundControls();
    // The automatic set-up's levels for the wiring in TxRX.
    void DoAuto();

    // The input wiring chosen in the automatic set-up: 0 microphone, 1 line in.
    int32_t TxRX() const { return txRx_; }
    void SetTxRX(int32_t value) { txRx_ = value; }

    // Handlers. The slider handlers run on the user's moves (the program
    // calls them itself where it wants a value applied); the box handlers on
    // every change of the box's state; the option-button handlers whenever a
    // button is selected.
    void Form_Load() override;
    void Form_Activate();
    void Form_Unload();
    void MicIn_Apply();
    void LineIn_Apply();
    void MasterOut_Apply();
    void WaveOut_Apply();
    void playMic_Apply();
    void LineOut_Apply();
    void MasterMute_Click();
    void WaveMute_Click();
    void micPlayMute_Click();
    void LinePlayMute_Click();
    void chk20Db_Click();
    void chkNoMon_Click();
    void chkmic_Click();
    void chkline_Click();
    void cmdAuto_Click();
    void Command1_Click();
    void cmdOk_Click();

    QGroupBox* Frame2 = nullptr;
    QLabel* lblPlay = nullptr;
    QLabel* lblMaster = nullptr;
    QSlider* MasterOut = nullptr;
    QCheckBox* MasterMute = nullptr;
    QLabel* lblWave = nullptr;
    QSlider* WaveOut = nullptr;
    QCheckBox* WaveMute = nullptr;
    QLabel* lblMic = nullptr;
    QSlider* playMic = nullptr;
    QCheckBox* micPlayMute = nullptr;
    QLabel* lblLineOut = nullptr;
    QSlider* LineOut = nullptr;
    QCheckBox* LinePlayMute = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* lblRecord = nullptr;
    QSlider* MicIn = nullptr;
    QRadioButton* chkmic = nullptr;
    QCheckBox* chk20Db = nullptr;
    QSlider* LineIn = nullptr;
    QRadioButton* chkline = nullptr;
    QCheckBox* chkNoMon = nullptr;
    QPushButton* cmdAuto = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* cmdOk = nullptr;

protected:
    bool event(QEvent* event) override;

private:
    // The unload handling of every way of closing.
    void Form_QueryUnload() override { Form_Unload(); }
    void BuildControls();
    MixerSlot& Slot(int n);
    MixerControl* BoostMixer();
    // Writes value to channel 0 (and 1) of slot n's control; when the card
    // takes it, the slot's last known value becomes current.
    bool WriteSlot(MixerControl& mixer, int n, int32_t value, bool bothChannels, float current);
    void ApplyLevel(QSlider* slider, int n, MixerControl& mixer);
    void ApplyMute(QCheckBox* box, int n);
    void ApplyRecordSource(QRadioButton* button, int16_t lineCode, int chosen, int other, const char* input);
    void SelectSource(QRadioButton* button);
    void SetBox(QCheckBox* box, float value);
    // A fader row from its slot: absent, at 0 and disabled; else at the
    // slot's value and enabled. True when present.
    bool LoadFader(QSlider* slider, QLabel* label, int n, bool absent);

    SoundControlsHost& host_;
    int32_t txRx_ = 0;
};

} // namespace tonquill

#endif
