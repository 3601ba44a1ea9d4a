// What the endpoint path's sound and tone dialogs share: their load and
// unload handling, whole-number rounding, their sliders, and the guard that
// keeps a failure of a handler from reaching Qt's event loop.
#ifndef TONQUILL_MIXER_SOUND_DIALOG_SUPPORT_H
#define TONQUILL_MIXER_SOUND_DIALOG_SUPPORT_H

#include <QDialog>
#include <QString>

#include <functional>

class QSlider;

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

// A dialog that is loaded before it first shows and unloaded when it closes
// (close box, its own Close button, or Unload()), as often as it is opened
// again. A load starts with every control enabled; Form_QueryUnload runs
// once per load and never cancels the close.
//
// However it is shown (Show, show(), exec(), open()), the load runs while the
// window is still hidden, so that a window placed by its load is placed
// before the window manager frames it.
class FormDialog : public QDialog {
public:
    FormDialog(AppServices& services, QWidget* parent);

    // Loads the window (when it is not loaded) and shows it: modal returns
    // when it has been closed, not modal brings it to the front.
    void Show(bool modal);
    // Closes the window; the unload handling runs, also for a hidden window.
    void Unload() { close(); }
    bool Loaded() const { return loaded_; }

    virtual void Form_Load() = 0;
    virtual void Form_QueryUnload() = 0;

    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Runs a handler of this window under RunGuarded.
    template <typename Window>
    void Guard(void (Window::*handler)())
    {
        RunGuarded(services_, [this, handler] { (static_cast<Window*>(this)->*handler)(); });
    }

    AppServices& services_;

private:
    void Load();
    void RunUnload();

    bool loaded_ = false;
};

} // namespace tonquill

#endif
