// The virtual endpoint backend: endpoints and card topologies described by a
// small fixture file, with their levels, mutes and switches held in memory.
//
// Fixture lines (blank lines and lines starting with # are ignored; a text in
// double quotes may hold blanks):
//
//   card <card-id>
//     Starts a card: the parts after it belong to its topology, and its
//     connectors, in file order, are the card's connectors.
//   part <part-id> "<name>" [connector] [channels=N] [noname]
//        [volume=MIN:MAX:STEP:DB] [bass=...] [midrange=...] [treble=...]
//        [mute=0|1] [agc=0|1] [loudness=0|1] [reads=ok|fail] [writes=ok|fail|invalid]
//   link <from-part> <to-part>
//     <from-part> feeds <to-part>: it is an input of <to-part>, which is one of
//     its outputs. The order of the link lines is the order of the lists.
//   endpoint render|capture <endpoint-id> "<friendly name>" [default] [inactive]
//        [channels=N] [range=MIN:MAX:STEP] [level=DB] [muted]
//        [connector=<part-id>] [reads=ok|fail] [writes=ok|fail|invalid]
//     connector= names the card connector that the endpoint's own connector
//     is joined to; without it the endpoint has no topology.
//
// writes=fail makes every write fail; writes=invalid answers the "invalid
// function" code and keeps the value; reads=fail makes every read fail.
#ifndef TONQUILL_PLATFORM_VIRTUAL_ENDPOINTS_H
#define TONQUILL_PLATFORM_VIRTUAL_ENDPOINTS_H

#include "endpoints.h"
#include "part_graph.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tonquill::endpoints {

enum class AccessMode { Ok, Fail, Invalid };

// How reads and writes of one virtual control are answered.
struct VirtualAccess {
    std::shared_ptr<const bool> available;
    AccessMode reads = AccessMode::Ok;
    AccessMode writes = AccessMode::Ok;

    Result Read() const;
    Result Write() const;
};

struct VirtualLevel {
    float minimumDb = 0.0f;
    float maximumDb = 0.0f;
    float stepDb = 0.0f;
    std::vector<float> channels; // one level per channel
};

class MemoryLevel : public LevelControl {
public:
    MemoryLevel(VirtualLevel level, VirtualAccess access) : state(std::move(level)), access(std::move(access)) {}
    Result ChannelCount(uint32_t& count) override;
    Result LevelRange(uint32_t channel, float& minimumDb, float& maximumDb, float& stepDb) override;
    Result Level(uint32_t channel, float& db) override;
    Result SetLevel(uint32_t channel, float db) override;

    VirtualLevel state;
    VirtualAccess access;
};

class MemoryFlag : public MuteControl, public SwitchControl {
public:
    MemoryFlag(bool on, VirtualAccess access) : value(on), access(std::move(access)) {}
    Result Mute(bool& muted) override { return Get(muted); }
    Result SetMute(bool muted) override { return Set(muted); }
    Result Enabled(bool& enabled) override { return Get(enabled); }
    Result SetEnabled(bool enabled) override { return Set(enabled); }

    bool value;
    VirtualAccess access;

private:
    Result Get(bool& on);
    Result Set(bool on);
};

class MemoryVolume : public EndpointVolume {
public:
    MemoryVolume(VirtualLevel level, bool isMuted, VirtualAccess access)
        : levels(std::move(level), access), muted(isMuted)
    {
    }
    Result ChannelCount(uint32_t& count) override { return levels.ChannelCount(count); }
    Result ChannelLevel(uint32_t channel, float& db) override { return levels.Level(channel, db); }
    Result SetChannelLevel(uint32_t channel, float db) override { return levels.SetLevel(channel, db); }
    // The loudest channel; setting it sets every channel.
    Result MasterLevel(float& db) override;
    Result SetMasterLevel(float db) override;
    Result VolumeRange(float& minimumDb, float& maximumDb, float& stepDb) override;
    Result Mute(bool& isMuted) override;
    Result SetMute(bool isMuted) override;

    MemoryLevel levels;
    bool muted;
};

// The controls of one fixture part, for tests to read and change.
struct VirtualPart {
    size_t graphIndex = 0;
    std::map<LevelKind, std::shared_ptr<MemoryLevel>> levels;
    std::shared_ptr<MemoryFlag> mute;
    std::shared_ptr<MemoryFlag> autoGain;
    std::shared_ptr<MemoryFlag> loudness;
};

struct VirtualEndpoint {
    std::string id;
    std::string friendlyName;
    Flow flow = Flow::Render;
    bool active = true;
    bool isDefault = false;
    std::shared_ptr<MemoryVolume> volume;
    std::optional<size_t> connector; // graph index of the card connector
};

class VirtualEndpointSystem : public EndpointSystem {
public:
    // Reads a fixture; on a fault returns null and describes it (with the line).
    static std::unique_ptr<VirtualEndpointSystem> FromText(const std::string& text, std::string& error);
    static std::unique_ptr<VirtualEndpointSystem> FromFile(const std::string& path, std::string& error);

    Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) override;
    Result DefaultEndpoint(Flow flow, EndpointInfo& endpoint) override;
    Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) override;

    // The state behind the endpoints, for tests to read and change.
    VirtualPart* FindPart(const std::string& id);
    VirtualEndpoint* FindEndpoint(const std::string& id);
    // While unavailable, the enumerator cannot be had and every call fails.
    void SetAvailable(bool available) { *graph_->availability = available; }

    VirtualEndpointSystem() : graph_(std::make_shared<PartGraph>()) {}

private:
    friend class FixtureReader;
    std::shared_ptr<PartGraph> graph_;
    std::map<std::string, VirtualPart> parts_;
    std::vector<VirtualEndpoint> endpoints_;
};

} // namespace tonquill::endpoints

#endif
