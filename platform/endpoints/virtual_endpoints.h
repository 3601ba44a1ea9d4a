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

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tonquill::endpoints {

enum class AccessMode { Ok, Fail, Invalid };

struct VirtualLevel {
    float minimumDb = 0.0f;
    float maximumDb = 0.0f;
    float stepDb = 0.0f;
    std::vector<float> channels; // one level per channel
};

struct VirtualPart {
    std::string id;
    std::string name;
    bool hasName = true;
    bool connector = false;
    size_t card = 0;
    std::map<LevelKind, VirtualLevel> levels;
    std::optional<bool> mute;
    std::optional<bool> autoGain;
    std::optional<bool> loudness;
    AccessMode reads = AccessMode::Ok;
    AccessMode writes = AccessMode::Ok;
    std::vector<size_t> inputs;  // part indices
    std::vector<size_t> outputs; // part indices
};

struct VirtualEndpoint {
    std::string id;
    std::string friendlyName;
    Flow flow = Flow::Render;
    bool active = true;
    bool isDefault = false;
    VirtualLevel volume;         // range and per-channel levels
    bool muted = false;
    std::optional<size_t> connector; // the card connector it is joined to
    AccessMode reads = AccessMode::Ok;
    AccessMode writes = AccessMode::Ok;
};

struct VirtualModel {
    std::vector<std::string> cards;
    std::vector<VirtualPart> parts;
    std::vector<VirtualEndpoint> endpoints;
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
    // While unavailable, the enumerator cannot be had (every call fails).
    void SetAvailable(bool available) { model_->available = available; }

    struct Shared : VirtualModel {
        bool available = true;
    };

private:
    explicit VirtualEndpointSystem(std::shared_ptr<Shared> model) : model_(std::move(model)) {}
    std::shared_ptr<Shared> model_;
};

} // namespace tonquill::endpoints

#endif
