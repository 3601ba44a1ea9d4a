#include "virtual_endpoints.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tonquill::endpoints {

namespace {

using Model = std::shared_ptr<VirtualEndpointSystem::Shared>;

Result ReadAccess(const Model& model, AccessMode reads)
{
    if (!model->available)
        return Unavailable;
    return reads == AccessMode::Ok ? Ok : Failed;
}

Result WriteAccess(const Model& model, AccessMode writes)
{
    if (!model->available)
        return Unavailable;
    switch (writes) {
    case AccessMode::Ok: return Ok;
    case AccessMode::Invalid: return InvalidFunction;
    case AccessMode::Fail: break;
    }
    return Failed;
}

// Reads and writes of one per-channel level, shared by the part levels and
// the endpoint volume.
struct LevelAccess {
    Model model;
    VirtualLevel* level;
    AccessMode reads;
    AccessMode writes;

    Result Count(uint32_t& count) const
    {
        const Result r = ReadAccess(model, reads);
        if (r == Ok)
            count = static_cast<uint32_t>(level->channels.size());
        return r;
    }
    Result Range(float& minimum, float& maximum, float& step) const
    {
        const Result r = ReadAccess(model, reads);
        if (r == Ok) {
            minimum = level->minimumDb;
            maximum = level->maximumDb;
            step = level->stepDb;
        }
        return r;
    }
    Result Get(uint32_t channel, float& db) const
    {
        Result r = ReadAccess(model, reads);
        if (r == Ok && channel >= level->channels.size())
            r = InvalidArgument;
        if (r == Ok)
            db = level->channels[channel];
        return r;
    }
    Result Set(uint32_t channel, float db) const
    {
        if (!model->available)
            return Unavailable;
        if (channel >= level->channels.size())
            return InvalidArgument;
        if (const Result r = CheckLevel(db, level->minimumDb, level->maximumDb); r != Ok)
            return r;
        const Result r = WriteAccess(model, writes);
        if (r == Ok)
            level->channels[channel] = db;
        return r;
    }
};

class VirtualLevelControl : public LevelControl {
public:
    explicit VirtualLevelControl(LevelAccess access) : access_(std::move(access)) {}
    Result ChannelCount(uint32_t& count) override { return access_.Count(count); }
    Result LevelRange(uint32_t channel, float& minimum, float& maximum, float& step) override
    {
        if (channel >= access_.level->channels.size())
            return InvalidArgument;
        return access_.Range(minimum, maximum, step);
    }
    Result Level(uint32_t channel, float& db) override { return access_.Get(channel, db); }
    Result SetLevel(uint32_t channel, float db) override { return access_.Set(channel, db); }

private:
    LevelAccess access_;
};

// A flag of a part: its mute, automatic gain or loudness.
class VirtualFlag : public MuteControl, public SwitchControl {
public:
    VirtualFlag(Model model, VirtualPart* part, std::optional<bool>* flag)
        : model_(std::move(model)), part_(part), flag_(flag) {}
    Result Mute(bool& muted) override { return Get(muted); }
    Result SetMute(bool muted) override { return Set(muted); }
    Result Enabled(bool& enabled) override { return Get(enabled); }
    Result SetEnabled(bool enabled) override { return Set(enabled); }

private:
    Result Get(bool& value)
    {
        const Result r = ReadAccess(model_, part_->reads);
        if (r == Ok)
            value = **flag_;
        return r;
    }
    Result Set(bool value)
    {
        const Result r = WriteAccess(model_, part_->writes);
        if (r == Ok)
            *flag_ = value;
        return r;
    }

    Model model_;
    VirtualPart* part_;
    std::optional<bool>* flag_;
};

class AdapterTopology : public DeviceTopology {
public:
    AdapterTopology(Model model, size_t card) : model_(std::move(model)), card_(card) {}
    Result ConnectorCount(uint32_t& count) override;
    Result Connector(uint32_t index, std::shared_ptr<Part>& connector) override;

private:
    std::vector<size_t> Connectors() const
    {
        std::vector<size_t> found;
        for (size_t i = 0; i < model_->parts.size(); ++i)
            if (model_->parts[i].card == card_ && model_->parts[i].connector)
                found.push_back(i);
        return found;
    }

    Model model_;
    size_t card_;
};

class VirtualPartHandle : public Part {
public:
    VirtualPartHandle(Model model, size_t index) : model_(std::move(model)), index_(index) {}

    Result Name(std::string& name) override
    {
        if (!model_->available)
            return Unavailable;
        if (!Self().hasName)
            return Failed;
        name = Self().name;
        return Ok;
    }
    Result Inputs(PartList& parts) override { return List(Self().inputs, parts); }
    Result Outputs(PartList& parts) override { return List(Self().outputs, parts); }

    Result ActivateLevel(LevelKind kind, std::shared_ptr<LevelControl>& control) override
    {
        if (!model_->available)
            return Unavailable;
        auto found = Self().levels.find(kind);
        if (found == Self().levels.end())
            return NoInterface;
        control = std::make_shared<VirtualLevelControl>(
            LevelAccess{model_, &found->second, Self().reads, Self().writes});
        return Ok;
    }
    Result ActivateMute(std::shared_ptr<MuteControl>& control) override
    {
        std::shared_ptr<VirtualFlag> flag;
        const Result r = Flag(&VirtualPart::mute, flag);
        if (r == Ok)
            control = flag;
        return r;
    }
    Result ActivateSwitch(SwitchKind kind, std::shared_ptr<SwitchControl>& control) override
    {
        std::shared_ptr<VirtualFlag> flag;
        const Result r = Flag(kind == SwitchKind::AutoGain ? &VirtualPart::autoGain : &VirtualPart::loudness, flag);
        if (r == Ok)
            control = flag;
        return r;
    }
    Result ConnectedTo(std::shared_ptr<Part>&) override
    {
        // Card connectors lead to endpoints only; the search never walks back.
        return NotFound;
    }
    Result Topology(std::shared_ptr<DeviceTopology>& topology) override
    {
        if (!model_->available)
            return Unavailable;
        topology = std::make_shared<AdapterTopology>(model_, Self().card);
        return Ok;
    }

private:
    VirtualPart& Self() const { return model_->parts[index_]; }

    Result List(const std::vector<size_t>& indices, PartList& parts) const
    {
        if (!model_->available)
            return Unavailable;
        if (indices.empty())
            return NotFound;
        parts.clear();
        for (size_t i : indices)
            parts.push_back(std::make_shared<VirtualPartHandle>(model_, i));
        return Ok;
    }
    Result Flag(std::optional<bool> VirtualPart::*member, std::shared_ptr<VirtualFlag>& flag) const
    {
        if (!model_->available)
            return Unavailable;
        if (!(Self().*member).has_value())
            return NoInterface;
        flag = std::make_shared<VirtualFlag>(model_, &Self(), &(Self().*member));
        return Ok;
    }

    Model model_;
    size_t index_;
};

Result AdapterTopology::ConnectorCount(uint32_t& count)
{
    if (!model_->available)
        return Unavailable;
    count = static_cast<uint32_t>(Connectors().size());
    return Ok;
}

Result AdapterTopology::Connector(uint32_t index, std::shared_ptr<Part>& connector)
{
    if (!model_->available)
        return Unavailable;
    const auto connectors = Connectors();
    if (index >= connectors.size())
        return InvalidArgument;
    connector = std::make_shared<VirtualPartHandle>(model_, connectors[index]);
    return Ok;
}

class EndpointTopology;

// The endpoint's own connector, joined to a card connector.
class EndpointConnector : public Part {
public:
    EndpointConnector(Model model, size_t endpoint) : model_(std::move(model)), endpoint_(endpoint) {}
    Result Name(std::string& name) override
    {
        name = model_->endpoints[endpoint_].friendlyName;
        return model_->available ? Ok : Unavailable;
    }
    Result Inputs(PartList&) override { return NotFound; }
    Result Outputs(PartList&) override { return NotFound; }
    Result ActivateLevel(LevelKind, std::shared_ptr<LevelControl>&) override { return NoInterface; }
    Result ActivateMute(std::shared_ptr<MuteControl>&) override { return NoInterface; }
    Result ActivateSwitch(SwitchKind, std::shared_ptr<SwitchControl>&) override { return NoInterface; }
    Result ConnectedTo(std::shared_ptr<Part>& connector) override
    {
        if (!model_->available)
            return Unavailable;
        connector = std::make_shared<VirtualPartHandle>(model_, *model_->endpoints[endpoint_].connector);
        return Ok;
    }
    Result Topology(std::shared_ptr<DeviceTopology>& topology) override;

private:
    Model model_;
    size_t endpoint_;
};

class EndpointTopology : public DeviceTopology {
public:
    EndpointTopology(Model model, size_t endpoint) : model_(std::move(model)), endpoint_(endpoint) {}
    Result ConnectorCount(uint32_t& count) override
    {
        count = 1;
        return model_->available ? Ok : Unavailable;
    }
    Result Connector(uint32_t index, std::shared_ptr<Part>& connector) override
    {
        if (!model_->available)
            return Unavailable;
        if (index != 0)
            return InvalidArgument;
        connector = std::make_shared<EndpointConnector>(model_, endpoint_);
        return Ok;
    }

private:
    Model model_;
    size_t endpoint_;
};

Result EndpointConnector::Topology(std::shared_ptr<DeviceTopology>& topology)
{
    if (!model_->available)
        return Unavailable;
    topology = std::make_shared<EndpointTopology>(model_, endpoint_);
    return Ok;
}

class VirtualVolume : public EndpointVolume {
public:
    VirtualVolume(Model model, size_t endpoint)
        : model_(model), endpoint_(endpoint),
          access_{model, &model->endpoints[endpoint].volume, Self().reads, Self().writes} {}

    Result ChannelCount(uint32_t& count) override { return access_.Count(count); }
    Result ChannelLevel(uint32_t channel, float& db) override { return access_.Get(channel, db); }
    Result SetChannelLevel(uint32_t channel, float db) override { return access_.Set(channel, db); }
    Result MasterLevel(float& db) override
    {
        const Result r = ReadAccess(model_, Self().reads);
        if (r == Ok) {
            const auto& channels = Self().volume.channels;
            db = channels.empty() ? Self().volume.minimumDb : *std::max_element(channels.begin(), channels.end());
        }
        return r;
    }
    Result SetMasterLevel(float db) override
    {
        for (uint32_t c = 0; c < Self().volume.channels.size(); ++c)
            if (const Result r = access_.Set(c, db); r != Ok)
                return r;
        return model_->available ? Ok : Unavailable;
    }
    Result VolumeRange(float& minimum, float& maximum, float& step) override
    {
        return access_.Range(minimum, maximum, step);
    }
    Result Mute(bool& muted) override
    {
        const Result r = ReadAccess(model_, Self().reads);
        if (r == Ok)
            muted = Self().muted;
        return r;
    }
    Result SetMute(bool muted) override
    {
        const Result r = WriteAccess(model_, Self().writes);
        if (r == Ok)
            Self().muted = muted;
        return r;
    }

private:
    VirtualEndpoint& Self() const { return model_->endpoints[endpoint_]; }

    Model model_;
    size_t endpoint_;
    LevelAccess access_;
};

class VirtualEndpointHandle : public Endpoint {
public:
    VirtualEndpointHandle(Model model, size_t index) : model_(std::move(model)), index_(index) {}
    Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
    {
        if (!model_->available)
            return Unavailable;
        volume = std::make_shared<VirtualVolume>(model_, index_);
        return Ok;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
    {
        if (!model_->available)
            return Unavailable;
        if (!model_->endpoints[index_].connector)
            return NotFound;
        topology = std::make_shared<EndpointTopology>(model_, index_);
        return Ok;
    }

private:
    Model model_;
    size_t index_;
};

// ---- Fixture reading -------------------------------------------------------

std::vector<std::string> SplitWords(const std::string& line, std::string& error)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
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
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

bool ParseFloats(const std::string& text, size_t count, std::vector<float>& values)
{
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
    if (text == "ok")
        mode = AccessMode::Ok;
    else if (text == "fail")
        mode = AccessMode::Fail;
    else if (text == "invalid")
        mode = AccessMode::Invalid;
    else
        return false;
    return true;
}

bool ParseFlag(const std::string& text, std::optional<bool>& flag)
{
    if (text != "0" && text != "1")
        return false;
    flag = text == "1";
    return true;
}

struct Option {
    std::string key;
    std::string value;
    bool hasValue = false;
};

Option SplitOption(const std::string& word)
{
    const size_t equals = word.find('=');
    if (equals == std::string::npos)
        return {word, {}, false};
    return {word.substr(0, equals), word.substr(equals + 1), true};
}

class FixtureReader {
public:
    explicit FixtureReader(VirtualEndpointSystem::Shared& model) : model_(model) {}

    bool Read(const std::string& text, std::string& error)
    {
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            std::string fault;
            auto words = SplitWords(line, fault);
            if (fault.empty() && !words.empty() && words[0][0] != '#')
                ReadLine(words, fault);
            if (!fault.empty()) {
                error = "line " + std::to_string(number) + ": " + fault;
                return false;
            }
        }
        for (auto& [endpoint, partId] : pendingConnectors_) {
            const auto part = PartIndex(partId);
            if (!part || !model_.parts[*part].connector) {
                error = "endpoint " + model_.endpoints[endpoint].id + ": no connector " + partId;
                return false;
            }
            model_.endpoints[endpoint].connector = part;
        }
        return true;
    }

private:
    void ReadLine(const std::vector<std::string>& words, std::string& fault)
    {
        const std::string& keyword = words[0];
        if (keyword == "card" && words.size() == 2) {
            model_.cards.push_back(words[1]);
        } else if (keyword == "part" && words.size() >= 3) {
            ReadPart(words, fault);
        } else if (keyword == "link" && words.size() == 3) {
            const auto from = PartIndex(words[1]);
            const auto to = PartIndex(words[2]);
            if (!from || !to) {
                fault = "link names an unknown part";
                return;
            }
            model_.parts[*from].outputs.push_back(*to);
            model_.parts[*to].inputs.push_back(*from);
        } else if (keyword == "endpoint" && words.size() >= 4) {
            ReadEndpoint(words, fault);
        } else {
            fault = "cannot read '" + keyword + "' here";
        }
    }

    void ReadPart(const std::vector<std::string>& words, std::string& fault)
    {
        if (model_.cards.empty()) {
            fault = "part before any card";
            return;
        }
        if (PartIndex(words[1])) {
            fault = "part " + words[1] + " twice";
            return;
        }
        VirtualPart part;
        part.id = words[1];
        part.name = words[2];
        part.card = model_.cards.size() - 1;
        size_t channels = 2;
        std::map<LevelKind, std::vector<float>> levels;
        for (size_t i = 3; i < words.size() && fault.empty(); ++i) {
            const Option o = SplitOption(words[i]);
            std::vector<float> values;
            const std::map<std::string, LevelKind> kinds = {{"volume", LevelKind::Volume},
                {"bass", LevelKind::Bass}, {"midrange", LevelKind::Midrange}, {"treble", LevelKind::Treble}};
            if (o.key == "connector" && !o.hasValue)
                part.connector = true;
            else if (o.key == "noname" && !o.hasValue)
                part.hasName = false;
            else if (o.key == "channels" && o.hasValue)
                channels = static_cast<size_t>(std::stoul(o.value));
            else if (kinds.count(o.key) && ParseFloats(o.value, 4, values))
                levels[kinds.at(o.key)] = values;
            else if (!((o.key == "mute" && ParseFlag(o.value, part.mute))
                         || (o.key == "agc" && ParseFlag(o.value, part.autoGain))
                         || (o.key == "loudness" && ParseFlag(o.value, part.loudness))
                         || (o.key == "reads" && ParseAccess(o.value, part.reads))
                         || (o.key == "writes" && ParseAccess(o.value, part.writes))))
                fault = "bad part option '" + words[i] + "'";
        }
        for (auto& [kind, v] : levels)
            part.levels[kind] = VirtualLevel{v[0], v[1], v[2], std::vector<float>(channels, v[3])};
        model_.parts.push_back(std::move(part));
    }

    void ReadEndpoint(const std::vector<std::string>& words, std::string& fault)
    {
        VirtualEndpoint endpoint;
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
        endpoint.volume = VirtualLevel{-65.25f, 0.0f, 0.03125f, {}};
        size_t channels = 2;
        float level = 0.0f;
        for (size_t i = 4; i < words.size() && fault.empty(); ++i) {
            const Option o = SplitOption(words[i]);
            std::vector<float> values;
            if (o.key == "default" && !o.hasValue)
                endpoint.isDefault = true;
            else if (o.key == "inactive" && !o.hasValue)
                endpoint.active = false;
            else if (o.key == "muted" && !o.hasValue)
                endpoint.muted = true;
            else if (o.key == "channels" && o.hasValue)
                channels = static_cast<size_t>(std::stoul(o.value));
            else if (o.key == "range" && ParseFloats(o.value, 3, values))
                endpoint.volume = VirtualLevel{values[0], values[1], values[2], {}};
            else if (o.key == "level" && ParseFloats(o.value, 1, values))
                level = values[0];
            else if (o.key == "connector" && o.hasValue)
                pendingConnectors_.emplace_back(model_.endpoints.size(), o.value);
            else if (!((o.key == "reads" && ParseAccess(o.value, endpoint.reads))
                         || (o.key == "writes" && ParseAccess(o.value, endpoint.writes))))
                fault = "bad endpoint option '" + words[i] + "'";
        }
        endpoint.volume.channels.assign(channels, level);
        model_.endpoints.push_back(std::move(endpoint));
    }

    std::optional<size_t> PartIndex(const std::string& id) const
    {
        for (size_t i = 0; i < model_.parts.size(); ++i)
            if (model_.parts[i].id == id)
                return i;
        return std::nullopt;
    }

    VirtualEndpointSystem::Shared& model_;
    std::vector<std::pair<size_t, std::string>> pendingConnectors_;
};

} // namespace

std::unique_ptr<VirtualEndpointSystem> VirtualEndpointSystem::FromText(const std::string& text, std::string& error)
{
    auto model = std::make_shared<Shared>();
    FixtureReader reader(*model);
    try {
        if (!reader.Read(text, error))
            return nullptr;
    } catch (const std::exception&) {
        error = "bad number in fixture";
        return nullptr;
    }
    return std::unique_ptr<VirtualEndpointSystem>(new VirtualEndpointSystem(std::move(model)));
}

std::unique_ptr<VirtualEndpointSystem> VirtualEndpointSystem::FromFile(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return FromText(text.str(), error);
}

Result VirtualEndpointSystem::ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints)
{
    if (!model_->available)
        return Unavailable;
    endpoints.clear();
    for (const auto& e : model_->endpoints)
        if (e.flow == flow && e.active)
            endpoints.push_back({e.id, e.friendlyName});
    return Ok;
}

Result VirtualEndpointSystem::DefaultEndpoint(Flow flow, EndpointInfo& endpoint)
{
    if (!model_->available)
        return Unavailable;
    for (const auto& e : model_->endpoints)
        if (e.flow == flow && e.active && e.isDefault) {
            endpoint = {e.id, e.friendlyName};
            return Ok;
        }
    return NotFound;
}

Result VirtualEndpointSystem::OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint)
{
    if (!model_->available)
        return Unavailable;
    for (size_t i = 0; i < model_->endpoints.size(); ++i)
        if (model_->endpoints[i].id == id) {
            endpoint = std::make_shared<VirtualEndpointHandle>(model_, i);
            return Ok;
        }
    return NotFound;
}

VirtualPart* VirtualEndpointSystem::FindPart(const std::string& id)
{
    for (auto& p : model_->parts)
        if (p.id == id)
            return &p;
    return nullptr;
}

VirtualEndpoint* VirtualEndpointSystem::FindEndpoint(const std::string& id)
{
    for (auto& e : model_->endpoints)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace tonquill::endpoints
