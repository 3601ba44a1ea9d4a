/*
 * Holds the plumbing that the endpoint dialogs share. FormDialog sends every way of showing a
 * window through Load before the window appears, and both ways of closing it (done, closeEvent)
 * through RunUnload; the loaded_ flag keeps each of these to once per opening. Both handlers run
 * under RunGuarded. A library that cannot be bound becomes a message and the program's end, and
 * any other std::exception is swallowed.
 */
#include "sound_dialog_support.h"

#include "app_services.h"
#include "late_library.h"

#include <QCloseEvent>
#include <QSlider>

#include <cmath>
#include <limits>

namespace tonquill {

int RoundHalfEven(double value)
{
    // NaN has no nearest whole number and casting it would be undefined, so it gives 0.
    if (std::isnan(value))
        return 0;
    const double whole = std::nearbyint(value); // the default rounding: halves to even
    // Clamping before the cast keeps large values defined: 3e9 gives INT_MAX, while 2.5 gives 2
    // and 3.5 gives 4.
    if (whole <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (whole >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(whole);
}

QSlider* MakeHorizontalSlider(int lo, int hi, int small, int large, int ticks, const QString& name,
                              const QString& toolTip, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(lo, hi);
    slider->setSingleStep(small);
    slider->setPageStep(large);
    slider->setTickInterval(ticks);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setToolTip(toolTip);
    return slider;
}

void RunGuarded(AppServices& services, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const LibraryError&) {
        services.boxes.MsgBox(QString::fromLatin1(CardCtlMissingMessage), MsgStyle::Critical | MsgStyle::OkOnly);
        services.end.EndProgram();
    } catch (const std::exception&) {
        // A control or the card refusing in a way the handler does not
        // expect: this handling ends, the window stays usable.
    }
}

FormDialog::FormDialog(AppServices& services, QWidget* parent) : QDialog(parent), services_(services) {}

void FormDialog::Load()
{
    // The flag is set before Form_Load runs, so a show() from inside Form_Load passes through
    // setVisible without loading a second time.
    loaded_ = true;
    for (QWidget* control : findChildren<QWidget*>())
        control->setEnabled(true);
    Guard(&FormDialog::Form_Load);
}

void FormDialog::setVisible(bool visible)
{
    // Only a hidden, unloaded window loads here, before QDialog::setVisible shows it; this is how
    // exec(), open() and show() get their load.
    if (visible && !loaded_ && !isVisible())
        Load();
    QDialog::setVisible(visible);
}

void FormDialog::Show(bool modal)
{
    if (!loaded_)
        Load();
    if (modal) {
        exec();
    } else if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
}

void FormDialog::RunUnload()
{
    // done and closeEvent can both reach this for one close; the cleared flag keeps
    // Form_QueryUnload to once per load.
    if (!loaded_)
        return;
    loaded_ = false;
    Guard(&FormDialog::Form_QueryUnload);
}

void FormDialog::done(int result)
{
    RunUnload();
    QDialog::done(result);
}

void FormDialog::closeEvent(QCloseEvent* event)
{
    RunUnload();
    QDialog::closeEvent(event);
}

} // namespace tonquill
