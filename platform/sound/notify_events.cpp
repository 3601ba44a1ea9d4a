/*
 * Runs tasks on the UI thread and delivers capture notifications to their sinks.
 * NotifyEvents::Post may run on any thread: it marks the id in pending_ under pendingMutex_ and
 * posts a task. On the UI thread that task clears the mark and calls Deliver, which looks the sink
 * up in sinks_. sinks_ has no lock, so Create, Destroy and delivery share the UI thread.
 */
#include "notify_events.h"

#include "sound_types.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <string>
#include <utility>

namespace tonquill {

QtUiPoster::QtUiPoster(QObject* uiObject) : uiObject_(uiObject) {}

void QtUiPoster::Post(std::function<void()> task)
{
    // Without a uiObject_ the application object is used; with neither, the task is dropped.
    QObject* target = uiObject_ != nullptr ? uiObject_ : QCoreApplication::instance();
    if (target != nullptr)
        QMetaObject::invokeMethod(target, std::move(task), Qt::QueuedConnection);
}

void ManualPoster::Post(std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

int ManualPoster::RunPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return ran;
            // The lock is released before the task runs, so a task may Post again; this loop then
            // runs that task too.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

std::size_t ManualPoster::Pending() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

NotifyEvents::NotifyEvents(std::shared_ptr<UiPoster> poster) : poster_(std::move(poster)) {}

std::int32_t NotifyEvents::Create(DirectXEvent8* sink)
{
    if (sink == nullptr)
        throw SoundError(SoundResult::InvalidParam, "A notification event needs a sink");
    // Ids count up from 1, one per Create.
    std::int32_t id = nextId_++;
    sinks_[id] = sink;
    return id;
}

void NotifyEvents::Destroy(std::int32_t eventId)
{
    if (sinks_.erase(eventId) == 0)
        throw SoundError(SoundResult::InvalidParam, "No notification event has the id " + std::to_string(eventId));
}

void NotifyEvents::DestroyAll()
{
    sinks_.clear();
}

bool NotifyEvents::Exists(std::int32_t eventId) const
{
    return sinks_.count(eventId) != 0;
}

void NotifyEvents::Post(std::int32_t eventId, std::weak_ptr<void> bufferAlive)
{
    if (!poster_)
        return;
    {
        std::lock_guard lock(pendingMutex_);
        // A failed insert means the id is already queued: three signals before the UI thread runs
        // give one delivery.
        if (!pending_.insert(eventId).second)
            return;
    }
    // The task holds only a weak pointer, so it never keeps this object alive.
    std::weak_ptr<NotifyEvents> events = weak_from_this();
    poster_->Post([events, eventId, bufferAlive] {
        auto alive = events.lock();
        if (!alive)
            return;
        // Taken off before the sink runs: a signal from now on posts anew.
        {
            std::lock_guard lock(alive->pendingMutex_);
            alive->pending_.erase(eventId);
        }
        if (!bufferAlive.expired())
            alive->Deliver(eventId);
    });
}

void NotifyEvents::Deliver(std::int32_t eventId)
{
    // The lookup is repeated here, so an event destroyed after Post is skipped.
    auto found = sinks_.find(eventId);
    if (found != sinks_.end())
        found->second->DXCallback(eventId);
}

} // namespace tonquill
