// What the device dialog needs of the sound engine and the main window that
// owns it: the sound objects (the root object for the device lists, the two
// looping buffers), the engine operations it stops, restarts and resumes the
// streams with, the diagnostic log, and the few main-window operations that
// follow a device change. The engine implements it; tests use a fake over
// the virtual sound card.
#ifndef TONQUILL_AUDIO_DEVICE_DIALOG_ENGINE_H
#define TONQUILL_AUDIO_DEVICE_DIALOG_ENGINE_H

#include "direct_sound.h"

#include <QString>
#include <QStringList>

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

    // The root object (created on first use; may throw SoundError).
    virtual DirectXRoot& dx() = 0;
    // The capture and the playback buffer; empty when none exists.
    virtual SoundRef<CaptureBuffer>& dscbLine() = 0;
    virtual SoundRef<PlaybackBuffer>& dsb() = 0;

    // Silences both sample blocks and both buffers; never fails.
    virtual void EraseSoundBuff() = 0;
    // Tears the engine down and builds it again from the stored settings;
    // true when the devices and notifications work again. Reports its own
    // failures.
    virtual bool ReStart() = 0;
    // Rearms the prefill and starts looping capture unless it runs.
    virtual void StartLooping() = 0;
    // The last error the latest ReStart left behind (0 and empty when none).
    virtual EngineError LastError() const = 0;
    // Appends a report to the desktop log and shows tStr; the box's answer.
    virtual int WriteErrorLog(const QString& tStr, int Buttons, std::int32_t e_number,
                              const QString& e_descp, const QString& Help, int Topic) = 0;
    // The desktop diagnostic files WriteErrorLog leaves: the log and the
    // sound system report.
    virtual QStringList DiagnosticFiles() const = 0;

    // Rebuilds the mixer-slot table for the devices in use.
    virtual void SetUpSoundControls() = 0;
    // The name of the mixer device bound to the playback device.
    virtual QString OutputMixerDeviceName() = 0;
    // Shows the chosen devices in the main window's device label.
    virtual void SetSoundCardLabel() = 0;
};

} // namespace tonquill

#endif
