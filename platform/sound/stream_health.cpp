/*
 * Keeps stream health counts in atomics that any thread may bump. A lost stream's reason is stored
 * under the mutex and printed by a task posted to the UI thread, or run at once when there is no
 * poster.
 */
#include "stream_health.h"

#include <cstdio>
#include <utility>

namespace tonquill {

StreamHealth::StreamHealth(std::shared_ptr<UiPoster> poster) : poster_(std::move(poster)) {}

void StreamHealth::CountXrun()
{
    ++xruns_;
}

void StreamHealth::CountLostBlocks(std::int64_t blocks)
{
    lostBlocks_ += blocks;
}

void StreamHealth::StreamLost(const std::string& reason)
{
    ++lost_;
    // The weak pointer lets the posted task do nothing if the record is gone by the time it runs;
    // a record not owned by a shared_ptr never keeps the reason.
    std::weak_ptr<StreamHealth> self = weak_from_this();
    auto keep = [self, reason] {
        if (auto health = self.lock())
            health->KeepReason(reason);
    };
    if (poster_)
        poster_->Post(std::move(keep));
    else
        keep();
}

void StreamHealth::KeepReason(const std::string& reason)
{
    {
        std::lock_guard lock(mutex_);
        lastReason_ = reason;
    }
    std::fprintf(stderr, "tonquill: a sound stream was lost: %s\n", reason.c_str());
}

std::string StreamHealth::LastLostReason() const
{
    std::lock_guard lock(mutex_);
    return lastReason_;
}

} // namespace tonquill
