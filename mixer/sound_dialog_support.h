// What the endpoint path's sound and tone dialogs share: whole-number
// rounding, their sliders, and the guard that keeps a failure of a handler
// from reaching Qt's event loop.
#ifndef TONQUILL_MIXER_SOUND_DIALOG_SUPPORT_H
#define TONQUILL_MIXER_SOUND_DIALOG_SUPPORT_H

#include <QString>

#include <functional>

class QSlider;
class QWidget;

namespace tonquill {

struct AppServices;

// The nearest whole number, halves to even; held to the int range.
int RoundHalfEven(double value);

// A horizontal slider over lo..hi with its small and large change and a
// tick every `ticks`.
QSlider* MakeHorizontalSlider(int lo, int hi, int small, int large, int ticks, const QString& name,
                              const QString& toolTip, QWidget* parent);

// The message when libcardctl.so cannot be loaded.
inline constexpr char CardCtlMissingMessage[] =
    "libcardctl.so not found\r\rPlease make sure 'libcardctl.so' is in the applications folder";

// Runs handler. A library that cannot be bound is reported as a missing
// library is everywhere (message, then the program ends at once); any other
// failure ends only this handling.
void RunGuarded(AppServices& services, const std::function<void()>& handler);

} // namespace tonquill

#endif
