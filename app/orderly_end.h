// Orderly ends from outside the window: a termination signal (SIGTERM) or
// the end of the desktop session closes the main window on the UI thread,
// so its closing handling puts the sound card back whatever ends the program
// in an orderly way.
#ifndef TONQUILL_APP_ORDERLY_END_H
#define TONQUILL_APP_ORDERLY_END_H

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tonquill {

class OrderlyEnd : public QObject {
    Q_OBJECT
public:
    // closeMainWindow runs on the UI thread for each SIGTERM and at the end
    // of the session; it must be harmless when the window has closed. Only
    // one OrderlyEnd may exist at a time: the signal's handler is the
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
