// The main window.
#ifndef TONQUILL_APP_FRM_MAIN_H
#define TONQUILL_APP_FRM_MAIN_H

#include <QMainWindow>

#include <functional>

namespace tonquill {

struct AppServices;

class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(AppServices& services);

    // The main window's load handling. False when it ended the program
    // (the window must then not be shown).
    bool Form_Load();

    // Closes the start-up window at the end of the load handling.
    std::function<void()> unloadStartupWindow;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppServices& services_;
};

// The message when another instance already runs.
inline constexpr char OnlyOneInstanceMessage[] = "Only one instance of Tonquill may be launched";

} // namespace tonquill

#endif
