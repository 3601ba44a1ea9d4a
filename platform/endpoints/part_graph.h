// A device topology held as a graph of parts, shared by the backends: each
// part has a name, its inputs and outputs, and the controls it offers as
// control objects of the backend (in memory, or over an ALSA mixer).
//
// Parts are grouped into adapters (cards); an adapter's connectors, in part
// order, are the connectors of its topology. An endpoint's own topology has
// one connector, joined to one adapter connector.
#ifndef TONQUILL_PLATFORM_PART_GRAPH_H
#define TONQUILL_PLATFORM_PART_GRAPH_H

#include "endpoints.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tonquill::endpoints {

struct GraphPart {
    std::string name;
    bool hasName = true; // false: reading the name fails
    bool connector = false;
    size_t adapter = 0;
    std::map<LevelKind, std::shared_ptr<LevelControl>> levels;
    std::shared_ptr<MuteControl> mute;
    std::map<SwitchKind, std::shared_ptr<SwitchControl>> switches;
    std::vector<size_t> inputs;  // part indices, in list order
    std::vector<size_t> outputs; // part indices, in list order
};

struct PartGraph {
    std::vector<GraphPart> parts;
    // Shared with the backend's controls; false: every call fails with Unavailable.
    std::shared_ptr<bool> availability = std::make_shared<bool>(true);

    bool Available() const { return *availability; }

    size_t Add(GraphPart part)
    {
        parts.push_back(std::move(part));
        return parts.size() - 1;
    }
    // from feeds to: it becomes the last input of to, and to its last output.
    void Link(size_t from, size_t to)
    {
        parts[from].outputs.push_back(to);
        parts[to].inputs.push_back(from);
    }
};

// The topology of an endpoint whose connector 0 is joined to the graph's
// connector part `connector`; its name is the endpoint's.
std::shared_ptr<DeviceTopology> MakeEndpointTopology(std::shared_ptr<PartGraph> graph, size_t connector,
                                                     std::string endpointName);

} // namespace tonquill::endpoints

#endif
