// The sound engine: device creation, restart and the diagnostic log, with
// the block path (notifications, block handler, silence fill) in a part of
// its own.
//
// The main window owns one SoundEngine and keeps its operations public under
// their names (CreateDevices, SetEvents, StartLooping, EraseSoundBuff,
// ReStart, WriteErrorLog) with the sound objects dx, dsb and dscbLine; the
// block operations hand on to the block path, whose stream fields Blocks()
// shows. The engine reaches the window only through SoundEngineWindow, the
// block processor's window through BlockProcessorWindow and cardctl through
// EndpointCard, so that tests hand it recording stand-ins.
//
// Everything runs on the UI thread: the sound layer posts each capture
// notification there, so block handling and control changes never overlap.
#ifndef TONQUILL_AUDIO_SOUND_ENGINE_H
#define TONQUILL_AUDIO_SOUND_ENGINE_H

#include "block_path.h"
#include "block_processor.h"
#include "device_dialog_engine.h"
#include "direct_sound.h"
#include "trapped_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonquill {

struct AppServices;
class BufMathCalls;
class MixerControl;

// What the engine asks of the main window.
class SoundEngineWindow {
public:
    virtual ~SoundEngineWindow() = default;
    // The device label `lblSoundCard`.
    virtual void SetDeviceLabel(const QString& caption) = 0;
    // Shows the device dialog `frmDevices` modal; returns when it closes.
    virtual void ShowDeviceDialogModal() = 0;
    // The application's mouse pointer: busy (hourglass) or default.
    virtual void SetBusyPointer(bool busy) = 0;
    // The window handle handed to the playback device's cooperation level.
    virtual std::uintptr_t WindowHandle() = 0;
};

// The two calls of libcardctl.so that device creation makes. Both raise
// LibraryError when the library or the name cannot be bound.
class EndpointCard {
public:
    virtual ~EndpointCard() = default;
    virtual std::int32_t CloseSoundCard() = 0;
    virtual std::int32_t OpenSoundCard(const std::string& playback, const std::string& micRecord,
                                       const std::string& lineRecord) = 0;
};

class SoundEngine : public DirectXEvent8, public DeviceDialogEngine, public BlockPathLog {
public:
    // Everything the engine works with; all must outlive it.
    struct Parts {
        AppServices& services;
        ProcessingState& dsp;
        BlockProcessorWindow& processorWindow;
        BufMathCalls& bufmath;
        MixerControl& OutputMixer;
        MixerControl& LineInMixer;
        EndpointCard& card;
        SoundEngineWindow& window;
        std::shared_ptr<SoundDriver> driver; // null: no sound driver on this path
        QString desktopFolder;               // where the diagnostic files go
    };

    explicit SoundEngine(Parts parts);
    ~SoundEngine() override;
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    // Device creation: the stored devices become devices and buffers. False
    // after a failure already reported through WriteErrorLog. Does not return
    // normally when no device exists or cardctl is missing: the program ends.
    bool CreateDevices();
    bool VistaCreateDevices();

    // Capture notifications: builds and registers the table.
    bool SetEvents() { return blocks_.SetEvents(); }
    // Arms the prefill and starts looping capture unless it runs.
    void StartLooping() override { blocks_.StartLooping(); }
    // The block handler, once per filled capture block.
    void DirectXEvent8_DXCallback(std::int32_t eventid);
    void DirectXVistaCallBack(std::int32_t eventid);
    void DXCallback(std::int32_t eventid) override;

    // Silences both blocks and both buffers.
    void EraseSoundBuff() override { blocks_.Erase(); }
    // Tears the engine down and builds it again.
    bool ReStart() override;
    // True while ReStart runs, its pending-events window included: a close
    // asked for then has to wait for restartEnded.
    bool Restarting() const { return restarting_; }
    // Runs when a ReStart has ended, whatever its result.
    std::function<void()> restartEnded;

    // Appends a report to the desktop log, shows tStr with a notice about the
    // file and offers the sound device report. Returns the first box's answer.
    std::int32_t WriteErrorLog(const QString& tStr, std::int32_t Buttons, std::int32_t e_number, const QString& e_descp,
                               const QString& Help = {}, std::int32_t Topic = 0) override;

    // The diagnostic files on the desktop.
    QString DesktopErrorLog() const override;
    QString DiagnosticReportFile() const override;
    // Writes the sound device report beside the log; false with why on failure.
    bool WriteDiagnosticReport(QString& why);

    // Stops both streams (errors ignored), as shutdown does before it
    // silences the buffers.
    void StopPlayback();
    void StopCapture();
    // Destroys the notification events, letting pending events run before
    // each, and releases dx, ds and dsb (the shutdown's last steps).
    void DestroyEventsAndRelease();

    // True once the engine ended the program (no device, no cardctl); the
    // caller returns at once, as the program is gone.
    bool EndedProgram() const { return endedProgram_; }

    // The last error a trapped step of the engine's operations left behind
    // (0 when none); the block handler, the log and the report keep theirs
    // apart.
    const TrappedError& LastError() const { return lastError_; }
    // The block path: its stream fields, notification table and counts.
    BlockPath& Blocks() { return blocks_; }
    const BlockPath& Blocks() const { return blocks_; }

    // What the device dialog works on.
    DirectXRoot& Dx() override { return dx; }
    SoundRef<CaptureBuffer>& DscbLine() override { return dscbLine; }
    SoundRef<PlaybackBuffer>& Dsb() override { return dsb; }
    EngineError RestartError() const override;
    // Rebuilds the mixer-slot table for the devices in use.
    void SetUpSoundControls() override;
    QString OutputMixerDeviceName() override;

    // Sound objects.
    DirectXRoot dx;
    SoundRef<PlaybackDevice> ds;
    SoundRef<::tonquill::CaptureDevice> CaptureDevice;
    SoundRef<PlaybackBuffer> dsb;
    SoundRef<CaptureBuffer> dscbLine;

    // Buffer descriptions and the playback device's capabilities.
    BufferDescription CaptureDesc;
    BufferDescription PlaybackDesc;
    PlaybackCaps DeviceCaps;
    std::int32_t CaptureBufferSize = 0; // KiB: 16, 24 or 32

    // Lets the window system's pending events run (ReStart, shutdown).
    std::function<void()> processPendingEvents;

private:
    bool RestartProper();

    // Runs a step; a failure is trapped into lastError_ and false returned.
    bool Trap(const std::function<void()>& step) { return TrapStep(step, lastError_); }
    // Device creation steps 4 to 16, on either path.
    bool CreateDevicesProper(bool vista);
    void FindDeviceNames();
    void MatchMixers(bool vista);
    bool OpenEndpointCard(); // false when the program was ended
    void ReadBufferSize();
    void FailDevicesMessage(const TrappedError& error, const QString& problem);
    QByteArray ReportHead(const QString& tStr, std::int32_t e_number, const QString& e_descp);
    QByteArray ReportDevices();
    QByteArray ReportStreamHealth() const;

    AppServices& services_;
    ProgramState& state_;
    ProcessingState& dsp_;
    MixerControl& OutputMixer_;
    MixerControl& LineInMixer_;
    EndpointCard& card_;
    SoundEngineWindow& window_;
    std::shared_ptr<SoundDriver> driver_;
    QString desktopFolder_;
    TrappedError lastError_;
    bool endedProgram_ = false;
    bool restarting_ = false;
    BlockPath blocks_; // last: built from the fields above
};

// The name of a result code for the log ("NODRIVER"), "UNKNOWN" for others.
const char* SoundErrorName(std::int32_t number);

} // namespace tonquill

#endif
