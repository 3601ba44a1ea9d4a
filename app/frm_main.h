// The main window.
#ifndef TONQUILL_APP_FRM_MAIN_H
#define TONQUILL_APP_FRM_MAIN_H

#include "block_processor.h"
#include "bufmath_calls.h"
#include "cardctl_calls.h"
#include "sound_engine.h"
#include "sound_platform.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace tonquill {

struct AppServices;
class MainControls;
class MixerBackend;
class MixerControl;

class FrmMain : public QMainWindow {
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
    void SetSoundCardLabel();

    // The equalizer, gain, gate and AGC controls, the level meter and the
    // presets; also what the block processor asks of the window.
    MainControls& Controls() { return *controls_; }
    BlockProcessorWindow& ProcessorWindow();
    ProcessingState& Dsp() { return dsp_; }

    // The sound engine with its public operations (CreateDevices, SetEvents,
    // StartLooping, EraseSoundBuff, ReStart, WriteErrorLog) and sound
    // objects (dx, dsb, dscbLine); made by the load handling, once the
    // operating-system path is known.
    SoundEngine& Engine() { return *engine_; }
    bool HasEngine() const { return engine_ != nullptr; }
    // The invisible mixer controls bound to the chosen devices.
    MixerControl& OutputMixer() { return *OutputMixer_; }
    MixerControl& LineInMixer() { return *LineInMixer_; }
    CardCtlCalls& CardCtl() { return cardctl_; }

    // Shows the device dialog modal.
    void ShowDeviceDialog();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class EngineWindow;

    bool StartDevices();
    // cardctl's device-creation calls: the platform's, or the library's.
    EndpointCard& Card() { return platform_.card ? *platform_.card : card_; }
    void ReadSampleRate();
    void ReadHighPass();

    AppServices& services_;
    SoundPlatform platform_;
    BufMathCalls bufmath_;
    CardCtlCalls cardctl_;
    LateBoundEndpointCard card_{cardctl_};
    ProcessingState dsp_;
    MainControls* controls_ = nullptr;
    std::unique_ptr<EngineWindow> engineWindow_;
    std::unique_ptr<MixerBackend> mixerBackend_;
    std::unique_ptr<MixerControl> OutputMixer_;
    std::unique_ptr<MixerControl> LineInMixer_;
    std::unique_ptr<SoundEngine> engine_;
};

// The message when another instance already runs.
inline constexpr char OnlyOneInstanceMessage[] = "Only one instance of Tonquill may be launched";
// The offer of the device dialog when the devices fail at start.
inline constexpr char SelectAnotherDeviceMessage[] = "Select another sound card/device ?";
inline constexpr char CorruptSampleRateMessage[] =
    "Corrupt Registry settig for sound card sample rate.\rResetting to 22050.";

} // namespace tonquill

#endif
