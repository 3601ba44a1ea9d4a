// A feed run on a thread of its own until its body returns or the feed is
// destroyed: the body watches the stop flag and marks a failed feed.
#ifndef TONQUILL_TESTS_SUPPORT_FEED_THREAD_H
#define TONQUILL_TESTS_SUPPORT_FEED_THREAD_H

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace tonquill::test {

class FeedThread {
public:
    using Body = std::function<void(const std::atomic<bool>& stop, std::atomic<bool>& failed)>;

    explicit FeedThread(Body body)
        : thread_([this, body = std::move(body)] { body(stop_, failed_); })
    {
    }
    ~FeedThread()
    {
        stop_ = true;
        thread_.join();
    }
    FeedThread(const FeedThread&) = delete;
    FeedThread& operator=(const FeedThread&) = delete;

    bool Failed() const { return failed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_; // last: it starts once the flags stand
};

} // namespace tonquill::test

#endif
