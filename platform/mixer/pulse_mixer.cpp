#include "pulse_mixer.h"

#include "alsa_mixer_map.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>

namespace tonquill {

using namespace mixer_code;

std::string FirstCharacters(const std::string& text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; i < text.size() && n < count; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;  // continuation bytes of one character
    }
    return text.substr(0, i);
}

namespace {

constexpr size_t kNameLength = 31;

// Faders and server volumes share their scale; only the top of the fader is
// the server's full volume, and boosts above it read as the top.
int32_t ToFader(pa_volume_t v) {
    return static_cast<int32_t>(std::min<pa_volume_t>(v, FaderMax));
}

pa_volume_t FromFader(int32_t v) {
    return v >= FaderMax ? PA_VOLUME_NORM : static_cast<pa_volume_t>(std::max(v, 0));
}

// What the mixer needs of one sink or source.
struct DeviceState {
    bool sink = true;
    std::string name;
    std::string description;
    pa_cvolume volume{};
    bool mute = false;
};

} // namespace

struct PulseMixerBackend::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_usec_t timeout = 0;
    std::vector<DeviceState> devices;  // the last list

    // Holds the loop's lock for one exchange with the server.
    struct Lock {
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    ~Connection() {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    bool Ready() const { return pa_context_get_state(context) == PA_CONTEXT_READY; }

    void Fail(const std::string& what) const {
        throw MixerError(what + ": " + pa_strerror(pa_context_errno(context)));
    }

    // Waits (lock held) until done() holds, the connection fails or the
    // time limit passes; a timer on the loop wakes the wait at the limit.
    // True when done() held.
    template <typename Done>
    bool WaitUntil(Done done) {
        struct Timer {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } timer{loop};
        pa_time_event* event = pa_context_rttime_new(
            context, pa_rtclock_now() + timeout,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->expired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        while (!done() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && !timer.expired && event)
            pa_threaded_mainloop_wait(loop);
        if (event) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
            api->time_free(event);
        }
        return done();
    }

    // Waits (lock held) until the operation ends; raises when it does not
    // end in time or the connection fails (the operation is then cancelled).
    void Wait(pa_operation* op, const std::string& what) {
        if (!op)
            Fail(what);
        const bool ended = WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!ended)
            pa_operation_cancel(op);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        if (!ended && Ready())
            throw MixerError(what + ": the sound server did not answer in time");
        if (!done || !Ready())
            Fail(what);
    }

    struct Query {
        Connection* self;
        std::vector<DeviceState>* out;
        bool success = true;
    };

    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info)
            q->out->push_back(DeviceState{true, info->name, info->description ? info->description : "", info->volume,
                                          info->mute != 0});
        if (eol)
            pa_threaded_mainloop_signal(q->self->loop, 0);
    }
    static void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info)
            q->out->push_back(DeviceState{false, info->name, info->description ? info->description : "",
                                          info->volume, info->mute != 0});
        if (eol)
            pa_threaded_mainloop_signal(q->self->loop, 0);
    }
    static void OnSuccess(pa_context*, int success, void* data) {
        auto* q = static_cast<Query*>(data);
        q->success = success != 0;
        pa_threaded_mainloop_signal(q->self->loop, 0);
    }

    std::vector<DeviceState> List() {
        Lock lock(loop);
        std::vector<DeviceState> out;
        Query q{this, &out};
        Wait(pa_context_get_sink_info_list(context, OnSink, &q), "cannot list the sound server's outputs");
        Wait(pa_context_get_source_info_list(context, OnSource, &q), "cannot list the sound server's inputs");
        return out;
    }

    // The present state of the device behind `key` ("sink:<name>", "source:<name>").
    DeviceState Get(const std::string& key) {
        const bool sink = key.rfind("sink:", 0) == 0;
        const std::string name = key.substr(key.find(':') + 1);
        Lock lock(loop);
        std::vector<DeviceState> out;
        Query q{this, &out};
        pa_operation* op = sink ? pa_context_get_sink_info_by_name(context, name.c_str(), OnSink, &q)
                                : pa_context_get_source_info_by_name(context, name.c_str(), OnSource, &q);
        if (!op)
            Fail("cannot ask for " + name);
        const bool ended = WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!ended)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        if (!ended)
            throw MixerError("cannot ask for " + name + ": the sound server did not answer in time");
        if (out.empty())
            throw MixerError("the sound device " + name + " is gone");
        return out.front();
    }

    void SetVolume(const DeviceState& d, const pa_cvolume& volume) {
        Lock lock(loop);
        Query q{this, nullptr};
        Wait(d.sink ? pa_context_set_sink_volume_by_name(context, d.name.c_str(), &volume, OnSuccess, &q)
                    : pa_context_set_source_volume_by_name(context, d.name.c_str(), &volume, OnSuccess, &q),
             "cannot set the volume of " + d.name);
        if (!q.success)
            Fail("the server refused the volume of " + d.name);
    }

    void SetMute(const DeviceState& d, bool mute) {
        Lock lock(loop);
        Query q{this, nullptr};
        Wait(d.sink ? pa_context_set_sink_mute_by_name(context, d.name.c_str(), mute, OnSuccess, &q)
                    : pa_context_set_source_mute_by_name(context, d.name.c_str(), mute, OnSuccess, &q),
             "cannot set the mute of " + d.name);
        if (!q.success)
            Fail("the server refused the mute of " + d.name);
    }

    static void OnState(pa_context*, void* data) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0);
    }
};

PulseMixerBackend::PulseMixerBackend(const std::string& server, std::chrono::milliseconds timeout)
    : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.timeout = static_cast<pa_usec_t>(std::max<std::int64_t>(timeout.count(), 1)) * PA_USEC_PER_MSEC;
    c.loop = pa_threaded_mainloop_new();
    if (!c.loop)
        throw MixerError("cannot make a sound-server loop");
    c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "Tonquill mixer");
    if (!c.context)
        throw MixerError("cannot make a sound-server context");
    pa_context_set_state_callback(c.context, Connection::OnState, c.loop);
    if (pa_context_connect(c.context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        c.Fail("cannot reach the sound server");
    if (pa_threaded_mainloop_start(c.loop) < 0)
        throw MixerError("cannot start the sound-server loop");
    Connection::Lock lock(c.loop);
    if (!c.WaitUntil([&c] { return c.Ready(); })) {
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c.context)))
            throw MixerError("cannot reach the sound server: it did not answer in time");
        c.Fail("cannot reach the sound server");
    }
}

PulseMixerBackend::~PulseMixerBackend() = default;

int PulseMixerBackend::DeviceCount() {
    connection_->devices = connection_->List();
    return static_cast<int>(connection_->devices.size());
}

MixerDeviceInfo PulseMixerBackend::Device(int index) {
    const auto& devices = connection_->devices;
    if (index < 0 || index >= static_cast<int>(devices.size()))
        throw MixerError("no mixer device " + std::to_string(index));
    const DeviceState& d = devices[index];
    const int channels = d.volume.channels >= 2 ? 2 : 1;
    MixerLineInfo line;
    line.name = "Master";
    line.lineCode = LineMaster;
    line.kind = d.sink ? KindPlayback : KindRecording;
    line.family = d.sink ? FamilyPlayback : FamilyRecording;
    line.controls = {MixerControlInfo{"Volume", ControlFader, channels}, MixerControlInfo{"Mute", ControlMute, 1}};
    MixerDestinationInfo destination{d.sink ? "Playback" : "Recording",
                                     d.sink ? DestinationPlayback : DestinationRecording,
                                     {line}};
    return MixerDeviceInfo{FirstCharacters(d.description, kNameLength), (d.sink ? "sink:" : "source:") + d.name,
                           {destination}};
}

namespace {

void CheckAddress(const MixerAddress& a) {
    if (a.destination != 0 || a.line != 0 || a.control < 0 || a.control > 1)
        throw MixerError("no such control on " + a.key);
}

} // namespace

std::vector<int32_t> PulseMixerBackend::Read(const MixerAddress& address) {
    CheckAddress(address);
    const DeviceState d = connection_->Get(address.key);
    if (address.control == 1)
        return {d.mute ? 1 : 0};
    std::vector<int32_t> values{ToFader(d.volume.values[0])};
    if (d.volume.channels >= 2)
        values.push_back(ToFader(d.volume.values[1]));
    return values;
}

void PulseMixerBackend::Write(const MixerAddress& address, const std::vector<int32_t>& values) {
    CheckAddress(address);
    if (values.empty())
        return;
    const DeviceState d = connection_->Get(address.key);
    if (address.control == 1) {
        connection_->SetMute(d, values[0] != 0);
        return;
    }
    // Left to the first channel, right to every other one.
    pa_cvolume volume = d.volume;
    for (unsigned ch = 0; ch < volume.channels; ++ch)
        volume.values[ch] = FromFader(values[ch == 0 || values.size() < 2 ? 0 : 1]);
    connection_->SetVolume(d, volume);
}

std::unique_ptr<MixerBackend> MakeMixerBackend(int osMajorVersion) {
    if (osMajorVersion >= 6)
        return std::make_unique<PulseMixerBackend>();
    return std::make_unique<AlsaMixerBackend>();
}

} // namespace tonquill
