// The main window.
#ifndef TONQUILL_APP_FRM_MAIN_H
#define TONQUILL_APP_FRM_MAIN_H

#include "block_processor.h"
#include "bufmath_calls.h"

#include <QMainWindow>

#include <functional>

namespace tonquill {

struct AppServices;
class MainControls;
class MainMenu;

class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(AppServices& services);

    // The main window's load handling. False when it ended the program
    // (the window must then not be shown).
    bool Form_Load();

    // Closes the start-up window at the end of the load handling.
    std::function<void()> unloadStartupWindow;

    // Shows the chosen playback and capture devices under the controls.
    void SetSoundCardLabel();

    // The equalizer, gain, gate and AGC controls, the level meter and the
    // presets; also what the block processor asks of the window.
    MainControls& Controls() { return *controls_; }
    BlockProcessorWindow& ProcessorWindow();
    // The menu bar, where the dialogs it opens are attached.
    MainMenu& Menu() { return *menu_; }
    ProcessingState& Dsp() { return dsp_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppServices& services_;
    BufMathCalls bufmath_;
    ProcessingState dsp_;
    MainControls* controls_ = nullptr;
    MainMenu* menu_ = nullptr;
};

// The message when another instance already runs.
inline constexpr char OnlyOneInstanceMessage[] = "Only one instance of Tonquill may be launched";

} // namespace tonquill

#endif
