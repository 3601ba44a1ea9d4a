// Silence fill and restart, and the engine's part of the shutdown.
#include "sound_engine.h"

#include "app_services.h"
#include "bufmath_calls.h"
#include "sound_controls_setup.h"

#include <vector>

namespace tonquill {

void SoundEngine::EraseSoundBuff()
{
    std::int32_t last = SampleBlockLastIndex;
    Trap([&] { bufmath_.SetIntegerArrayZero(OutputBlock.data(), &last); });
    Trap([&] { bufmath_.SetIntegerArrayZero(CaptureBlock.data(), &last); });

    if (dscbLine) {
        Trap([&] {
            const std::int32_t size = dscbLine->GetCaptureBufferCaps().Field(BufferBytesField);
            const std::vector<std::byte> silence(static_cast<std::size_t>(size) + 1);
            dscbLine->ClearCaptureBuffer(0, size, silence, EntireBufferFlag);
        });
    }
    if (dsb) {
        Trap([&] {
            const std::int32_t size = dsb->GetPlaybackBufferCaps().Field(BufferBytesField);
            Trap([&] { PlaybackCursors = dsb->GetPlaybackCursors(); });
            const std::vector<std::byte> silence(static_cast<std::size_t>(size) + 1);
            dsb->WritePlaybackBlock(PlaybackCursors.play, size, silence, EntireBufferFlag);
        });
    }
}

bool SoundEngine::ReStart()
{
    struct RestartScope {
        SoundEngine& engine;
        explicit RestartScope(SoundEngine& e) : engine(e) { engine.restarting_ = true; }
        ~RestartScope()
        {
            engine.restarting_ = false;
            if (engine.restartEnded)
                engine.restartEnded();
        }
    } scope(*this);
    return RestartProper();
}

bool SoundEngine::RestartProper()
{
    window_.SetBusyPointer(true);
    StopCapture();
    StopPlayback();
    EraseSoundBuff();

    // The events, last first; pending window events run before each.
    for (int i = 3; i >= 0; --i) {
        if (processPendingEvents)
            processPendingEvents();
        if (static_cast<std::size_t>(i) < EventIds.size() && dx.Exists())
            Trap([&] { dx->DestroyNotifyEvent(EventIds[static_cast<std::size_t>(i)]); });
    }
    // The capture device stays until device creation replaces it.
    dx.Release();
    ds.Release();
    dsb.Release();
    dscbLine.Release();

    if (!CreateDevices() || !SetEvents()) {
        window_.SetBusyPointer(false);
        return false;
    }
    WriteBlockIndex = 0;
    AwaitingPlayStart = true;
    PrefillCount = 0;
    Trap([&] { dsp_.InitHighPass(state_.HighPassHz, state_.SampleRateHz / 2 - 300); });
    Trap([&] { dsp_.BuildEqCurve(); });
    window_.SetBusyPointer(false);
    SetUpSoundControls();
    StartLooping();
    return true;
}

void SoundEngine::SetUpSoundControls()
{
    Trap([&] { ::tonquill::SetUpSoundControls(state_, OutputMixer_, LineInMixer_); });
}

void SoundEngine::StopPlayback()
{
    Trap([&] { dsb->StopPlayback(); });
}

void SoundEngine::StopCapture()
{
    Trap([&] { dscbLine->StopCapture(); });
}

void SoundEngine::DestroyEventsAndRelease()
{
    const std::vector<std::int32_t> ids = EventIds;
    for (std::int32_t id : ids) {
        if (processPendingEvents)
            processPendingEvents();
        if (id != 0 && dx.Exists())
            Trap([&] { dx->DestroyNotifyEvent(id); });
    }
    dx.Release();
    ds.Release();
    dsb.Release();
}

} // namespace tonquill
