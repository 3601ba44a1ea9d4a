/*
 * Builds the engine from its Parts, releases its sound objects in a fixed order, turns the last
 * trapped error into the dialog's form and sends each capture notification to the block path,
 * flagged by the operating-system path.
 */
#include "sound_engine.h"

#include "app_services.h"
#include "mixer_control.h"

namespace tonquill {

// Members start in declaration order, so dx copies parts.driver before driver_ moves from it.
// blocks_, declared last, takes references to fields that already exist.
SoundEngine::SoundEngine(Parts parts)
    : dx(parts.driver), services_(parts.services), state_(parts.services.state), dsp_(parts.dsp),
      OutputMixer_(parts.OutputMixer), LineInMixer_(parts.LineInMixer), card_(parts.card), window_(parts.window),
      driver_(std::move(parts.driver)), desktopFolder_(std::move(parts.desktopFolder)),
      blocks_({state_, dsp_, parts.processorWindow, parts.bufmath, dx, dscbLine, dsb, CaptureDesc, CaptureBufferSize,
               *this, *this, lastError_})
{
}

SoundEngine::~SoundEngine()
{
    // Buffers first, then the devices and the root (which destroys the
    // notification events).
    dsb.Release();
    dscbLine.Release();
    ds.Release();
    CaptureDevice.Release();
    dx.Release();
}

EngineError SoundEngine::RestartError() const
{
    return {lastError_.number, QString::fromStdString(lastError_.description)};
}

QString SoundEngine::OutputMixerDeviceName()
{
    QString name;
    // A trapped failure leaves the name empty.
    Trap([&] { name = QString::fromStdString(OutputMixer_.MixerDeviceName()); });
    return name;
}

void SoundEngine::DXCallback(std::int32_t eventid)
{
    DirectXEvent8_DXCallback(eventid);
}

void SoundEngine::DirectXEvent8_DXCallback(std::int32_t eventid)
{
    // Major version 6 and up take the Vista handler, which passes true to OnNotification; older
    // versions pass false.
    if (state_.OsMajorVersion >= 6) {
        DirectXVistaCallBack(eventid);
        return;
    }
    blocks_.OnNotification(eventid, false);
}

void SoundEngine::DirectXVistaCallBack(std::int32_t eventid)
{
    blocks_.OnNotification(eventid, true);
}

} // namespace tonquill
