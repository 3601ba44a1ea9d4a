/*
 * Builds an in-memory endpoint system from a line-based text fixture and serves it through the
 * endpoint interfaces. FixtureReader splits each line into words, adds parts and links to the
 * system's PartGraph, and records endpoints. It resolves endpoint connectors only after all lines
 * are read, so a connector may name a part defined later. Controls are MemoryLevel, MemoryFlag and
 * MemoryVolume objects whose VirtualAccess shares the graph's availability flag; clearing that
 * flag makes control calls and the system's listing and opening calls fail with Unavailable. Each
 * access also carries a configured outcome for reads and for writes. Opened endpoints copy the
 * system's records and build their topology from the shared graph when asked.
 */
#include "virtual_endpoints.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tonquill::endpoints {

// Availability is checked first. After that, any read mode other than Ok, whether Fail or Invalid,
// gives Failed.
Result VirtualAccess::Read() const
{
    if (!*available)
        return Unavailable;
    return reads == AccessMode::Ok ? Ok : Failed;
}

// Unlike reads, writes keep Invalid apart as InvalidFunction.
Result VirtualAccess::Write() const
{
    if (!*available)
        return Unavailable;
    switch (writes) {
    case AccessMode::Ok: return Ok;
    case AccessMode::Invalid: return InvalidFunction;
    case AccessMode::Fail: break;
    }
    return Failed;
}

Result MemoryLevel::ChannelCount(uint32_t& count)
{
    const Result r = access.Read();
    if (r == Ok)
        count = static_cast<uint32_t>(state.channels.size());
    return r;
}

// Every channel shares one range, so the channel is only checked for being in range.
Result MemoryLevel::LevelRange(uint32_t channel, float& minimumDb, float& maximumDb, float& stepDb)
{
    Result r = access.Read();
    if (r == Ok && channel >= state.channels.size())
        r = InvalidArgument;
    if (r == Ok) {
        minimumDb = state.minimumDb;
        maximumDb = state.maximumDb;
        stepDb = state.stepDb;
    }
    return r;
}

Result MemoryLevel::Level(uint32_t channel, float& db)
{
    Result r = access.Read();
    if (r == Ok && channel >= state.channels.size())
        r = InvalidArgument;
    if (r == Ok)
        db = state.channels[channel];
    return r;
}

// The order of checks is availability, channel index, level range, then write mode. A bad channel
// or level is reported as such even when writes are set to fail. The value is stored only when the
// write outcome is Ok.
Result MemoryLevel::SetLevel(uint32_t channel, float db)
{
    if (!*access.available)
        return Unavailable;
    if (channel >= state.channels.size())
        return InvalidArgument;
    if (const Result r = CheckLevel(db, state.minimumDb, state.maximumDb); r != Ok)
        return r;
    const Result r = access.Write();
    if (r == Ok)
        state.channels[channel] = db;
    return r;
}

Result MemoryFlag::Get(bool& on)
{
    const Result r = access.Read();
    if (r == Ok)
        on = value;
    return r;
}

Result MemoryFlag::Set(bool on)
{
    const Result r = access.Write();
    if (r == Ok)
        value = on;
    return r;
}

// The master level is the loudest channel; with no channels it reads as the range minimum.
Result MemoryVolume::MasterLevel(float& db)
{
    const Result r = levels.access.Read();
    if (r == Ok) {
        const auto& channels = levels.state.channels;
        db = channels.empty() ? levels.state.minimumDb : *std::max_element(channels.begin(), channels.end());
    }
    return r;
}

// Every channel is set to the same level, so any balance between channels is lost.
Result MemoryVolume::SetMasterLevel(float db)
{
    if (!*levels.access.available)
        return Unavailable;
    if (const Result r = CheckLevel(db, levels.state.minimumDb, levels.state.maximumDb); r != Ok)
        return r;
    const Result r = levels.access.Write();
    if (r == Ok)
        std::fill(levels.state.channels.begin(), levels.state.channels.end(), db);
    return r;
}

Result MemoryVolume::VolumeRange(float& minimumDb, float& maximumDb, float& stepDb)
{
    const Result r = levels.access.Read();
    if (r == Ok) {
        minimumDb = levels.state.minimumDb;
        maximumDb = levels.state.maximumDb;
        stepDb = levels.state.stepDb;
    }
    return r;
}

Result MemoryVolume::Mute(bool& isMuted)
{
    const Result r = levels.access.Read();
    if (r == Ok)
        isMuted = muted;
    return r;
}

// Mute shares the access of the levels, so their read and write modes apply to it too.
Result MemoryVolume::SetMute(bool isMuted)
{
    const Result r = levels.access.Write();
    if (r == Ok)
        muted = isMuted;
    return r;
}

namespace {

class VirtualEndpointHandle : public Endpoint {
public:
    VirtualEndpointHandle(std::shared_ptr<PartGraph> graph, VirtualEndpoint endpoint)
        : graph_(std::move(graph)), endpoint_(std::move(endpoint))
    {
    }

    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
    {
        if (!graph_->Available())
            return Unavailable;
        // The same shared MemoryVolume is handed out every time, so changes persist across
        // activations and across handles opened on the same endpoint.
        volume = endpoint_.volume;
        return Ok;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
    {
        if (!graph_->Available())
            return Unavailable;
        // An endpoint given no connector option has no topology.
        if (!endpoint_.connector)
            return NotFound;
        topology = MakeEndpointTopology(graph_, *endpoint_.connector, endpoint_.friendlyName);
        return Ok;
    }

private:
    std::shared_ptr<PartGraph> graph_;
    VirtualEndpoint endpoint_;
};

// Splits on spaces, tabs and carriage returns. A double quote opens a quoted word only at the
// start of a word; the quotes are dropped, the word may be empty, and there are no escapes. For
// example, endpoint render spk "Desk Speakers" gives four words. An unterminated quote sets error
// and returns no words.
std::vector<std::string> SplitWords(const std::string& line, std::string& error)
{
    std::vector<std::string> words;
    size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < line.size()) {
        if (blank(line[i])) {
            ++i;
        } else if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "unterminated quote";
                return {};
            }
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !blank(line[end]))
                ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// count numbers joined by ':', with '.' as the decimal point.
bool ParseFloats(const std::string& text, size_t count, std::vector<float>& values)
{
    // Example: "-60:0:0.5:-20" with count 4 gives four values. Too few numbers, a separator other
    // than ':', or any text left over, such as a trailing ':', makes it fail. The classic locale
    // keeps '.' as the decimal point whatever the global locale is.
    values.clear();
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    for (size_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!(in >> value))
            return false;
        values.push_back(value);
        if (i + 1 < count && in.get() != ':')
            return false;
    }
    return in.peek() == std::char_traits<char>::eof();
}

bool ParseAccess(const std::string& text, AccessMode& mode)
{
    // Only the exact lowercase words ok, fail and invalid are accepted.
    static const std::map<std::string, AccessMode> modes = {
        {"ok", AccessMode::Ok}, {"fail", AccessMode::Fail}, {"invalid", AccessMode::Invalid}};
    const auto found = modes.find(text);
    if (found == modes.end())
        return false;
    mode = found->second;
    return true;
}

// Only "0" and "1" are accepted. The optional is set either way, so an option given as 0 still
// creates a control.
bool ParseFlag(const std::string& text, std::optional<bool>& flag)
{
    if (text != "0" && text != "1")
        return false;
    flag = text == "1";
    return true;
}

bool ParseCount(const std::string& text, size_t& count)
{
    // One or two digits only, so counts run from 0 to 99. Zero is accepted, and stoul cannot see a
    // bad number here.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    count = static_cast<size_t>(std::stoul(text));
    return true;
}

struct Option {
    std::string key;
    std::string value;
    bool hasValue = false;
};

// Splits at the first '=', so "range=a=b" has key range and value "a=b". A word with no '=' has no
// value, while "connector=" has an empty value.
Option SplitOption(const std::string& word)
{
    const size_t equals = word.find('=');
    if (equals == std::string::npos)
        return {word, {}, false};
    return {word.substr(0, equals), word.substr(equals + 1), true};
}

} // namespace

// Holds references to the system and its graph, so it must not outlive the system. cards_ counts
// card lines, and each part joins the latest card.
class FixtureReader {
public:
    explicit FixtureReader(VirtualEndpointSystem& system) : system_(system), graph_(*system.graph_) {}

    bool Read(const std::string& text, std::string& error)
    {
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            std::string fault;
            const auto words = SplitWords(line, fault);
            // Blank lines and lines whose first word starts with '#' are skipped. The first fault,
            // from splitting or from the keyword, stops reading and is reported with its 1-based
            // line number.
            if (fault.empty() && !words.empty() && words[0][0] != '#')
                ReadLine(words, fault);
            if (!fault.empty()) {
                error = "line " + std::to_string(number) + ": " + fault;
                return false;
            }
        }
        // Connectors are resolved after every line is read. Each must name a part marked
        // connector. The stored endpoint index stays valid because endpoints are only ever
        // appended.
        for (auto& [endpoint, partId] : pendingConnectors_) {
            const auto found = system_.parts_.find(partId);
            if (found == system_.parts_.end() || !graph_.parts[found->second.graphIndex].connector) {
                error = "endpoint " + system_.endpoints_[endpoint].id + ": no connector " + partId;
                return false;
            }
            system_.endpoints_[endpoint].connector = found->second.graphIndex;
        }
        return true;
    }

private:
    // True when `to` can be reached from `from` along the links made so far
    // (a part reaches itself).
    bool Reaches(size_t from, size_t to) const
    {
        // Depth-first walk with an explicit stack. A part is compared with `to` before the seen
        // check, so from == to is true at once.
        std::vector<size_t> open{from};
        std::vector<bool> seen(graph_.parts.size(), false);
        while (!open.empty()) {
            const size_t part = open.back();
            open.pop_back();
            if (part == to)
                return true;
            if (seen[part])
                continue;
            seen[part] = true;
            open.insert(open.end(), graph_.parts[part].outputs.begin(), graph_.parts[part].outputs.end());
        }
        return false;
    }

    void ReadLine(const std::vector<std::string>& words, std::string& fault)
    {
        const std::string& keyword = words[0];
        // A card takes exactly one further word, which is not stored; only the count of cards
        // matters.
        if (keyword == "card" && words.size() == 2) {
            ++cards_;
        } else if (keyword == "part" && words.size() >= 3) {
            ReadPart(words, fault);
        } else if (keyword == "link" && words.size() == 3) {
            // A link from `from` to `to` closes a loop exactly when `from` is already reachable
            // from `to`; this also rejects a part linked to itself. Repeating a link is not
            // rejected, so that pair then appears twice in the part's inputs and outputs.
            const auto from = system_.parts_.find(words[1]);
            const auto to = system_.parts_.find(words[2]);
            if (from == system_.parts_.end() || to == system_.parts_.end())
                fault = "link names an unknown part";
            else if (Reaches(to->second.graphIndex, from->second.graphIndex))
                fault = "link makes a loop"; // the topology walks would never end
            else
                graph_.Link(from->second.graphIndex, to->second.graphIndex);
        } else if (keyword == "endpoint" && words.size() >= 4) {
            ReadEndpoint(words, fault);
        } else {
            fault = "cannot read '" + keyword + "' here";
        }
    }

    void ReadPart(const std::vector<std::string>& words, std::string& fault)
    {
        // words[1] is the fixture id and must be unique across all cards; words[2] is the part's
        // name in the graph, which two parts may share.
        if (cards_ == 0) {
            fault = "part before any card";
            return;
        }
        if (system_.parts_.count(words[1])) {
            fault = "part " + words[1] + " twice";
            return;
        }
        static const std::map<std::string, LevelKind> kinds = {{"volume", LevelKind::Volume},
                                                               {"bass", LevelKind::Bass},
                                                               {"midrange", LevelKind::Midrange},
                                                               {"treble", LevelKind::Treble}};
        GraphPart part;
        part.name = words[2];
        part.adapter = cards_ - 1;
        // Defaults are two channels and no controls. A level option takes min:max:step:initial:
        // with channels=2, "volume=-60:0:0.5:-20" gives a range of -60 to 0 dB in 0.5 dB steps,
        // with both channels at -20. Channels are applied after the loop, so the channels option
        // may come after the level option.
        size_t channels = 2;
        std::map<LevelKind, std::vector<float>> levels;
        std::optional<bool> mute, autoGain, loudness;
        // One access for the part, so its reads and writes settings apply to every control of the
        // part.
        VirtualAccess access{graph_.availability};
        for (size_t i = 3; i < words.size() && fault.empty(); ++i) {
            const Option o = SplitOption(words[i]);
            std::vector<float> values;
            if (o.key == "connector" && !o.hasValue)
                part.connector = true;
            else if (o.key == "noname" && !o.hasValue)
                part.hasName = false;
            else if (kinds.count(o.key) && ParseFloats(o.value, 4, values))
                levels[kinds.at(o.key)] = values;
            else if (!((o.key == "channels" && ParseCount(o.value, channels)) ||
                       (o.key == "mute" && ParseFlag(o.value, mute)) ||
                       (o.key == "agc" && ParseFlag(o.value, autoGain)) ||
                       (o.key == "loudness" && ParseFlag(o.value, loudness)) ||
                       (o.key == "reads" && ParseAccess(o.value, access.reads)) ||
                       (o.key == "writes" && ParseAccess(o.value, access.writes))))
                fault = "bad part option '" + words[i] + "'";
        }
        // A level option that fails to parse falls through to the last branch and becomes a fault;
        // a level kind given twice keeps its last value.
        VirtualPart view;
        for (auto& [kind, v] : levels) {
            view.levels[kind] = std::make_shared<MemoryLevel>(
                VirtualLevel{v[0], v[1], v[2], std::vector<float>(channels, v[3])}, access);
            part.levels[kind] = view.levels[kind];
        }
        // A flag control exists only when its option is given; without it the part has no such
        // control.
        auto flag = [&access](const std::optional<bool>& on) {
            return on ? std::make_shared<MemoryFlag>(*on, access) : nullptr;
        };
        view.mute = flag(mute);
        view.autoGain = flag(autoGain);
        view.loudness = flag(loudness);
        part.mute = view.mute;
        if (view.autoGain)
            part.switches[SwitchKind::AutoGain] = view.autoGain;
        if (view.loudness)
            part.switches[SwitchKind::Loudness] = view.loudness;
        // The graph index is kept in the view so that links and connectors can map fixture ids to
        // graph parts. The graph part and the view share the same control objects.
        view.graphIndex = graph_.Add(std::move(part));
        system_.parts_[words[1]] = std::move(view);
    }

    void ReadEndpoint(const std::vector<std::string>& words, std::string& fault)
    {
        VirtualEndpoint endpoint;
        // Endpoint lines are: endpoint, a flow, an id, then a friendly name. Duplicate ids are not
        // rejected; lookups by id find the first one.
        if (words[1] == "render")
            endpoint.flow = Flow::Render;
        else if (words[1] == "capture")
            endpoint.flow = Flow::Capture;
        else {
            fault = "flow must be render or capture";
            return;
        }
        endpoint.id = words[2];
        endpoint.friendlyName = words[3];
        // Defaults are a range of -65.25 to 0 dB in 0.03125 dB steps, two channels at 0 dB,
        // unmuted, active and not default. A range option replaces all three range numbers.
        VirtualLevel volume{-65.25f, 0.0f, 0.03125f, {}};
        VirtualAccess access{graph_.availability};
        size_t channels = 2;
        float level = 0.0f;
        bool muted = false;
        for (size_t i = 4; i < words.size() && fault.empty(); ++i) {
            const Option o = SplitOption(words[i]);
            std::vector<float> values;
            if (o.key == "default" && !o.hasValue)
                endpoint.isDefault = true;
            else if (o.key == "inactive" && !o.hasValue)
                endpoint.active = false;
            else if (o.key == "muted" && !o.hasValue)
                muted = true;
            else if (o.key == "range" && ParseFloats(o.value, 3, values))
                volume = VirtualLevel{values[0], values[1], values[2], {}};
            else if (o.key == "level" && ParseFloats(o.value, 1, values))
                level = values[0];
            else if (o.key == "connector" && o.hasValue)
                pendingConnectors_.emplace_back(system_.endpoints_.size(), o.value);
            else if (!((o.key == "channels" && ParseCount(o.value, channels)) ||
                       (o.key == "reads" && ParseAccess(o.value, access.reads)) ||
                       (o.key == "writes" && ParseAccess(o.value, access.writes))))
                fault = "bad endpoint option '" + words[i] + "'";
        }
        // Channels and level are applied after all options, so the order of options does not
        // matter.
        volume.channels.assign(channels, level);
        endpoint.volume = std::make_shared<MemoryVolume>(volume, muted, access);
        system_.endpoints_.push_back(std::move(endpoint));
    }

    VirtualEndpointSystem& system_;
    PartGraph& graph_;
    size_t cards_ = 0;
    std::vector<std::pair<size_t, std::string>> pendingConnectors_;
};

std::unique_ptr<VirtualEndpointSystem> VirtualEndpointSystem::FromText(const std::string& text, std::string& error)
{
    auto system = std::make_unique<VirtualEndpointSystem>();
    FixtureReader reader(*system);
    // When parsing fails, the partly built system is dropped.
    if (!reader.Read(text, error))
        return nullptr;
    return system;
}

std::unique_ptr<VirtualEndpointSystem> VirtualEndpointSystem::FromFile(const std::string& path, std::string& error)
{
    // The whole file is read into a string before parsing. Open failures name the path, and parse
    // errors carry line numbers.
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return FromText(text.str(), error);
}

// Only active endpoints of the flow are listed, in fixture order.
Result VirtualEndpointSystem::ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints)
{
    if (!graph_->Available())
        return Unavailable;
    endpoints.clear();
    for (const auto& e : endpoints_)
        if (e.flow == flow && e.active)
            endpoints.push_back({e.id, e.friendlyName});
    return Ok;
}

Result VirtualEndpointSystem::DefaultEndpoint(Flow flow, EndpointInfo& endpoint)
{
    if (!graph_->Available())
        return Unavailable;
    // The first active endpoint of the flow marked default wins. An inactive default is skipped,
    // and a later active one may be chosen instead.
    for (const auto& e : endpoints_)
        if (e.flow == flow && e.active && e.isDefault) {
            endpoint = {e.id, e.friendlyName};
            return Ok;
        }
    return NotFound;
}

// Opens by id whatever the flow or activity, so inactive endpoints can still be opened.
Result VirtualEndpointSystem::OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint)
{
    if (!graph_->Available())
        return Unavailable;
    for (const auto& e : endpoints_)
        if (e.id == id) {
            endpoint = std::make_shared<VirtualEndpointHandle>(graph_, e);
            return Ok;
        }
    return NotFound;
}

// Does not check availability. The pointer into the std::map stays valid while other parts are
// added.
VirtualPart* VirtualEndpointSystem::FindPart(const std::string& id)
{
    const auto found = parts_.find(id);
    return found == parts_.end() ? nullptr : &found->second;
}

// Does not check availability. The pointer is into a vector, so it holds only while no endpoint is
// added.
VirtualEndpoint* VirtualEndpointSystem::FindEndpoint(const std::string& id)
{
    for (auto& e : endpoints_)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace tonquill::endpoints
