// A stand-in for the sound engine and the main window under the device
// dialog, over the virtual sound card: its restart opens the stored devices
// and buffers on the card (and fails as the card makes it fail), and every
// call is recorded.
#ifndef TONQUILL_TESTS_FAKE_DIALOG_ENGINE_H
#define TONQUILL_TESTS_FAKE_DIALOG_ENGINE_H

#include "device_dialog_engine.h"
#include "program_state.h"
#include "settings_store.h"
#include "virtual_sound_card.h"

#include <memory>
#include <string>
#include <vector>

namespace tonquill::test {

// Plays both the engine and the window under the dialog. Each mutating call appends its name to
// calls, in order; the getters Dx, DscbLine and Dsb and the string getters are not recorded.
class FakeDialogEngine : public DeviceDialogEngine, public DeviceDialogWindow {
public:
    // The arguments of one WriteErrorLog call, kept as passed.
    struct LogCall {
        QString tStr;
        int Buttons;
        std::int32_t e_number;
        QString e_descp;
        QString Help;
        int Topic;
    };

    // root_ is built over the same card, so devices opened through it come from the virtual card
    // and fail as the card is set to fail.
    FakeDialogEngine(std::shared_ptr<VirtualSoundCard> card, ProgramState& state, SettingsStore& settings)
        : card_(card), root_(card), state_(state), settings_(settings)
    {
    }

    DirectXRoot& Dx() override { return root_; }
    SoundRef<CaptureBuffer>& DscbLine() override { return capture_; }
    SoundRef<PlaybackBuffer>& Dsb() override { return playback_; }

    void EraseSoundBuff() override { calls.push_back("EraseSoundBuff"); }

    // Releases capture, playback and then the root before reopening, and clears the last error so
    // that a successful restart leaves RestartError empty. Missing device settings read as empty
    // names. A SoundError from opening stores its number and description and returns false,
    // leaving DevicesReady unchanged.
    bool ReStart() override
    {
        calls.push_back("ReStart");
        capture_.Release();
        playback_.Release();
        root_.Release();
        lastError_ = {};
        try {
            Open(settings_.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), "").toStdString(),
                 settings_.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), "").toStdString());
        } catch (const SoundError& error) {
            lastError_ = {error.Number(), QString::fromStdString(error.Description())};
            return false;
        }
        state_.DevicesReady = true;
        // Only capture is started here; Run starts playback as well.
        capture_->StartCapture(LoopingFlag);
        return true;
    }

    void StartLooping() override
    {
        calls.push_back("StartLooping");
        // With no capture buffer, the call is only recorded.
        if (capture_)
            capture_->StartCapture(LoopingFlag);
    }

    EngineError RestartError() const override { return lastError_; }

    std::int32_t WriteErrorLog(const QString& tStr, std::int32_t Buttons, std::int32_t e_number, const QString& e_descp,
                               const QString& Help, std::int32_t Topic) override
    {
        calls.push_back("WriteErrorLog");
        logCalls.push_back({tStr, Buttons, e_number, e_descp, Help, Topic});
        state_.ErrorLogWritten = true;
        // The return value is always 1, whatever buttons were passed.
        return 1;
    }

    QString DesktopErrorLog() const override { return errorLog; }
    QString DiagnosticReportFile() const override { return diagnosticReport; }
    void SetUpSoundControls() override { calls.push_back("SetUpSoundControls"); }
    QString OutputMixerDeviceName() override { return mixerName; }
    void SetSoundCardLabel() override { calls.push_back("SetSoundCardLabel"); }

    // Streams running on these devices, as after a successful start.
    void Open(const std::string& output, const std::string& input)
    {
        // Both devices are created before either buffer (playback 32768 bytes, capture 16384
        // bytes). The opened names are stored only after all four steps succeed, so a throwing
        // open leaves them as they were.
        auto playbackDevice = root_->CreatePlaybackDevice(output);
        auto captureDevice = root_->CreateCaptureDevice(input);
        playback_ = playbackDevice->CreatePlaybackBuffer(Description(32768));
        capture_ = captureDevice->CreateCaptureBuffer(Description(16384));
        openedOutput = output;
        openedInput = input;
    }
    void Run()
    {
        capture_->StartCapture(LoopingFlag);
        playback_->StartPlayback(LoopingFlag);
    }

    std::vector<std::string> calls;
    std::vector<LogCall> logCalls;
    QString errorLog;
    QString diagnosticReport;
    QString mixerName = QStringLiteral("Virtual Mixer");
    std::string openedOutput;
    std::string openedInput;

private:
    // Only the size and the rate fields are set. 22050 × 4 = 88200 bytes per second, that is, four
    // bytes per frame for two 16-bit channels.
    static BufferDescription Description(std::int32_t bytes)
    {
        BufferDescription d;
        d.bufferBytes = bytes;
        d.format.samplesPerSecond = 22050;
        d.format.averageBytesPerSecond = 22050 * 4;
        return d;
    }

    std::shared_ptr<VirtualSoundCard> card_;
    DirectXRoot root_;
    ProgramState& state_;
    SettingsStore& settings_;
    SoundRef<CaptureBuffer> capture_;
    SoundRef<PlaybackBuffer> playback_;
    EngineError lastError_;
};

} // namespace tonquill::test

#endif
