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
    : dx(parts.driver),
      services_(parts.services),
      state_(parts.services.state),
      dsp_(parts.dsp),
      processorWindow_(parts.processorWindow),
      bufmath_(parts.bufmath),
      OutputMixer_(parts.OutputMixer),
      LineInMixer_(parts.LineInMixer),
      card_(parts.card),
      window_(parts.window),
      driver_(std::move(parts.driver)),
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
    try {
        step();
        return true;
    } catch (...) {
        lastError_ = DescribeError(std::current_exception());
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

std::optional<int> WholeNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Plain decimal text only: no "inf", "nan" or hexadecimal forms.
    for (QChar ch : trimmed)
        if (!(ch.isDigit() || ch == QLatin1Char('.') || ch == QLatin1Char('-') ||
              ch == QLatin1Char('+') || ch == QLatin1Char('e') || ch == QLatin1Char('E')))
            return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace tonquill
