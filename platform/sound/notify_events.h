// Capture notifications: the callback interface, the events a root object
// hands out, and how a notification reaches the UI thread.
//
// A backend's I/O thread never calls the program. When capture passes a
// notification offset it posts the event to the UI thread through a
// UiPoster; on the UI thread the event is looked up again, and dropped when
// it was destroyed or its buffer released in the meantime. An event that is
// signalled again before its delivery ran counts once: a UI thread that
// stalls for several laps of a ring receives each event once, not once per
// lap.
#ifndef TONQUILL_PLATFORM_SOUND_NOTIFY_EVENTS_H
#define TONQUILL_PLATFORM_SOUND_NOTIFY_EVENTS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class QObject;

namespace tonquill {

// The program's notification sink.
class DirectXEvent8 {
public:
    virtual ~DirectXEvent8() = default;
    virtual void DXCallback(std::int32_t eventid) = 0;
};

// Runs tasks on the UI thread, in the order posted. Post() may be called
// from any thread.
class UiPoster {
public:
    virtual ~UiPoster() = default;
    virtual void Post(std::function<void()> task) = 0;
};

// Posts through Qt's event loop to the thread of a QObject living on the UI
// thread (the application object by default). Tasks still queued when that
// object is destroyed, or posted while there is none, are not run.
class QtUiPoster : public UiPoster {
public:
    explicit QtUiPoster(QObject* uiObject = nullptr);
    void Post(std::function<void()> task) override;

private:
    QObject* uiObject_;
};

// Queues tasks until RunPending() runs them on the caller's thread: for
// tests and for programs with an event loop of their own.
class ManualPoster : public UiPoster {
public:
    void Post(std::function<void()> task) override;
    // Runs the tasks queued so far (and those they post); returns how many ran.
    int RunPending();
    std::size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// The notification events of one root object. Create, Destroy and the
// delivery run on the UI thread; Post may run on any thread.
class NotifyEvents : public std::enable_shared_from_this<NotifyEvents> {
public:
    explicit NotifyEvents(std::shared_ptr<UiPoster> poster);

    std::int32_t Create(DirectXEvent8* sink);
    // Throws SoundError (InvalidParam) for an id that is not an event.
    void Destroy(std::int32_t eventId);
    void DestroyAll();
    bool Exists(std::int32_t eventId) const;

    // Posts eventId for delivery unless it waits for one already; it is
    // dropped on arrival when the event is gone or when bufferAlive has
    // expired (its buffer was released).
    void Post(std::int32_t eventId, std::weak_ptr<void> bufferAlive);

private:
    void Deliver(std::int32_t eventId);

    std::shared_ptr<UiPoster> poster_;
    std::map<std::int32_t, DirectXEvent8*> sinks_;
    std::int32_t nextId_ = 1;
    std::mutex pendingMutex_;
    std::set<std::int32_t> pending_; // posted, delivery not begun
};

} // namespace tonquill

#endif
