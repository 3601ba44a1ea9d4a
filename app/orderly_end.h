// Orderly ends from outside the window: a termination signal (SIGTERM, SIGINT
// from Ctrl+C, SIGHUP when the terminal closes) or the end of the desktop
// session closes the main window on the UI thread, so its closing handling
// puts the sound card back whatever ends the program in an orderly way.
// SIGINT and SIGHUP that were ignored when the program started stay ignored.
#ifndef TONQUILL_APP_ORDERLY_END_H
#define TONQUILL_APP_ORDERLY_END_H

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tonquill {

class OrderlyEnd : public QObject {
    Q_OBJECT
public:
    // closeMainWindow runs on the UI thread for each of those signals and at
    // the end of the session, also inside a modal box's or dialog's event
    // loop; it must be harmless when the window has closed. Only one
    // OrderlyEnd may exist at a time: the signals' handlers are the
    // process's.
    explicit OrderlyEnd(std::function<void()> closeMainWindow, QObject* parent = nullptr);
    ~OrderlyEnd() override;

private:
    void OnSignal();

    std::function<void()> closeMainWindow_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tonquill

#endif
