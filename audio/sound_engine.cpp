#include "sound_engine.h"

#include "app_services.h"
#include "late_library.h"
#include "mixer_backend.h"
#include "mixer_control.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <new>

namespace tonquill {

SoundEngine::SoundEngine(Parts parts)
    : dx(parts.driver), services_(parts.services), state_(parts.services.state), dsp_(parts.dsp),
      processorWindow_(parts.processorWindow), bufmath_(parts.bufmath), OutputMixer_(parts.OutputMixer),
      LineInMixer_(parts.LineInMixer), card_(parts.card), window_(parts.window), driver_(std::move(parts.driver)),
      desktopFolder_(std::move(parts.desktopFolder))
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
    Trap([&] { name = QString::fromStdString(OutputMixer_.MixerDeviceName()); });
    return name;
}

bool SoundEngine::Trap(const std::function<void()>& step)
{
    return Trap(step, lastError_);
}

bool SoundEngine::Trap(const std::function<void()>& step, TrappedError& into)
{
    try {
        step();
        return true;
    } catch (...) {
        into = DescribeError(std::current_exception());
        return false;
    }
}

TrappedError DescribeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SoundError& e) {
        return {e.Number(), e.Description()};
    } catch (const LibraryError& e) {
        return {e.Number(), e.what()};
    } catch (const MixerError& e) {
        return {MixerErrorNumber, e.what()};
    } catch (const std::bad_alloc&) {
        return {SoundResult::OutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        return {SoundResult::Generic, e.what()};
    } catch (...) {
        return {SoundResult::Generic, "Unknown error"};
    }
}

} // namespace tonquill
