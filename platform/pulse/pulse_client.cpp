/*
 * Wraps one connection to a PulseAudio-compatible server on a threaded main loop. Connect builds
 * the client and Start connects and waits for the context to be ready. Each request method takes
 * the loop lock, starts an operation whose callback fills a stack object and calls Signal, then
 * hands the operation to Finish, which waits through Wait and maps the result to an Outcome with
 * Judge. Wait bounds every wait with a loop timer and opens a silent window after a timeout.
 * ClientSession keeps one client behind a mutex and reconnects after a loss.
 */
#include "pulse_client.h"

#include <cstdlib>
#include <type_traits>

namespace tonquill::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// The description falls back to the name and the other texts to empty. A device without an active
// port, or whose port's availability is not "no" (unknown included), counts as available.
template <typename Info>
DeviceRecord RecordOf(const Info& info, bool sink)
{
    DeviceRecord record;
    record.sink = sink;
    record.name = info.name != nullptr ? info.name : "";
    record.description = info.description != nullptr ? info.description : record.name;
    record.driver = info.driver != nullptr ? info.driver : "";
    record.volume = info.volume;
    record.muted = info.mute != 0;
    record.sampleSpec = info.sample_spec;
    record.available = info.active_port == nullptr || info.active_port->available != PA_PORT_AVAILABLE_NO;
    if constexpr (std::is_same_v<Info, pa_source_info>) {
        if (info.monitor_of_sink != PA_INVALID_INDEX && info.monitor_of_sink_name != nullptr)
            record.monitorOf = info.monitor_of_sink_name;
    }
    // Only a whole non-negative decimal property sets alsaCard, so "1a" or "-1" leave it empty.
    if (const char* card = pa_proplist_gets(info.proplist, "alsa.card")) {
        char* end = nullptr;
        const long index = std::strtol(card, &end, 10);
        if (end != card && *end == '\0' && index >= 0)
            record.alsaCard = static_cast<int>(index);
    }
    return record;
}

// Filled by the loop-thread callbacks while the requesting thread waits on the stack-held
// instance.
struct Query {
    PulseClient* client;
    std::vector<DeviceRecord>* devices;
    bool ended = false;
    bool succeeded = true;
};

template <typename Info>
void Collect(pa_context*, const Info* info, int eol, void* data)
{
    auto* query = static_cast<Query*>(data);
    if (eol == 0 && info != nullptr) {
        query->devices->push_back(RecordOf(*info, std::is_same_v<Info, pa_sink_info>));
        return;
    }
    // A device that does not exist ends the query with an error: an empty answer.
    query->ended = true;
    query->client->Signal();
}

// Records the server's success flag for a set-volume or set-mute request.
void Answered(pa_context*, int success, void* data)
{
    auto* query = static_cast<Query*>(data);
    query->succeeded = success != 0;
    query->ended = true;
    query->client->Signal();
}

} // namespace

std::shared_ptr<PulseClient> PulseClient::Connect(const ClientOptions& options, std::string& error, bool* timedOut)
{
    // The constructor is private, so make_shared cannot reach it; a zero time limit is raised to 1
    // ms. On failure the partly built client is released here, and its destructor frees whatever
    // Start had made.
    std::shared_ptr<PulseClient> client(new PulseClient(std::max(options.timeLimit, std::chrono::milliseconds(1))));
    bool late = false;
    const bool started = client->Start(options, error, late);
    if (timedOut != nullptr)
        *timedOut = !started && late;
    if (!started)
        return nullptr;
    return client;
}

bool PulseClient::Start(const ClientOptions& options, std::string& error, bool& timedOut)
{
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        error = "cannot make the sound server's main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options.clientName.c_str());
    if (context_ == nullptr) {
        error = "cannot make a sound server context";
        return false;
    }
    // The state callback is set before connecting so that no state change is missed; FAILED or
    // TERMINATED marks the client lost and wakes any waiter.
    pa_context_set_state_callback(
        context_,
        [](pa_context* context, void* data) {
            auto* self = static_cast<PulseClient*>(data);
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                self->lost_ = true;
            self->Signal();
        },
        this);
    if (pa_context_connect(context_, options.server.empty() ? nullptr : options.server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        error = "no sound server answers: " + ErrorText();
        return false;
    }
    // The loop starts only after connect is queued, and the lock is taken only after the loop has
    // started, so Wait can sleep while the loop thread drives the connection.
    if (pa_threaded_mainloop_start(loop_) < 0) {
        error = "cannot start the sound server's main loop";
        return false;
    }
    Lock lock(*this);
    if (Wait([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }))
        return true;
    // lost_ means the server was reached but failed or closed the connection, so that is not a
    // timeout.
    timedOut = !lost_;
    error = lost_ ? "no sound server answers: " + ErrorText() : std::string("no sound server answered in time");
    return false;
}

PulseClient::~PulseClient()
{
    if (loop_ == nullptr)
        return;
    // The state callback is cleared before disconnecting so that it no longer touches this object.
    // The loop is stopped only after the lock is released, and the context is unreferenced only
    // once the loop thread has stopped.
    if (context_ != nullptr) {
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr)
        pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

std::string PulseClient::ErrorText() const
{
    return pa_strerror(pa_context_errno(context_));
}

bool PulseClient::Wait(const std::function<bool()>& done)
{
    if (done())
        return true;
    const auto now = Clock::now();
    // Within the silent window or after a loss, it gives up at once without arming a timer.
    if (now < silentUntil_ || lost_)
        return false;
    // A timer on the loop wakes the wait at the limit.
    struct Timer {
        PulseClient* client;
        bool expired = false;
    } timer{this};
    pa_time_event* event = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeLimit_.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* t = static_cast<Timer*>(data);
            t->expired = true;
            t->client->Signal();
        },
        &timer);
    if (event == nullptr)
        return done();
    // pa_threaded_mainloop_wait releases the lock while sleeping; the loop condition covers
    // spurious wakes.
    while (!done() && !lost_ && !timer.expired)
        pa_threaded_mainloop_wait(loop_);
    pa_threaded_mainloop_get_api(loop_)->time_free(event);
    const bool held = done();
    if (!held && timer.expired && !lost_)
        silentUntil_ = Clock::now() + timeLimit_; // the server has stopped answering
    return held;
}

Outcome PulseClient::Judge(bool ended, bool finished, bool succeeded) const
{
    // Loss takes precedence over timeout. An operation that ended cancelled, or whose server
    // answer was a failure, is Refused.
    if (lost_)
        return Outcome::Lost;
    if (!ended)
        return Outcome::TimedOut;
    return finished && succeeded ? Outcome::Done : Outcome::Refused;
}

Outcome PulseClient::Finish(pa_operation* operation, const bool& succeeded)
{
    // A null operation means the request was never sent.
    if (operation == nullptr)
        return lost_ ? Outcome::Lost : Outcome::Refused;
    const bool ended = Wait([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!ended)
        pa_operation_cancel(operation);
    const bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return Judge(ended, finished, succeeded);
}

Outcome PulseClient::DeviceQuery(bool sinks, const std::string* name, std::vector<DeviceRecord>& devices)
{
    Lock lock(*this);
    devices.clear();
    if (lost_)
        return Outcome::Lost;
    Query query{this, &devices};
    pa_operation* operation = nullptr;
    if (sinks)
        operation = name != nullptr
                        ? pa_context_get_sink_info_by_name(context_, name->c_str(), Collect<pa_sink_info>, &query)
                        : pa_context_get_sink_info_list(context_, Collect<pa_sink_info>, &query);
    else
        operation = name != nullptr
                        ? pa_context_get_source_info_by_name(context_, name->c_str(), Collect<pa_source_info>, &query)
                        : pa_context_get_source_info_list(context_, Collect<pa_source_info>, &query);
    // List queries carry no success flag of their own, so only the operation's end state counts.
    const bool ok = true;
    const Outcome outcome = Finish(operation, ok);
    // A name the server does not know ends the query with an error.
    return outcome == Outcome::Refused && name != nullptr ? Outcome::Done : outcome;
}

Outcome PulseClient::Devices(bool sinks, std::vector<DeviceRecord>& devices)
{
    return DeviceQuery(sinks, nullptr, devices);
}

Outcome PulseClient::Device(bool sink, const std::string& name, std::optional<DeviceRecord>& device)
{
    std::vector<DeviceRecord> devices;
    const Outcome outcome = DeviceQuery(sink, &name, devices);
    // The previous contents are always dropped, so on any outcome but Done the optional is empty.
    device.reset();
    if (outcome == Outcome::Done && !devices.empty())
        device = devices.front();
    return outcome;
}

Outcome PulseClient::SetVolume(bool sink, const std::string& name, const pa_cvolume& volume)
{
    Lock lock(*this);
    if (lost_)
        return Outcome::Lost;
    Query query{this, nullptr};
    pa_operation* operation =
        sink ? pa_context_set_sink_volume_by_name(context_, name.c_str(), &volume, Answered, &query)
             : pa_context_set_source_volume_by_name(context_, name.c_str(), &volume, Answered, &query);
    // succeeded is passed by reference, so the value Answered writes on the loop thread is what
    // Finish reads.
    return Finish(operation, query.succeeded);
}

Outcome PulseClient::SetMute(bool sink, const std::string& name, bool muted)
{
    Lock lock(*this);
    if (lost_)
        return Outcome::Lost;
    Query query{this, nullptr};
    pa_operation* operation = sink
                                  ? pa_context_set_sink_mute_by_name(context_, name.c_str(), muted, Answered, &query)
                                  : pa_context_set_source_mute_by_name(context_, name.c_str(), muted, Answered, &query);
    return Finish(operation, query.succeeded);
}

Outcome PulseClient::Server(ServerRecord& server)
{
    Lock lock(*this);
    if (lost_)
        return Outcome::Lost;
    struct Answer {
        PulseClient* client;
        ServerRecord record;
    } answer{this, {}};
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* a = static_cast<Answer*>(data);
            // A null info leaves the record empty, but the waiter is still woken.
            if (info != nullptr) {
                auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
                a->record = {text(info->server_name), text(info->server_version), text(info->default_sink_name),
                             text(info->default_source_name)};
            }
            a->client->Signal();
        },
        &answer);
    const bool ok = true;
    const Outcome outcome = Finish(operation, ok);
    if (outcome == Outcome::Done)
        server = std::move(answer.record);
    return outcome;
}

std::shared_ptr<PulseClient> ClientSession::Get()
{
    std::lock_guard lock(mutex_);
    // A live client is shared as is; a lost one is dropped before reconnecting.
    if (client_ && !client_->Lost())
        return client_;
    client_.reset();
    // Within the quiet window it returns null without trying, leaving error_ and timedOut_ from
    // the failed attempt, so Error() and TimedOut() still explain it.
    if (Clock::now() < quietUntil_)
        return nullptr;
    error_.clear();
    timedOut_ = false;
    client_ = PulseClient::Connect(options_, error_, &timedOut_);
    // Only a timed-out connect opens a quiet window; a refused one is tried again at the next
    // call.
    if (timedOut_)
        quietUntil_ = Clock::now() + options_.timeLimit;
    return client_;
}

std::string ClientSession::Error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

bool ClientSession::TimedOut() const
{
    std::lock_guard lock(mutex_);
    return timedOut_;
}

} // namespace tonquill::pulse
