// The main window.
#ifndef TONQUILL_APP_FRM_MAIN_H
#define TONQUILL_APP_FRM_MAIN_H

#include "block_processor.h"
#include "bufmath_calls.h"
#include "cardctl_calls.h"
#include "device_dialog_engine.h"
#include "mixer_control.h"
#include "sound_engine.h"
#include "sound_platform.h"

#include "frm_sound.h"
#include "frm_sound_vista.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace tonquill {

struct AppServices;
class MainControls;
class FrmDevices;
class MainMenu;
class MixerBackend;

class FrmMain : public QMainWindow, public DeviceDialogWindow, public SoundVistaWindow, public SoundControlsHost {
    Q_OBJECT
public:
    explicit FrmMain(AppServices& services, SoundPlatform platform = DefaultSoundPlatform());
    ~FrmMain() override;

    // The main window's load handling. False when it ended the program
    // (the window must then not be shown).
    bool Form_Load();

    // Closes the start-up window at the end of the load handling.
    std::function<void()> unloadStartupWindow;

    // Shows the chosen playback and capture devices under the controls.
    void SetSoundCardLabel() override;
    // Rebuilds the mixer-slot table for the devices in use.
    void SetUpSoundControls() override;

    // The main window's closing handling: never refused; puts the card back
    // as it was found at start. Runs once, however the window closes.
    void Form_QueryUnload();
    // Closes the window on the UI thread for an end from outside (a
    // termination signal, the end of the desktop session); from then on no
    // box asks anything. A request during a restart of the engine waits for
    // the restart's end, and one during the load for the load's end. While a
    // message box or a modal dialog waits for an answer, the restart's boxes
    // included, none is taken: the close runs at once (during the load it
    // only puts back what the start changed and stores nothing) and the
    // program ends.
    void RequestClose();

    // Shows the device dialog modally and returns when it closes (the
    // device label's double click, and the engine when devices fail). Does
    // nothing before the load handling made the engine.
    void ShowDeviceDialog();

    // The equalizer, gain, gate and AGC controls, the level meter and the
    // presets; also what the block processor asks of the window.
    MainControls& Controls() { return *controls_; }
    BlockProcessorWindow& ProcessorWindow();
    // The menu bar, where the dialogs it opens are attached.
    MainMenu& Menu() { return *menu_; }
    ProcessingState& Dsp() { return dsp_; }

    // The sound engine with its public operations (CreateDevices, SetEvents,
    // StartLooping, EraseSoundBuff, ReStart, WriteErrorLog) and sound
    // objects (dx, dsb, dscbLine); made by the load handling, once the
    // operating-system path is known.
    SoundEngine& Engine() { return *engine_; }
    bool HasEngine() const { return engine_ != nullptr; }
    // The invisible mixer controls bound to the chosen devices.
    MixerControl& OutputMixer() override { return *OutputMixer_; }
    MixerControl& LineInMixer() override { return *LineInMixer_; }
    CardCtlCalls& CardCtl() override { return cardctl_; }
    // Shows the sound controls dialog of the running path: modal (the
    // first-run offer) or, not modal, the menu's.
    void ShowSoundDialog(bool modal);
    // The modal sound controls dialogs of the two paths (made at their first
    // showing).
    FrmSoundVista* frmSoundVista() { return frmSoundVista_.get(); }
    FrmSound* frmSound() { return frmSound_.get(); }

    // The mixers' whole states and the card's level string as found at start.
    MixerStateText StartupOutputMixerState;
    MixerStateText StartupLineInMixerState;
    QString StartupVistaLevels;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class EngineWindow;

    bool StartDevices();
    // cardctl's device-creation calls: the platform's, or the library's.
    EndpointCard& Card() { return platform_.card ? *platform_.card : card_; }
    void ReadSampleRate();
    void ReadHighPass();
    // Start-up steps 13 to 18: mixer snapshot and stored states, level
    // string, mixer slots, first-run offer, device label.
    void RestoreSoundCardState();
    // Shutdown steps 7 to 12: open dialogs closed, levels and mixer states
    // stored, the card put back.
    void PutBackSoundCard();
    // The close and the end of the program while a box or a modal dialog
    // waits (RequestClose).
    void EndWhileModalWaits();

    AppServices& services_;
    SoundPlatform platform_;
    BufMathCalls bufmath_;
    CardCtlCalls cardctl_;
    LateBoundEndpointCard card_{cardctl_};
    ProcessingState dsp_;
    MainControls* controls_ = nullptr;
    MainMenu* menu_ = nullptr;
    std::unique_ptr<EngineWindow> engineWindow_;
    std::unique_ptr<MixerBackend> mixerBackend_;
    std::unique_ptr<MixerControl> OutputMixer_;
    std::unique_ptr<MixerControl> LineInMixer_;
    std::unique_ptr<SoundEngine> engine_;
    std::unique_ptr<FrmSoundVista> frmSoundVista_;
    std::unique_ptr<FrmSound> frmSound_;
    QPointer<FrmDevices> deviceDialog_;
    bool loading_ = false;
    bool loadStarted_ = false;
    bool closeRequested_ = false;
    bool unloaded_ = false;
    // A start ended while a box or dialog waited: the close leaves the
    // dialogs' closing handling out.
    bool startInterrupted_ = false;
    // While a close waits for the end of the load: looks for a box or
    // dialog that would keep it waiting.
    QTimer* heldClose_ = nullptr;
};

// The message when another instance already runs.
inline constexpr char OnlyOneInstanceMessage[] = "Only one instance of Tonquill may be launched";
// The offer of the device dialog when the devices fail at start.
inline constexpr char SelectAnotherDeviceMessage[] = "Select another sound card/device ?";
inline constexpr char CorruptSampleRateMessage[] =
    "Corrupt Registry settig for sound card sample rate.\rResetting to 22050.";
// The message when libbufmath.so cannot be called.
QString BufMathMissingMessage(const QString& programFolder);
// The offer of the sound mixer dialog on the first run.
inline constexpr char FirstRunMessage[] =
    "Appears this is the first time running this software.\r"
    "Anwering 'Yes' will take you to the Sound Mixer Level dialog.\r"
    "Once there you may select the 'Auto' button to preset the sound mixer levels to a good starting point.\r"
    "\r"
    "After using the auto set procedure, select 'Close' to proceed.";

} // namespace tonquill

#endif
