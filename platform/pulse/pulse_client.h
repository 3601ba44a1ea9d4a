// One client of a PulseAudio-compatible sound server, used by the sound,
// mixer and endpoint layers and by the start-up probe.
//
// A threaded main loop runs the connection. Callers hold a Lock while they
// touch the context and while they wait; the loop's callbacks run with the
// lock held and wake waiters with Signal(). Every wait is bounded by the
// client's time limit. A server that stops answering is remembered: once a
// wait has run out its time, every wait gives up at once until one more time
// limit has passed, so a silent server costs one bounded wait per user action
// rather than one per call. A closed or failed connection is seen at once
// (Lost()). Each layer turns an Outcome into its own error type.
#ifndef TONQUILL_PLATFORM_PULSE_CLIENT_H
#define TONQUILL_PLATFORM_PULSE_CLIENT_H

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonquill::pulse {

struct ClientOptions {
    std::string server; // empty: the server the environment names
    std::string clientName = "Tonquill";
    std::chrono::milliseconds timeLimit{3000};
};

// What the layers need of one sink or source.
struct DeviceRecord {
    bool sink = true;
    std::string name;
    std::string description;
    std::string driver;
    pa_cvolume volume{};
    bool muted = false;
    bool available = true; // its active port is not unplugged
    std::string monitorOf; // a source that records a sink's output: that sink's name
    std::optional<int> alsaCard;
    pa_sample_spec sampleSpec{};
};

// What the server tells of itself.
struct ServerRecord {
    std::string name;
    std::string version;
    std::string defaultSink;
    std::string defaultSource;
};

enum class Outcome {
    Done,
    Refused,  // the server answered with a failure, or refused the request
    TimedOut, // no answer within the time limit (or the server is known silent)
    Lost,     // the connection is gone
};

class PulseClient {
public:
    // Connects; null with the reason in error when no server answers within
    // the time limit (timedOut: it did not answer at all in that time).
    static std::shared_ptr<PulseClient> Connect(const ClientOptions& options, std::string& error,
                                                bool* timedOut = nullptr);
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseClient& client) : loop_(client.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held.
    pa_context* Context() const { return context_; }
    // With the lock held: the loop's interface (timers are freed through it).
    pa_mainloop_api* LoopApi() const { return pa_threaded_mainloop_get_api(loop_); }
    std::string ErrorText() const;
    // Waits until done() holds, the connection is lost or the time limit
    // passes. True when done() held.
    bool Wait(const std::function<bool()>& done);
    // Waits for an operation (null: refused) and releases it; cancels it
    // when it does not end. `succeeded` is the operation's own answer.
    Outcome Finish(pa_operation* operation, const bool& succeeded);
    // From a callback: wakes the waiters.
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // Any thread.
    bool Lost() const { return lost_; }
    std::chrono::milliseconds TimeLimit() const { return timeLimit_; }

    // Each takes the lock itself.
    Outcome Devices(bool sinks, std::vector<DeviceRecord>& devices);
    // Done with nothing in device when the server has no such device.
    Outcome Device(bool sink, const std::string& name, std::optional<DeviceRecord>& device);
    Outcome SetVolume(bool sink, const std::string& name, const pa_cvolume& volume);
    Outcome SetMute(bool sink, const std::string& name, bool muted);
    // The server's name, version and default sink and source.
    Outcome Server(ServerRecord& server);

private:
    explicit PulseClient(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}
    bool Start(const ClientOptions& options, std::string& error, bool& timedOut);
    Outcome DeviceQuery(bool sinks, const std::string* name, std::vector<DeviceRecord>& devices);
    Outcome Judge(bool ended, bool finished, bool succeeded) const;

    std::chrono::milliseconds timeLimit_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> lost_{false};
    // Under the lock: until when waits give up at once.
    std::chrono::steady_clock::time_point silentUntil_{};
};

// Keeps one client, connecting again when the connection was lost. After a
// connect that ran out its time it does not try again for one time limit.
// Any thread.
class ClientSession {
public:
    explicit ClientSession(ClientOptions options) : options_(std::move(options)) {}
    // The client, or null when no server answers.
    std::shared_ptr<PulseClient> Get();
    // Why the last Get() gave null.
    std::string Error() const;
    // Whether it gave null because the server did not answer in time.
    bool TimedOut() const;

private:
    ClientOptions options_;
    mutable std::mutex mutex_;
    std::shared_ptr<PulseClient> client_;
    std::chrono::steady_clock::time_point quietUntil_{};
    std::string error_;
    bool timedOut_ = false;
};

} // namespace tonquill::pulse

#endif
