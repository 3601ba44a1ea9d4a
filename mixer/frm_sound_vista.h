// "Sound Controls", the sound-card window of the endpoint path: the card's
// playback and record levels, mutes, microphone boost and no-monitor switch
// through libcardctl.so, and the speaker level and mute through the main
// window's playback mixer control (mixer slots 7 and 6). "Tone" opens the
// tone controls, "Auto" sets a starting point, "Sync" reloads from the card;
// closing stores both mixers' state texts and the level string.
//
// The window can be shown modal or not. A row whose read fails is disabled
// and stays disabled until the window unloads; only the speaker group,
// "No Mon", "Tone" and the boost box follow every refresh.
#ifndef TONQUILL_MIXER_FRM_SOUND_VISTA_H
#define TONQUILL_MIXER_FRM_SOUND_VISTA_H

#include "sound_dialog_support.h"

#include <QPointer>
#include <QWindow>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tonquill {

class CardCtlCalls;
class MixerControl;

// What the sound controls window needs of the main window.
class SoundVistaWindow {
public:
    virtual ~SoundVistaWindow() = default;
    // The main window's playback and recording mixer controls.
    virtual MixerControl& OutputMixer() = 0;
    virtual MixerControl& LineInMixer() = 0;
    // The program's calls into libcardctl.so (the card it opened).
    virtual CardCtlCalls& CardCtl() = 0;
};

class FrmSoundVista : public FormDialog {
    Q_OBJECT
public:
    // The speaker fader's units per percent.
    static constexpr int32_t SpeakerScale = 655;

    FrmSoundVista(AppServices& services, SoundVistaWindow& window, QWidget* parent = nullptr);

    // Reloads every control from the card.
    void SetControls();

    // Handlers, by the controls' names.
    void Form_Load() override;
    void Form_Activate();
    void Form_QueryUnload() override;
    void sldMaster_Apply();
    void sldSpeakers_Apply();
    void sldLinePlay_Apply();
    void sldMicPlay_Apply();
    void sldLine_Apply();
    void chkMasterMute_Click();
    void chkSpeakerMute_Click();
    void chkLinePlay_Click();
    void chkMicPlay_Click();
    void chkNoMon_Click();
    void chk20Db_Click();
    void cmdAuto_Click();
    void cmdSync_Click();
    void cmdTone_Click();
    void Command1_Click();

    QGroupBox* Frame1 = nullptr; // "Playback"
    QLabel* lblOutputMixer = nullptr;
    QLabel* lblSpeaker = nullptr;
    QSlider* sldMaster = nullptr;
    QCheckBox* chkMasterMute = nullptr;
    QLabel* Label1 = nullptr;
    QSlider* sldSpeakers = nullptr;
    QCheckBox* chkSpeakerMute = nullptr;
    QLabel* lblLinePlay = nullptr;
    QSlider* sldLinePlay = nullptr;
    QCheckBox* chkLinePlay = nullptr;
    QLabel* lblMicPlay = nullptr;
    QSlider* sldMicPlay = nullptr;
    QCheckBox* chkMicPlay = nullptr;
    QPushButton* cmdTone = nullptr;
    QGroupBox* Frame2 = nullptr; // "Record"
    QLabel* lblLineInMixer = nullptr;
    QLabel* lblLineRecord = nullptr;
    QSlider* sldLine = nullptr;
    QCheckBox* chkNoMon = nullptr;
    QCheckBox* chk20Db = nullptr;
    QPushButton* cmdAuto = nullptr;
    QPushButton* cmdSync = nullptr;
    QPushButton* Command1 = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void LayOut();
    // The label and switch columns of both frames as wide as the widest of
    // either, so that every slider starts and ends in one column.
    void AlignSliderColumns();
    void OnFocusWindowChanged(QWindow* window);
    // Steps 1 to 3 of the refresh: the speaker level and mute from the
    // playback mixer; false when the row must be disabled.
    bool ReadSpeakerRow();
    // The switch flag of a box: non-zero when it is checked.
    static int32_t Flag(const QCheckBox* box);

    SoundVistaWindow& window_;
    QPointer<QWindow> lastFocusWindow_; // the program's last active window
};

// The three lines of the question "Auto" asks.
inline constexpr char AutoQuestion[] = "This will set all controls at a good starting point.\r"
                                       "You may have to adjust the levels of the controls for optimal audio.\r"
                                       "Continue ?";

// A speaker fader value as a percent: value / 655, halves to even.
int SpeakerPercent(int32_t faderValue);

} // namespace tonquill

#endif
