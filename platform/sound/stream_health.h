// What goes wrong on the real-time path of a driver's streams: xruns (the
// device ran out of data or room before its thread served it), blocks of
// captured audio dropped because a source stalled for longer than a capture
// buffer holds, and streams that were lost (server or device gone). Counted
// across every buffer the driver made, for the sound device report.
//
// Any thread may count. A lost stream also posts one task to the UI thread
// that keeps the reason and tells it on standard error as one line.
#ifndef TONQUILL_PLATFORM_SOUND_STREAM_HEALTH_H
#define TONQUILL_PLATFORM_SOUND_STREAM_HEALTH_H

#include "notify_events.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tonquill {

class StreamHealth : public std::enable_shared_from_this<StreamHealth> {
public:
    explicit StreamHealth(std::shared_ptr<UiPoster> poster);

    void CountXrun();
    void CountLostBlocks(std::int64_t blocks);
    // Call once per stream, when it is lost.
    void StreamLost(const std::string& reason);

    std::int64_t Xruns() const { return xruns_.load(); }
    std::int64_t LostBlocks() const { return lostBlocks_.load(); }
    std::int64_t LostStreams() const { return lost_.load(); }
    // The reason of the latest lost stream whose task has run; empty when none.
    std::string LastLostReason() const;

private:
    void KeepReason(const std::string& reason);

    std::shared_ptr<UiPoster> poster_;
    std::atomic<std::int64_t> xruns_{0};
    std::atomic<std::int64_t> lostBlocks_{0};
    std::atomic<std::int64_t> lost_{0};
    mutable std::mutex mutex_;
    std::string lastReason_;
};

} // namespace tonquill

#endif
