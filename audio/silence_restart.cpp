// Restart, and the engine's part of the shutdown.
#include "sound_engine.h"

#include "app_services.h"
#include "sound_controls_setup.h"

#include <vector>

namespace tonquill {

// RestartScope raises restarting_ for the whole of RestartProper, pending-event runs included, and
// its destructor lowers it and then calls restartEnded on every way out (true, false or an
// exception), so a close that waits on restartEnded sees the flag already down.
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
    // The streams are stopped before the buffers are silenced; the busy pointer is lowered again
    // on both the failure and the success path.
    window_.SetBusyPointer(true);
    StopCapture();
    StopPlayback();
    EraseSoundBuff();

    // The events, last first; pending window events run before each.
    for (int i = 3; i >= 0; --i) {
        if (processPendingEvents)
            processPendingEvents();
        // The id table is read again on each pass because pending window events run just before;
        // indices past its size are skipped, and only entries 3 down to 0 are destroyed.
        const std::vector<std::int32_t>& ids = blocks_.EventIds;
        if (static_cast<std::size_t>(i) < ids.size() && dx.Exists())
            Trap([&] { dx->DestroyNotifyEvent(ids[static_cast<std::size_t>(i)]); });
    }
    // The capture device stays until device creation replaces it.
    dx.Release();
    ds.Release();
    dsb.Release();
    dscbLine.Release();

    // On failure the old objects stay released, and the controls and looping are left alone.
    if (!CreateDevices() || !SetEvents()) {
        window_.SetBusyPointer(false);
        return false;
    }
    blocks_.Rewind();
    // The high-pass upper limit is half the sample rate less 300 Hz, for example 44100 gives 22050
    // − 300 = 21750. A trapped failure here or in the curve build does not stop the restart.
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
    // Works on a copy, since pending events run between destroys. Zero ids are skipped, every id
    // is visited first to last, and dscbLine is not released here.
    const std::vector<std::int32_t> ids = blocks_.EventIds;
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
