// The audio endpoint layer: active endpoints of each data flow, their volume
// in dB, and the device topology of the card behind them (parts joined by
// inputs and outputs, with level, mute, switch and tone controls).
//
// Every operation returns a Result; Ok is 0 and every failure is negative.
// Backends: PulseAudio (pulse_endpoints.h) and the fixture-driven virtual one
// (virtual_endpoints.h).
#ifndef TONQUILL_PLATFORM_ENDPOINTS_H
#define TONQUILL_PLATFORM_ENDPOINTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonquill::endpoints {

using Result = int32_t;

inline constexpr Result Ok = 0;
inline constexpr Result Failed = static_cast<Result>(0x80004005u);
// The "invalid function" answer of a driver that has no use for the call.
inline constexpr Result InvalidFunction = static_cast<Result>(0x80070001u);
// A level that is not a number or lies outside the control's range, or a
// channel that does not exist.
inline constexpr Result InvalidArgument = static_cast<Result>(0x80070057u);
// No such element: a part without inputs or outputs, a missing endpoint.
inline constexpr Result NotFound = static_cast<Result>(0x80070490u);
// The part offers no control of the asked kind.
inline constexpr Result NoInterface = static_cast<Result>(0x80004002u);
// The sound server is gone or did not answer in time.
inline constexpr Result Unavailable = static_cast<Result>(0x8007048Fu);

inline bool Succeeded(Result result)
{
    return result >= 0;
}

enum class Flow { Render, Capture };

struct EndpointInfo {
    std::string id;           // stable id (UTF-8)
    std::string friendlyName; // display name (UTF-8)
};

// A per-channel level in dB with a range: a volume level or a tone control.
class LevelControl {
public:
    virtual ~LevelControl() = default;
    virtual Result ChannelCount(uint32_t& count) = 0;
    virtual Result LevelRange(uint32_t channel, float& minimumDb, float& maximumDb, float& stepDb) = 0;
    virtual Result Level(uint32_t channel, float& db) = 0;
    // Refuses (InvalidArgument) a level that is not finite or is outside the range.
    virtual Result SetLevel(uint32_t channel, float db) = 0;
};

class MuteControl {
public:
    virtual ~MuteControl() = default;
    virtual Result Mute(bool& muted) = 0;
    virtual Result SetMute(bool muted) = 0;
};

// An on/off flag: automatic gain or loudness.
class SwitchControl {
public:
    virtual ~SwitchControl() = default;
    virtual Result Enabled(bool& enabled) = 0;
    virtual Result SetEnabled(bool enabled) = 0;
};

enum class LevelKind { Volume, Bass, Midrange, Treble };
enum class SwitchKind { AutoGain, Loudness };

class DeviceTopology;
class Part;
using PartList = std::vector<std::shared_ptr<Part>>;

// A node of a device topology; connectors are parts too.
class Part {
public:
    virtual ~Part() = default;
    virtual Result Name(std::string& name) = 0;
    // The parts that feed this one (NotFound when there are none).
    virtual Result Inputs(PartList& parts) = 0;
    // The parts this one feeds (NotFound when there are none).
    virtual Result Outputs(PartList& parts) = 0;
    // NoInterface when the part has no control of that kind.
    virtual Result ActivateLevel(LevelKind kind, std::shared_ptr<LevelControl>& control) = 0;
    virtual Result ActivateMute(std::shared_ptr<MuteControl>& control) = 0;
    virtual Result ActivateSwitch(SwitchKind kind, std::shared_ptr<SwitchControl>& control) = 0;
    // For a connector: the connector on the other side of its link.
    virtual Result ConnectedTo(std::shared_ptr<Part>& connector) = 0;
    // The topology the part belongs to.
    virtual Result Topology(std::shared_ptr<DeviceTopology>& topology) = 0;
};

class DeviceTopology {
public:
    virtual ~DeviceTopology() = default;
    virtual Result ConnectorCount(uint32_t& count) = 0;
    virtual Result Connector(uint32_t index, std::shared_ptr<Part>& connector) = 0;
};

// The volume of one endpoint as a whole.
class EndpointVolume {
public:
    virtual ~EndpointVolume() = default;
    virtual Result ChannelCount(uint32_t& count) = 0;
    virtual Result ChannelLevel(uint32_t channel, float& db) = 0;
    virtual Result SetChannelLevel(uint32_t channel, float db) = 0;
    virtual Result MasterLevel(float& db) = 0;
    virtual Result SetMasterLevel(float db) = 0;
    virtual Result VolumeRange(float& minimumDb, float& maximumDb, float& stepDb) = 0;
    virtual Result Mute(bool& muted) = 0;
    virtual Result SetMute(bool muted) = 0;
};

class Endpoint {
public:
    virtual ~Endpoint() = default;
    virtual Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) = 0;
    // NotFound when the device has no topology.
    virtual Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) = 0;
};

// The device enumerator.
class EndpointSystem {
public:
    virtual ~EndpointSystem() = default;
    // The active endpoints of a flow, in a stable order.
    virtual Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) = 0;
    virtual Result DefaultEndpoint(Flow flow, EndpointInfo& endpoint) = 0;
    virtual Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) = 0;
};

// Ok when db is finite and within [minimumDb, maximumDb], else InvalidArgument.
Result CheckLevel(float db, float minimumDb, float maximumDb);

// A level read as a share of its range maximum (as whole percent) counts as
// that share when it lies this little below it, as a share of the maximum's
// amplitude: a level set from a percent and landing a hair low reads as the
// percent again. A control with coarse steps allows for it when it picks the
// step for a level.
inline constexpr double LevelShareSlack = 0.0005;

} // namespace tonquill::endpoints

#endif
