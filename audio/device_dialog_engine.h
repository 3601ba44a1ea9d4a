// What the device dialog needs of the sound engine and of the main window.
//
// Of the engine: the sound objects (the root object for the device lists,
// the capture and the playback buffer), the operations that stop, restart
// and resume the streams, the diagnostic log and its files, and the mixer
// set-up that follows a device change. Of the main window: its device label.
// The engine and the window implement them; tests use fakes over the
// virtual sound card.
#ifndef TONQUILL_AUDIO_DEVICE_DIALOG_ENGINE_H
#define TONQUILL_AUDIO_DEVICE_DIALOG_ENGINE_H

#include "direct_sound.h"

#include <QString>

#include <cstdint>

namespace tonquill {

// The number and description of an error an engine operation left behind.
struct EngineError {
    std::int32_t number = 0;
    QString description;
};

class DeviceDialogEngine {
public:
    virtual ~DeviceDialogEngine() = default;

    // The root object `dx` (created on first use; may throw SoundError).
    virtual DirectXRoot& Dx() = 0;
    // The capture buffer `dscbLine` and the playback buffer `dsb`; empty
    // when none exists.
    virtual SoundRef<CaptureBuffer>& DscbLine() = 0;
    virtual SoundRef<PlaybackBuffer>& Dsb() = 0;

    // Silences both sample blocks and both buffers; never fails.
    virtual void EraseSoundBuff() = 0;
    // Tears the engine down and builds it again from the stored settings;
    // true when the devices and notifications work again. Reports its own
    // failures.
    virtual bool ReStart() = 0;
    // Rearms the prefill and starts looping capture unless it runs.
    virtual void StartLooping() = 0;
    // The last error the latest ReStart left behind (0 and empty when none).
    virtual EngineError RestartError() const = 0;
    // Appends a report to the desktop log and shows tStr; the box's answer.
    virtual std::int32_t WriteErrorLog(const QString& tStr, std::int32_t Buttons, std::int32_t e_number,
                                       const QString& e_descp, const QString& Help, std::int32_t Topic) = 0;
    // The desktop files WriteErrorLog leaves: the log and the sound device
    // report.
    virtual QString DesktopErrorLog() const = 0;
    virtual QString DiagnosticReportFile() const = 0;

    // Rebuilds the mixer-slot table for the devices in use.
    virtual void SetUpSoundControls() = 0;
    // The name of the mixer device bound to the playback device.
    virtual QString OutputMixerDeviceName() = 0;
};

class DeviceDialogWindow {
public:
    virtual ~DeviceDialogWindow() = default;
    // Shows the chosen devices in the device label.
    virtual void SetSoundCardLabel() = 0;
};

} // namespace tonquill

#endif
