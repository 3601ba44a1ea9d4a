/*
 * Exposes the PulseAudio server's sinks and sources as endpoints through one shared client
 * session. PulseSystem lists, finds and opens devices. Each PulseEndpoint keeps the device record
 * read when it was opened, and hands out a PulseVolume that holds only the session, the flow and
 * the device name. Every PulseVolume call reads the device from the server again; a write changes
 * the volume it just read and sends it back, so no level is kept between calls. Each helper first
 * asks the session for a client and returns Unavailable when it gets none; server outcomes become
 * a Result through ResultOf.
 */
#include "pulse_endpoints.h"

#include "alsa_topology.h"

#include "pulse_client.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tonquill::endpoints {

namespace {

using pulse::DeviceRecord;
using pulse::Outcome;
using Connection = std::shared_ptr<pulse::ClientSession>;
using DeviceState = DeviceRecord;

// Done maps to Ok and Refused maps to Failed. TimedOut, Lost and any value the switch does not
// name fall through to Unavailable.
Result ResultOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return Ok;
    case Outcome::Refused: return Failed;
    case Outcome::TimedOut:
    case Outcome::Lost: break;
    }
    return Unavailable;
}

// Reads the devices of a flow.
Result ReadDevices(const Connection& connection, Flow flow, std::vector<DeviceState>& devices)
{
    // A null client means there is no connection now. The call then reports Unavailable and leaves
    // the output vector untouched. The bool passed on is true for Render and false for Capture.
    const auto client = connection->Get();
    if (!client)
        return Unavailable;
    return ResultOf(client->Devices(flow == Flow::Render, devices));
}

// A server answer that finds no device becomes NotFound, which is kept apart from a failing call.
// The device is written only on Ok.
Result ReadDevice(const Connection& connection, Flow flow, const std::string& name, DeviceState& device)
{
    const auto client = connection->Get();
    if (!client)
        return Unavailable;
    std::optional<DeviceRecord> found;
    if (const Result r = ResultOf(client->Device(flow == Flow::Render, name, found)); r != Ok)
        return r;
    if (!found)
        return NotFound;
    device = *found;
    return Ok;
}

// Sends the whole channel volume. Callers build it from a fresh read, so channels they do not
// change keep their server values.
Result WriteVolume(const Connection& connection, Flow flow, const std::string& name, const pa_cvolume& volume)
{
    const auto client = connection->Get();
    if (!client)
        return Unavailable;
    return ResultOf(client->SetVolume(flow == Flow::Render, name, volume));
}

// Mute is sent without reading the device first, so a missing device is reported by the outcome of
// the set call itself.
Result WriteMute(const Connection& connection, Flow flow, const std::string& name, bool muted)
{
    const auto client = connection->Get();
    if (!client)
        return Unavailable;
    return ResultOf(client->SetMute(flow == Flow::Render, name, muted));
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
    // Computed once, on the first call. The upper bound is the dB of PA_VOLUME_MAX, so levels
    // above the stated 0 dB maximum are accepted.
    static const float loudest = static_cast<float>(pa_sw_volume_to_dB(PA_VOLUME_MAX));
    return CheckLevel(db, static_cast<float>(PA_DECIBEL_MININFTY), loudest);
}

// Holds no device state: every method reads the device anew, so it follows changes made on the
// server by others.
class PulseVolume : public EndpointVolume {
public:
    PulseVolume(Connection connection, Flow flow, std::string name)
        : connection_(std::move(connection)), flow_(flow), name_(std::move(name))
    {
    }

    // On any failure, count is left as the caller passed it.
    Result ChannelCount(uint32_t& count) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok)
            count = d.volume.channels;
        return r;
    }
    // The channel index is checked against the channel count read in this same call. An index out
    // of range gives InvalidArgument and leaves db untouched.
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
        // The level is checked before any server round trip, so a level out of range fails without
        // contacting the server.
        if (const Result r = CheckWritableLevel(db); r != Ok)
            return r;
        DeviceState d;
        Result r = ReadDevice(connection_, flow_, name_, d);
        if (r == Ok && channel >= d.volume.channels)
            r = InvalidArgument;
        if (r != Ok)
            return r;
        // Only the chosen channel changes; every other channel is written back as it was read.
        d.volume.values[channel] = DbToVolume(db);
        return WriteVolume(connection_, flow_, name_, d.volume);
    }
    Result MasterLevel(float& db) override
    {
        DeviceState d;
        const Result r = ReadDevice(connection_, flow_, name_, d);
        // The master level is the loudest channel, so a 0 dB and -12 dB stereo pair reads as 0 dB.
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
        // With every channel silent there is no balance to keep, so all channels are set to the
        // target. Otherwise scaling makes the loudest channel the target: channels at 0.5 and 1.0
        // of normal with a target of 0.8 become 0.4 and 0.8.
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
            // The range is the same constant for every device. The read only makes a missing or
            // unreachable device report NotFound or Unavailable.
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

// state_ is a snapshot taken at open. Its name addresses the server, and its card and description
// build the topology.
class PulseEndpoint : public Endpoint {
public:
    PulseEndpoint(Connection connection, Flow flow, DeviceState state)
        : connection_(std::move(connection)), flow_(flow), state_(std::move(state))
    {
    }

    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
    {
        volume = std::make_shared<PulseVolume>(connection_, flow_, state_.name);
        return Ok;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
    {
        // A device with no ALSA card behind it has no topology to offer.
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

    // The caller's vector is cleared only after a successful read, so a failure leaves it as it
    // was. Devices the server marks unavailable are left out.
    Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) override
    {
        std::vector<DeviceState> devices;
        if (const Result r = ReadDevices(connection_, flow, devices); r != Ok)
            return r;
        endpoints.clear();
        for (const auto& d : devices)
            if (d.available)
                endpoints.push_back({d.name, d.description});
        return Ok;
    }

    Result DefaultEndpoint(Flow flow, EndpointInfo& endpoint) override
    {
        const auto client = connection_->Get();
        if (!client)
            return Unavailable;
        pulse::ServerRecord server;
        if (const Result r = ResultOf(client->Server(server)); r != Ok)
            return r;
        // The default names come from the server record; an empty name means no default is set.
        const std::string& name = flow == Flow::Render ? server.defaultSink : server.defaultSource;
        if (name.empty())
            return NotFound;
        DeviceState d;
        if (const Result r = ReadDevice(connection_, flow, name, d); r != Ok)
            return r;
        // An unavailable default reports NotFound, matching ActiveEndpoints, which leaves such
        // devices out.
        if (!d.available)
            return NotFound;
        endpoint = {d.name, d.description};
        return Ok;
    }

    Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) override
    {
        // Render is tried first, so a name used by both a sink and a source opens the sink. Only
        // Unavailable stops the search; Failed or NotFound on both flows ends as NotFound.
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
};

} // namespace

std::unique_ptr<EndpointSystem> ConnectPulseEndpoints(const std::string& clientName, std::chrono::milliseconds wait)
{
    auto session = std::make_shared<pulse::ClientSession>(pulse::ClientOptions{{}, clientName, wait});
    // Connects at once, so a server that does not answer within the wait gives null instead of a
    // system.
    if (!session->Get())
        return nullptr;
    return std::make_unique<PulseSystem>(std::move(session));
}

std::unique_ptr<EndpointSystem> PulseEndpointsOnDemand(const std::string& clientName, std::chrono::milliseconds wait)
{
    // No connection is attempted here; the first call on the system makes it.
    return std::make_unique<PulseSystem>(
        std::make_shared<pulse::ClientSession>(pulse::ClientOptions{{}, clientName, wait}));
}

} // namespace tonquill::endpoints
