/*
 * Exposes a PartGraph through the Part and DeviceTopology interfaces. Handles are made on demand
 * from the shared graph pointer and an index, so they keep the graph alive and hold no state of
 * their own; most calls first check Available() and answer Unavailable when it is false.
 * MakeEndpointTopology returns an EndpointTopology whose single connector is an EndpointConnector.
 * Its ConnectedTo leads to the joined adapter connector, from which Inputs and Outputs walk the
 * graph, and a graph part's Topology lists the connectors of its adapter.
 */
#include "part_graph.h"

namespace tonquill::endpoints {

namespace {

using Graph = std::shared_ptr<PartGraph>;

class AdapterTopology : public DeviceTopology {
public:
    AdapterTopology(Graph graph, size_t adapter) : graph_(std::move(graph)), adapter_(adapter) {}

    Result ConnectorCount(uint32_t& count) override
    {
        if (!graph_->Available())
            return Unavailable;
        count = static_cast<uint32_t>(Connectors().size());
        return Ok;
    }
    Result Connector(uint32_t index, std::shared_ptr<Part>& connector) override;

private:
    // Recomputed on each call: this adapter's connector parts in graph index order, so
    // Connector(i) agrees with ConnectorCount while the parts don't change.
    std::vector<size_t> Connectors() const
    {
        std::vector<size_t> found;
        for (size_t i = 0; i < graph_->parts.size(); ++i)
            if (graph_->parts[i].adapter == adapter_ && graph_->parts[i].connector)
                found.push_back(i);
        return found;
    }

    Graph graph_;
    size_t adapter_;
};

class GraphPartHandle : public Part {
public:
    GraphPartHandle(Graph graph, size_t index) : graph_(std::move(graph)), index_(index) {}

    Result Name(std::string& name) override
    {
        if (!graph_->Available())
            return Unavailable;
        // Failed for a part that has no name.
        if (!Self().hasName)
            return Failed;
        name = Self().name;
        return Ok;
    }
    Result Inputs(PartList& parts) override { return List(Self().inputs, parts); }
    Result Outputs(PartList& parts) override { return List(Self().outputs, parts); }

    Result ActivateLevel(LevelKind kind, std::shared_ptr<LevelControl>& control) override
    {
        return Activate(Self().levels, kind, control);
    }
    Result ActivateMute(std::shared_ptr<MuteControl>& control) override
    {
        if (!graph_->Available())
            return Unavailable;
        if (!Self().mute)
            return NoInterface;
        control = Self().mute;
        return Ok;
    }
    Result ActivateSwitch(SwitchKind kind, std::shared_ptr<SwitchControl>& control) override
    {
        return Activate(Self().switches, kind, control);
    }
    // Adapter connectors lead back to endpoints only; the search never walks there.
    Result ConnectedTo(std::shared_ptr<Part>&) override { return NotFound; }
    Result Topology(std::shared_ptr<DeviceTopology>& topology) override
    {
        if (!graph_->Available())
            return Unavailable;
        topology = std::make_shared<AdapterTopology>(graph_, Self().adapter);
        return Ok;
    }

private:
    // index_ must be a valid position in parts; the reference is taken afresh on each call.
    GraphPart& Self() const { return graph_->parts[index_]; }

    template <typename Kind, typename Control>
    Result Activate(const std::map<Kind, std::shared_ptr<Control>>& controls, Kind kind,
                    std::shared_ptr<Control>& control)
    {
        if (!graph_->Available())
            return Unavailable;
        const auto found = controls.find(kind);
        // A kind present with a null control counts as absent.
        if (found == controls.end() || !found->second)
            return NoInterface;
        control = found->second;
        return Ok;
    }

    Result List(const std::vector<size_t>& indices, PartList& parts) const
    {
        if (!graph_->Available())
            return Unavailable;
        // NotFound when the list is empty; parts is cleared only on success, so on failure it
        // keeps what the caller had.
        if (indices.empty())
            return NotFound;
        parts.clear();
        for (size_t i : indices)
            parts.push_back(std::make_shared<GraphPartHandle>(graph_, i));
        return Ok;
    }

    Graph graph_;
    size_t index_;
};

Result AdapterTopology::Connector(uint32_t index, std::shared_ptr<Part>& connector)
{
    if (!graph_->Available())
        return Unavailable;
    const auto connectors = Connectors();
    // index counts among this adapter's connectors only, not among all parts.
    if (index >= connectors.size())
        return InvalidArgument;
    connector = std::make_shared<GraphPartHandle>(graph_, connectors[index]);
    return Ok;
}

class EndpointTopology;

// The endpoint's own connector, joined to an adapter connector.
class EndpointConnector : public Part {
public:
    EndpointConnector(Graph graph, size_t joined, std::string name)
        : graph_(std::move(graph)), joined_(joined), name_(std::move(name))
    {
    }

    Result Name(std::string& name) override
    {
        // The name is set even when the graph is unavailable; only the result tells them apart.
        name = name_;
        return graph_->Available() ? Ok : Unavailable;
    }
    Result Inputs(PartList&) override { return NotFound; }
    Result Outputs(PartList&) override { return NotFound; }
    Result ActivateLevel(LevelKind, std::shared_ptr<LevelControl>&) override { return NoInterface; }
    Result ActivateMute(std::shared_ptr<MuteControl>&) override { return NoInterface; }
    Result ActivateSwitch(SwitchKind, std::shared_ptr<SwitchControl>&) override { return NoInterface; }
    Result ConnectedTo(std::shared_ptr<Part>& connector) override
    {
        if (!graph_->Available())
            return Unavailable;
        // Leads from the endpoint side into the graph, at the connector index the builder
        // returned.
        connector = std::make_shared<GraphPartHandle>(graph_, joined_);
        return Ok;
    }
    Result Topology(std::shared_ptr<DeviceTopology>& topology) override;

private:
    Graph graph_;
    size_t joined_;
    std::string name_;
};

class EndpointTopology : public DeviceTopology {
public:
    EndpointTopology(Graph graph, size_t joined, std::string name)
        : graph_(std::move(graph)), joined_(joined), name_(std::move(name))
    {
    }

    Result ConnectorCount(uint32_t& count) override
    {
        // count is set to 1 even when Unavailable is returned.
        count = 1;
        return graph_->Available() ? Ok : Unavailable;
    }
    Result Connector(uint32_t index, std::shared_ptr<Part>& connector) override
    {
        if (!graph_->Available())
            return Unavailable;
        // The endpoint topology has exactly one connector, at index 0.
        if (index != 0)
            return InvalidArgument;
        connector = std::make_shared<EndpointConnector>(graph_, joined_, name_);
        return Ok;
    }

private:
    Graph graph_;
    size_t joined_;
    std::string name_;
};

Result EndpointConnector::Topology(std::shared_ptr<DeviceTopology>& topology)
{
    if (!graph_->Available())
        return Unavailable;
    // A new EndpointTopology over the same graph, joined index and name, so it yields an
    // equivalent connector again.
    topology = std::make_shared<EndpointTopology>(graph_, joined_, name_);
    return Ok;
}

} // namespace

std::shared_ptr<DeviceTopology> MakeEndpointTopology(std::shared_ptr<PartGraph> graph, size_t connector,
                                                     std::string endpointName)
{
    // connector must index a part of graph; it is not checked here.
    return std::make_shared<EndpointTopology>(std::move(graph), connector, std::move(endpointName));
}

} // namespace tonquill::endpoints
