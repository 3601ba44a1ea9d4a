/*
 * Builds a card's part graph for one flow from a snapshot of its ALSA mixer elements, and gives
 * the level, mute and switch controls that act on those elements. The layout is fixed when the
 * graph is built. Each control holds an ElementRef and reads its element afresh through the shared
 * AlsaMixer at every call, so the values it returns follow changes made elsewhere. Every AlsaError
 * from a control's read or write becomes Failed inside ElementRef, while MakeAlsaCardTopology
 * turns an error during opening or listing into NotFound.
 */
#include "alsa_topology.h"

#include <algorithm>
#include <cmath>

namespace tonquill::endpoints {

namespace {

using Mixer = std::shared_ptr<AlsaMixer>;

// Lowers ASCII letters only; every other byte, UTF-8 ones included, passes unchanged.
std::string Lower(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Case-insensitive substring test; word must already be lower case, since only name is lowered.
bool Holds(const std::string& name, const char* word)
{
    return Lower(name).find(word) != std::string::npos;
}

// One side of one element, read fresh at each call.
struct ElementRef {
    Mixer mixer;
    std::string name;
    unsigned index = 0;
    AlsaSide side = AlsaSide::Playback;

    // Each call asks the mixer for the element again, which takes in ALSA's queued events, so
    // nothing is cached here. A null mixer or any AlsaError, such as an element that has gone,
    // gives Failed.
    Result Read(AlsaElementSide& values) const
    {
        if (!mixer)
            return Failed;
        try {
            values = mixer->Element(name, index).Side(side);
            return Ok;
        } catch (const AlsaError&) {
            return Failed;
        }
    }
    // The first channel's values, for the flags.
    Result ReadFirst(AlsaElementSide& values, AlsaChannelValue& first) const
    {
        // A side with no channels has nothing to report, so it fails rather than leave first
        // unset.
        Result r = Read(values);
        if (r == Ok && values.channels.empty())
            r = Failed;
        if (r == Ok)
            first = values.channels[0];
        return r;
    }
    // Runs one or more mixer writes. An AlsaError from any of them, including lookups made inside
    // write, becomes Failed; writes done before the throw stay done.
    template <typename Write>
    Result Change(Write write) const
    {
        if (!mixer)
            return Failed;
        try {
            write(*mixer);
            return Ok;
        } catch (const AlsaError&) {
            return Failed;
        }
    }
};

// An element's volume in dB, per channel.
class AlsaLevel : public LevelControl {
public:
    explicit AlsaLevel(ElementRef element) : element_(std::move(element)) {}

    Result ChannelCount(uint32_t& count) override
    {
        AlsaElementSide side;
        const Result r = element_.Read(side);
        if (r == Ok)
            count = static_cast<uint32_t>(side.channels.size());
        return r;
    }
    Result LevelRange(uint32_t channel, float& minimumDb, float& maximumDb, float& stepDb) override
    {
        AlsaElementSide side;
        Result r = element_.Read(side);
        // A missing channel is the caller's error (InvalidArgument), checked before the dB range:
        // with 2 channels, channel 2 gives InvalidArgument even on a side without dB, which gives
        // Failed.
        if (r == Ok && (!side.hasDbRange || channel >= side.channels.size()))
            r = channel >= side.channels.size() ? InvalidArgument : Failed;
        if (r == Ok) {
            minimumDb = static_cast<float>(side.minCentiDb) / 100.0f;
            maximumDb = static_cast<float>(side.maxCentiDb) / 100.0f;
            // Average dB per raw step: -6300..0 centidB over raw 0..63 gives 1 dB; a range of a
            // single step gives 0.
            const long steps = side.volumeMax - side.volumeMin;
            stepDb = steps > 0 ? (maximumDb - minimumDb) / static_cast<float>(steps) : 0.0f;
        }
        return r;
    }
    Result Level(uint32_t channel, float& db) override
    {
        AlsaElementSide side;
        Result r = element_.Read(side);
        // Failed when ALSA gave no dB value for this channel.
        if (r == Ok && (channel >= side.channels.size() || !side.channels[channel].hasDb))
            r = channel >= side.channels.size() ? InvalidArgument : Failed;
        if (r == Ok)
            db = static_cast<float>(side.channels[channel].centiDb) / 100.0f;
        return r;
    }
    Result SetLevel(uint32_t channel, float db) override
    {
        AlsaElementSide side;
        if (const Result r = element_.Read(side); r != Ok)
            return r;
        if (channel >= side.channels.size() || !side.hasDbRange)
            return InvalidArgument;
        // The bounds come from the side's dB range, so a level outside it is refused before
        // anything is written.
        if (const Result r = CheckLevel(db, side.minCentiDb / 100.0f, side.maxCentiDb / 100.0f); r != Ok)
            return r;
        // A joined volume is written on every channel at once (-1); otherwise only the asked
        // channel's ALSA id is written.
        const int id = side.joinedVolume ? -1 : side.channels[channel].id;
        const auto& e = element_;
        // StepFor runs inside the write so that the AlsaErrors of its dB lookups also become
        // Failed.
        return e.Change([&](AlsaMixer& m) { m.SetVolume(e.name, e.index, e.side, id, StepFor(m, side, db)); });
    }

private:
    // The step a level comes to. A level that is a step's own (read back
    // from the control, a tone step) is that step. Any other level comes to
    // the lowest step at or above it, allowing for the slack of a reader of
    // shares: a level set from a percent reads back as at least that percent,
    // and a percent read from a step gives that step again, so that levels
    // stored and set again at every run stay where they are.
    long StepFor(AlsaMixer& m, const AlsaElementSide& side, float db) const
    {
        const auto& e = element_;
        // First try: the lowest step at or above the level minus kSame. If that step's own level
        // lies within kSame above the asked one, the level was that step's and is kept. Example:
        // -6.00 dB gives -600, ceil(-600.01) = -600, a step at -600 is found, difference 0.
        const double centiDb = 100.0 * static_cast<double>(db);
        constexpr double kSame = 0.01; // single precision's error on a step's own level
        const long above = m.VolumeForDb(e.name, e.index, e.side, static_cast<long>(std::ceil(centiDb - kSame)), 1);
        if (static_cast<double>(m.DbForVolume(e.name, e.index, e.side, above)) - centiDb <= kSame)
            return above;
        const double maximumDb = static_cast<double>(side.maxCentiDb) / 100.0;
        // Otherwise lower the target by LevelShareSlack of the maximum's amplitude and take the
        // lowest step at or above it. Example: maximum 0 dB, asked -40 dB: share 0.01 - 0.0005 =
        // 0.0095, 20·log10 gives -40.45 dB, ceil to -4044 centidB, so a step between -40.44 and
        // -40 dB is picked when there is one.
        const double share = std::pow(10.0, (db - maximumDb) / 20.0) - LevelShareSlack;
        long lowest = side.minCentiDb;
        // About 66 dB below the maximum the share reaches zero and its logarithm is undefined, so
        // the range minimum is used; the max keeps the target within range.
        if (share > 0.0)
            lowest = std::max(lowest, static_cast<long>(std::ceil(100.0 * (maximumDb + 20.0 * std::log10(share)))));
        return m.VolumeForDb(e.name, e.index, e.side, lowest, 1);
    }

    ElementRef element_;
};

// An element's switch as a mute (switch on = sound passes).
class AlsaMute : public MuteControl {
public:
    explicit AlsaMute(ElementRef element) : element_(std::move(element)) {}
    Result Mute(bool& muted) override
    {
        AlsaElementSide side;
        AlsaChannelValue first;
        const Result r = element_.ReadFirst(side, first);
        // Only the first channel is read, so per-channel switches that disagree report that
        // channel's state.
        if (r == Ok)
            muted = !first.on;
        return r;
    }
    Result SetMute(bool muted) override
    {
        // Writes every channel (-1), so afterwards all channels agree.
        return element_.Change(
            [&](AlsaMixer& m) { m.SetSwitch(element_.name, element_.index, element_.side, -1, !muted); });
    }

private:
    ElementRef element_;
};

// A boost element as an on/off switch: its switch when it has one, else its
// volume above the lowest step. Setting the state it already has changes
// nothing, so a stepped boost written back as read keeps its step; turned on
// again it returns to the step it was last seen at, and when it was never
// seen on it takes the step nearest +20 dB.
class AlsaBoost : public SwitchControl {
public:
    explicit AlsaBoost(ElementRef element) : element_(std::move(element)) {}
    Result Enabled(bool& enabled) override
    {
        AlsaElementSide side;
        AlsaChannelValue first;
        const Result r = element_.ReadFirst(side, first);
        // A stepped boost is judged by Seen, which also stores the current steps while it is on;
        // reading the state is what lets a later SetEnabled(true) restore them.
        if (r == Ok)
            enabled = side.hasVolume ? steps_.Seen(side) : first.on;
        return r;
    }
    Result SetEnabled(bool enabled) override
    {
        AlsaElementSide side;
        AlsaChannelValue first;
        if (const Result r = element_.ReadFirst(side, first); r != Ok)
            return r;
        const auto& e = element_;
        // Switch-only boost: written only when the state differs, and then on every channel.
        if (!side.hasVolume) {
            if (first.on == enabled)
                return Ok;
            return e.Change([&](AlsaMixer& m) { m.SetSwitch(e.name, e.index, e.side, -1, enabled); });
        }
        // Seen both compares and refreshes LastOn, so a boost already on keeps its current steps
        // and nothing is written.
        if (steps_.Seen(side) == enabled)
            return Ok;
        if (!enabled)
            return e.Change([&](AlsaMixer& m) { m.SetVolume(e.name, e.index, e.side, -1, side.volumeMin); });
        if (!steps_.LastOn().empty())
            return e.Change([&](AlsaMixer& m) {
                for (const AlsaChannelValue& channel : steps_.LastOn())
                    m.SetVolume(e.name, e.index, e.side, side.joinedVolume ? -1 : channel.id, channel.volume);
            });
        // Never seen on: +20 dB when the dB range reaches it (ALSA takes the step at or below 2000
        // centidB), otherwise the top raw step.
        if (side.hasDbRange && side.maxCentiDb >= 2000)
            return e.Change([&](AlsaMixer& m) { m.SetVolumeDb(e.name, e.index, e.side, -1, 2000); });
        return e.Change([&](AlsaMixer& m) { m.SetVolume(e.name, e.index, e.side, -1, side.volumeMax); });
    }

private:
    ElementRef element_;
    AlsaBoostSteps steps_;
};

// A part with no controls; connector marks the parts that AdapterTopology lists as connectors.
GraphPart NamedPart(std::string name, bool connector = false)
{
    GraphPart part;
    part.name = std::move(name);
    part.connector = connector;
    return part;
}

// An element whose name holds "boost" is never a branch or an input; it is used only as a capture
// boost.
bool IsBoost(const AlsaMixerElement& e)
{
    return Holds(e.name, "boost");
}

// start receives the "Speaker" connector's index, which the endpoint joins. Each Link names the
// feeding part first.
void BuildRender(const std::vector<AlsaMixerElement>& elements, const Mixer& mixer, PartGraph& graph, size_t& start)
{
    start = graph.Add(NamedPart("Speaker", true));
    size_t chainEnd = start;
    GraphPart tone = NamedPart("Tone");
    // A tone element needs a playback volume with a dB range and an exact case-insensitive name; a
    // later element of the same name replaces an earlier one in the map.
    for (const auto& e : elements) {
        if (!e.playback.hasVolume || !e.playback.hasDbRange)
            continue;
        const ElementRef ref{mixer, e.name, e.index, AlsaSide::Playback};
        if (Lower(e.name) == "bass" || Lower(e.name) == "tone control - bass")
            tone.levels[LevelKind::Bass] = std::make_shared<AlsaLevel>(ref);
        else if (Lower(e.name) == "treble" || Lower(e.name) == "tone control - treble")
            tone.levels[LevelKind::Treble] = std::make_shared<AlsaLevel>(ref);
    }
    // The tone part sits between Sum and Speaker only when a tone element was found; otherwise Sum
    // feeds Speaker directly.
    if (!tone.levels.empty()) {
        const size_t toneIndex = graph.Add(std::move(tone));
        graph.Link(toneIndex, chainEnd);
        chainEnd = toneIndex;
    }
    const size_t sum = graph.Add(NamedPart("Sum"));
    graph.Link(sum, chainEnd);
    graph.Link(graph.Add(NamedPart("Wave")), sum);
    for (const auto& e : elements) {
        // A branch is added for every playback element naming line or mic that offers a volume or
        // a switch, even when its mute part has no switch or its volume part no dB range; those
        // parts then answer NoInterface.
        if (!e.playback.Offered() || IsBoost(e) || !(Holds(e.name, "line") || Holds(e.name, "mic")))
            continue;
        const ElementRef ref{mixer, e.name, e.index, AlsaSide::Playback};
        GraphPart branch = NamedPart(e.name + " Mute");
        if (e.playback.hasSwitch)
            branch.mute = std::make_shared<AlsaMute>(ref);
        GraphPart volume = NamedPart(e.name + " Volume");
        if (e.playback.hasVolume && e.playback.hasDbRange)
            volume.levels[LevelKind::Volume] = std::make_shared<AlsaLevel>(ref);
        const size_t branchIndex = graph.Add(std::move(branch));
        const size_t volumeIndex = graph.Add(std::move(volume));
        // Chain order: input connector, then volume, then mute branch, then Sum.
        const size_t input = graph.Add(NamedPart(e.name, true));
        graph.Link(input, volumeIndex);
        graph.Link(volumeIndex, branchIndex);
        graph.Link(branchIndex, sum);
    }
}

void BuildCapture(const std::vector<AlsaMixerElement>& elements, const Mixer& mixer, PartGraph& graph, size_t& start)
{
    // start receives "Capture"; every input ends at Input Select, which feeds it.
    start = graph.Add(NamedPart("Capture", true));
    const size_t select = graph.Add(NamedPart("Input Select"));
    graph.Link(select, start);
    for (const auto& e : elements) {
        // An input needs a capture volume or switch; boosts are skipped here and attached below.
        if (IsBoost(e) || !e.capture.Offered() || !(Holds(e.name, "line") || Holds(e.name, "mic")))
            continue;
        const size_t input = graph.Add(NamedPart(e.name, true));
        size_t last = input;
        // The boost of this input: "<name> Boost".
        for (const auto& b : elements) {
            // Exact case-insensitive match of "<input> Boost"; several matches are chained in
            // element order.
            if (!IsBoost(b) || Lower(b.name) != Lower(e.name + " Boost"))
                continue;
            // A boost that offers nothing on its capture side is driven through its playback side.
            const AlsaSide side = b.capture.Offered() ? AlsaSide::Capture : AlsaSide::Playback;
            GraphPart boost = NamedPart(b.name);
            boost.switches[SwitchKind::AutoGain] =
                std::make_shared<AlsaBoost>(ElementRef{mixer, b.name, b.index, side});
            const size_t boostIndex = graph.Add(std::move(boost));
            graph.Link(last, boostIndex);
            last = boostIndex;
        }
        graph.Link(last, select);
    }
}

} // namespace

// The mixer is shared by every control of the graph; the element list only decides the layout.
std::shared_ptr<PartGraph> BuildAlsaCardGraph(const std::vector<AlsaMixerElement>& elements, Flow flow,
                                              std::shared_ptr<AlsaMixer> mixer, size_t& endpointConnector)
{
    auto graph = std::make_shared<PartGraph>();
    if (flow == Flow::Render)
        BuildRender(elements, mixer, *graph, endpointConnector);
    else
        BuildCapture(elements, mixer, *graph, endpointConnector);
    return graph;
}

Result MakeAlsaCardTopology(int card, Flow flow, const std::string& endpointName,
                            std::shared_ptr<DeviceTopology>& topology)
{
    try {
        // Opening the card or listing its elements can throw AlsaError; both become NotFound, and
        // topology is left untouched.
        auto mixer = std::make_shared<AlsaMixer>(AlsaMixer::ForCard(card));
        size_t connector = 0;
        auto graph = BuildAlsaCardGraph(mixer->Elements(), flow, mixer, connector);
        topology = MakeEndpointTopology(std::move(graph), connector, endpointName);
        return Ok;
    } catch (const AlsaError&) {
        return NotFound;
    }
}

} // namespace tonquill::endpoints
