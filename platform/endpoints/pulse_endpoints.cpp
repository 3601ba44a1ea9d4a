#include "pulse_endpoints.h"

#include "alsa_topology.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tonquill::endpoints {

namespace {

using Clock = std::chrono::steady_clock;

// One client connection with its own plain main loop.
class PulseConnection {
public:
    PulseConnection(std::string clientName, std::chrono::milliseconds wait)
        : clientName_(std::move(clientName)), wait_(wait) {}
    ~PulseConnection() { Disconnect(); }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Ready to use: connects (again) when needed.
    bool Ensure()
    {
        if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY)
            return true;
        Disconnect();
        loop_ = pa_mainloop_new();
        if (loop_ == nullptr)
            return false;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), clientName_.c_str());
        if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            Disconnect();
            return false;
        }
        const bool ready = RunUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            Disconnect();
            return false;
        }
        return true;
    }

    pa_context* Context() const { return context_; }

    // Runs the loop until the operation is done; false on a time-out or a
    // lost connection (the operation is then cancelled).
    bool Wait(pa_operation* operation)
    {
        if (operation == nullptr)
            return false;
        const bool done = RunUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(operation);
        const bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done && finished;
    }

private:
    template <typename Predicate>
    bool RunUntil(Predicate done)
    {
        const auto deadline = Clock::now() + wait_;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (context_ != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                return done();
            if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<int64_t>(left.count(), 100000))) < 0
                || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    void Disconnect()
    {
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_ != nullptr) {
            pa_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    std::string clientName_;
    std::chrono::milliseconds wait_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

using Connection = std::shared_ptr<PulseConnection>;

// What the backend needs of one sink or source.
struct DeviceState {
    std::string name;
    std::string description;
    bool available = true;
    pa_cvolume volume{};
    bool muted = false;
    std::optional<int> alsaCard;
};

template <typename Info>
DeviceState StateOf(const Info& info)
{
    DeviceState state;
    state.name = info.name != nullptr ? info.name : "";
    state.description = info.description != nullptr ? info.description : state.name;
    state.available = info.active_port == nullptr || info.active_port->available != PA_PORT_AVAILABLE_NO;
    state.volume = info.volume;
    state.muted = info.mute != 0;
    if (const char* card = pa_proplist_gets(info.proplist, "alsa.card")) {
        char* end = nullptr;
        const long index = std::strtol(card, &end, 10);
        if (end != card && *end == '\0' && index >= 0)
            state.alsaCard = static_cast<int>(index);
    }
    return state;
}

template <typename Info>
void Collect(pa_context*, const Info* info, int eol, void* userdata)
{
    if (eol == 0 && info != nullptr)
        static_cast<std::vector<DeviceState>*>(userdata)->push_back(StateOf(*info));
}

// Reads the devices of a flow, or the one named.
Result ReadDevices(const Connection& connection, Flow flow, const std::string* name, std::vector<DeviceState>& devices)
{
    if (!connection->Ensure())
        return Unavailable;
    devices.clear();
    pa_context* c = connection->Context();
    pa_operation* op = nullptr;
    if (flow == Flow::Render)
        op = name != nullptr ? pa_context_get_sink_info_by_name(c, name->c_str(), Collect<pa_sink_info>, &devices)
                             : pa_context_get_sink_info_list(c, Collect<pa_sink_info>, &devices);
    else
        op = name != nullptr ? pa_context_get_source_info_by_name(c, name->c_str(), Collect<pa_source_info>, &devices)
                             : pa_context_get_source_info_list(c, Collect<pa_source_info>, &devices);
    if (!connection->Wait(op))
        return name != nullptr && connection->Ensure() ? NotFound : Unavailable;
    return Ok;
}

Result ReadDevice(const Connection& connection, Flow flow, const std::string& name, DeviceState& device)
{
    std::vector<DeviceState> devices;
    const Result r = ReadDevices(connection, flow, &name, devices);
    if (r != Ok)
        return r;
    if (devices.empty())
        return NotFound;
    device = devices.front();
    return Ok;
}

void Succeeded(pa_context*, int success, void* userdata)
{
    *static_cast<bool*>(userdata) = success != 0;
}

Result WriteVolume(const Connection& connection, Flow flow, const std::string& name, const pa_cvolume& volume)
{
    if (!connection->Ensure())
        return Unavailable;
    bool success = false;
    pa_context* c = connection->Context();
    pa_operation* op = flow == Flow::Render
        ? pa_context_set_sink_volume_by_name(c, name.c_str(), &volume, Succeeded, &success)
        : pa_context_set_source_volume_by_name(c, name.c_str(), &volume, Succeeded, &success);
    if (!connection->Wait(op))
        return Unavailable;
    return success ? Ok : Failed;
}

Result WriteMute(const Connection& connection, Flow flow, const std::string& name, bool muted)
{
    if (!connection->Ensure())
        return Unavailable;
    bool success = false;
    pa_context* c = connection->Context();
    pa_operation* op = flow == Flow::Render
        ? pa_context_set_sink_mute_by_name(c, name.c_str(), muted, Succeeded, &success)
        : pa_context_set_source_mute_by_name(c, name.c_str(), muted, Succeeded, &success);
    if (!connection->Wait(op))
        return Unavailable;
    return success ? Ok : Failed;
}

// Levels are read and written as the server holds them, also beyond the
// stated range (a device turned up past 100 %, or nearly silent): what is
// read comes back exactly when written. A silenced channel reads as the
// server's lowest level, which writes silence again.
float VolumeToDb(pa_volume_t volume)
{
    const double db = pa_sw_volume_to_dB(volume);
    if (!(db > PA_DECIBEL_MININFTY))
        return static_cast<float>(PA_DECIBEL_MININFTY);
    return static_cast<float>(db);
}

pa_volume_t DbToVolume(float db)
{
    return pa_sw_volume_from_dB(db);
}

// Any level from silence up to the server's loudest volume.
Result CheckWritableLevel(float db)
{
    static const float loudest = static_cast<float>(pa_sw_volume_to_dB(PA_VOLUME_MAX));
    return CheckLevel(db, static_cast<float>(PA_DECIBEL_MININFTY), loudest);
}

class PulseVolume : public EndpointVolume {
public:
    PulseVolume(Connection connection, Flow flow, std::string name)
        : connection_(std::move(connection)), flow_(flow), name_(std::move(name)) {}

    Result ChannelCount(uint32_t& count) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok)
            count = d.volume.channels;
        return r;
    }
    Result ChannelLevel(uint32_t channel, float& db) override
    {
        DeviceState d;
        Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok && channel >= d.volume.channels)
            r = InvalidArgument;
        if (r == Ok)
            db = VolumeToDb(d.volume.values[channel]);
        return r;
    }
    Result SetChannelLevel(uint32_t channel, float db) override
    {
        if (const Result r = CheckWritableLevel(db); r != Ok)
            return r;
        DeviceState d;
        Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok && channel >= d.volume.channels)
            r = InvalidArgument;
        if (r != Ok)
            return r;
        d.volume.values[channel] = DbToVolume(db);
        return WriteVolume(connection_, flow_, name_, d.volume);
    }
    Result MasterLevel(float& db) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok)
            db = VolumeToDb(pa_cvolume_max(&d.volume));
        return r;
    }
    Result SetMasterLevel(float db) override
    {
        if (const Result r = CheckWritableLevel(db); r != Ok)
            return r;
        DeviceState d;
        if (const Result r = ReadDevice(connection_, flow_, name_, d); r != Ok)
            return r;
        // The loudest channel takes the level; the balance stays.
        const pa_volume_t target = DbToVolume(db);
        if (pa_cvolume_max(&d.volume) == PA_VOLUME_MUTED)
            pa_cvolume_set(&d.volume, d.volume.channels, target);
        else
            pa_cvolume_scale(&d.volume, target);
        return WriteVolume(connection_, flow_, name_, d.volume);
    }
    Result VolumeRange(float& minimum, float& maximum, float& step) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok) {
            minimum = PulseMinimumDb;
            maximum = PulseMaximumDb;
            step = PulseStepDb;
        }
        return r;
    }
    Result Mute(bool& muted) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok)
            muted = d.muted;
        return r;
    }
    Result SetMute(bool muted) override { return WriteMute(connection_, flow_, name_, muted); }

private:
    Connection connection_;
    Flow flow_;
    std::string name_;
};

class PulseEndpoint : public Endpoint {
public:
    PulseEndpoint(Connection connection, Flow flow, DeviceState state)
        : connection_(std::move(connection)), flow_(flow), state_(std::move(state)) {}

    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
    {
        volume = std::make_shared<PulseVolume>(connection_, flow_, state_.name);
        return Ok;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
    {
        if (!state_.alsaCard)
            return NotFound;
        return MakeAlsaCardTopology(*state_.alsaCard, flow_, state_.description, topology);
    }

private:
    Connection connection_;
    Flow flow_;
    DeviceState state_;
};

class PulseSystem : public EndpointSystem {
public:
    explicit PulseSystem(Connection connection) : connection_(std::move(connection)) {}

    Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) override
    {
        std::vector<DeviceState> devices;
        if (const Result r = ReadDevices(connection_, flow, nullptr, devices); r != Ok)
            return r;
        endpoints.clear();
        for (const auto& d : devices)
            if (d.available)
                endpoints.push_back({d.name, d.description});
        return Ok;
    }

    Result DefaultEndpoint(Flow flow, EndpointInfo& endpoint) override
    {
        if (!connection_->Ensure())
            return Unavailable;
        std::string name;
        pa_operation* op = pa_context_get_server_info(connection_->Context(),
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* names = static_cast<std::pair<std::string, std::string>*>(userdata);
                if (info != nullptr) {
                    names->first = info->default_sink_name != nullptr ? info->default_sink_name : "";
                    names->second = info->default_source_name != nullptr ? info->default_source_name : "";
                }
            },
            &defaults_);
        if (!connection_->Wait(op))
            return Unavailable;
        name = flow == Flow::Render ? defaults_.first : defaults_.second;
        if (name.empty())
            return NotFound;
        DeviceState d;
        if (const Result r = ReadDevice(connection_, flow, name, d); r != Ok)
            return r;
        if (!d.available)
            return NotFound;
        endpoint = {d.name, d.description};
        return Ok;
    }

    Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) override
    {
        for (Flow flow : {Flow::Render, Flow::Capture}) {
            DeviceState d;
            const Result r = ReadDevice(connection_, flow, id, d);
            if (r == Unavailable)
                return r;
            if (r == Ok) {
                endpoint = std::make_shared<PulseEndpoint>(connection_, flow, d);
                return Ok;
            }
        }
        return NotFound;
    }

private:
    Connection connection_;
    std::pair<std::string, std::string> defaults_;
};

} // namespace

std::unique_ptr<EndpointSystem> ConnectPulseEndpoints(const std::string& clientName, std::chrono::milliseconds wait)
{
    auto connection = std::make_shared<PulseConnection>(clientName, wait);
    if (!connection->Ensure())
        return nullptr;
    return std::make_unique<PulseSystem>(std::move(connection));
}

} // namespace tonquill::endpoints
