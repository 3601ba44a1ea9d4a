/*
 * Turns the simple mixer elements of an ALSA card into the mixer model of destinations, lines and
 * controls, and serves reads and writes of those controls. MapAlsaElements passes each element to
 * a Builder, which makes lines on the playback (0) or recording (1) destination. For each control
 * it adds, the Builder records an AlsaControlBinding naming the element, index, side and kind.
 * AlsaMixerBackend lists the cards, opens one element store per device key when first needed, and
 * keeps it with its map. Read and Write find the binding by address, then look the element up
 * again by name and index in a fresh element list. Volumes are scaled between the element's raw
 * range and the 0..FaderMax fader.
 */
#include "alsa_mixer_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace tonquill {

using namespace mixer_code;

// Line finds lines by their mixer name, so "PCM" and "Wave" on one card both land on the single
// "Wave" line and share it.
const std::vector<AlsaLineName> kAlsaLineNames = {
    {"Master", LineMaster, "Master", 0},
    {"PCM", LineWave, "Wave", ClassWave},
    {"Wave", LineWave, "Wave", ClassWave},
    {"Mic", LineMicrophone, "Microphone", 0},
    {"Microphone", LineMicrophone, "Microphone", 0},
    {"Front Mic", LineMicrophone, "Front Microphone", 0},
    {"Rear Mic", LineMicrophone, "Rear Microphone", 0},
    {"Internal Mic", LineMicrophone, "Internal Microphone", 0},
    {"Headset Mic", LineMicrophone, "Headset Microphone", 0},
    {"Line", LineLineIn, "Line In", 0},
    {"Line In", LineLineIn, "Line In", 0},
    {"Front Line", LineLineIn, "Front Line In", 0},
    {"Rear Line", LineLineIn, "Rear Line In", 0},
    {"CD", LineOther, "CD Audio", 0},
    {"Aux", LineOther, "Aux", 0},
    {"Phone", LineOther, "Phone", 0},
    {"PC Speaker", LineOther, "PC Speaker", 0},
};

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Compares without case and returns the first table entry that matches, so "MIC" finds the "Mic"
// entry; unknown names give null.
const AlsaLineName* Known(const std::string& element)
{
    const std::string lower = Lower(element);
    for (const auto& n : kAlsaLineNames)
        if (Lower(n.element) == lower)
            return &n;
    return nullptr;
}

// The capture gain of the card as a whole, not of one input.
bool IsCaptureGain(const std::string& element)
{
    // Only these exact whole names count, in any case; "Capture" does and "Front Capture" does
    // not.
    const std::string lower = Lower(element);
    return lower == "capture" || lower == "adc" || lower == "digital" || lower == "input";
}

// "Mic Boost", "Front Mic Boost (+20dB)": the input the boost belongs to, or
// nothing when the element is no boost.
std::optional<std::string> BoostOf(const std::string& element)
{
    // at == 0 rules out a name with nothing before " Boost". For "Front Mic Boost (+20dB)", at is
    // 9, so the input is "Front Mic".
    const auto at = element.find(" Boost");
    if (at == std::string::npos || at == 0)
        return std::nullopt;
    return element.substr(0, at);
}

bool IsSourceList(const AlsaMixerElement& e)
{
    // Only enumerated elements whose name contains "capture source" or "input source", in any
    // case, are source lists.
    const std::string lower = Lower(e.name);
    return e.enumerated &&
           (lower.find("capture source") != std::string::npos || lower.find("input source") != std::string::npos);
}

int ChannelsOf(const AlsaElementSide& side, bool joined)
{
    // A joined volume or a mono side gives one fader channel; any side with two or more channels
    // gives two, so a six-channel element is still shown as left and right.
    if (joined || side.channels.size() < 2)
        return 1;
    return 2;
}

class Builder {
public:
    Builder()
    {
        // bindings holds one list per destination in the same order, so bindings[d][l][c] always
        // belongs to destinations[d].lines[l].controls[c].
        map_.destinations = {MixerDestinationInfo{"Playback", DestinationPlayback, {}},
                             MixerDestinationInfo{"Recording", DestinationRecording, {}}};
        map_.bindings.resize(2);
    }

    // The line of that element on the destination, made when missing; a
    // second element of one name ("Capture",1) has a line of its own.
    int Line(int dest, const std::string& elementName, unsigned index = 0)
    {
        // Known elements take the table's line name and code. A nonzero index adds its number plus
        // one: ("Capture",1) becomes "Capture 2", while ("Capture",0) stays "Capture".
        const AlsaLineName* known = Known(elementName);
        std::string name = known ? known->line : elementName;
        if (index > 0)
            name += " " + std::to_string(index + 1);
        auto& lines = map_.destinations[dest].lines;
        for (size_t l = 0; l < lines.size(); ++l)
            if (lines[l].name == name)
                return static_cast<int>(l);
        MixerLineInfo line;
        line.name = name;
        line.lineCode = known ? known->lineCode : LineOther;
        line.signalClass = known ? known->signalClass : 0;
        line.kind = dest == 0 ? KindPlayback : KindRecording;
        line.family = dest == 0 ? FamilyPlayback : FamilyRecording;
        lines.push_back(line);
        // Each new line gets an empty binding list, so bindings stays parallel to lines.
        map_.bindings[dest].emplace_back();
        return static_cast<int>(lines.size() - 1);
    }

    void Add(int dest, int line, const std::string& name, int16_t type, int channels, AlsaControlBinding binding)
    {
        // The control and its binding are pushed together; line must be one that Line returned for
        // this destination.
        map_.destinations[dest].lines[line].controls.push_back(MixerControlInfo{name, type, channels});
        map_.bindings[dest][line].push_back(std::move(binding));
    }

    void Element(const AlsaMixerElement& e)
    {
        using Kind = AlsaControlBinding::Kind;
        // Each list item that names a known input becomes a record select on that input's
        // recording line, bound to the item's position i. Items not in the table are skipped, and
        // item lines always use index 0.
        if (IsSourceList(e)) {
            for (unsigned i = 0; i < e.items.size(); ++i) {
                if (!Known(e.items[i]))
                    continue;
                const int line = Line(1, e.items[i]);
                const std::string lineName = map_.destinations[1].lines[line].name;
                Add(1, line, lineName + " Select", ControlRecordSelect, 1,
                    {Kind::Item, e.name, e.index, AlsaSide::Capture, i});
            }
            return;
        }
        // Enumerated elements that are not source lists get no control.
        if (e.enumerated)
            return;
        if (const auto input = BoostOf(e.name)) {
            // A boost with a capture side goes to the recording destination, otherwise to
            // playback. It sits on its input's line, so "Mic Boost" joins the "Microphone" line.
            const AlsaSide side = e.capture.Offered() ? AlsaSide::Capture : AlsaSide::Playback;
            const AlsaElementSide& s = e.Side(side);
            if (!s.Offered())
                return;
            const int dest = side == AlsaSide::Capture ? 1 : 0;
            // A side with a volume is a stepped boost (Kind::Boost); a side with only a switch is
            // bound as a plain switch.
            Add(dest, Line(dest, *input, e.index), e.name, ControlOtherSwitch, 1,
                {s.hasVolume ? Kind::Boost : Kind::Switch, e.name, e.index, side, 0});
            return;
        }
        SideLines(e, 0);
        SideLines(e, 1);
    }

    // The lines and controls of one side of an element: 0 playback, 1 capture.
    void SideLines(const AlsaMixerElement& e, int dest)
    {
        using Kind = AlsaControlBinding::Kind;
        const AlsaSide side = dest == 0 ? AlsaSide::Playback : AlsaSide::Capture;
        const AlsaElementSide& s = e.Side(side);
        if (!s.Offered())
            return;
        const int line = Line(dest, e.name, e.index);
        const std::string lineName = map_.destinations[dest].lines[line].name;
        if (s.hasVolume)
            Add(dest, line, lineName + " Volume", ControlFader, ChannelsOf(s, s.joinedVolume),
                {Kind::Volume, e.name, e.index, side, 0});
        // A lone playback switch is named after the element, not the line: a "Mic" playback switch
        // becomes "Mic Switch" on the "Microphone" line.
        if (!s.hasSwitch)
            return;
        // A switch mutes a volume beside it on the playback side and the
        // card's capture gain; alone on the playback side it is a switch of
        // its own; on an input's capture side it picks what is recorded.
        if (dest == 0 ? s.hasVolume : IsCaptureGain(e.name))
            Add(dest, line, lineName + " Mute", ControlMute, 1, {Kind::Mute, e.name, e.index, side, 0});
        else if (dest == 0)
            Add(dest, line, e.name + " Switch", ControlSwitch, 1, {Kind::Switch, e.name, e.index, side, 0});
        else
            Add(dest, line, lineName + " Select", ControlRecordSelect, 1, {Kind::Switch, e.name, e.index, side, 0});
    }

    AlsaMixerMap Take()
    {
        // The master line leads each destination, as on other mixers.
        for (size_t d = 0; d < map_.destinations.size(); ++d) {
            auto& lines = map_.destinations[d].lines;
            auto& bindings = map_.bindings[d];
            // The search starts at 1 because a master already first needs no move. rotate brings
            // that one line to the front and shifts the earlier lines down by one in their order;
            // bindings is rotated the same way to stay parallel. Only the first master line found
            // is moved.
            for (size_t l = 1; l < lines.size(); ++l)
                if (lines[l].lineCode == LineMaster) {
                    std::rotate(lines.begin(), lines.begin() + static_cast<long>(l),
                                lines.begin() + static_cast<long>(l) + 1);
                    std::rotate(bindings.begin(), bindings.begin() + static_cast<long>(l),
                                bindings.begin() + static_cast<long>(l) + 1);
                    break;
                }
        }
        // map_ is moved out, so a Builder yields its map once.
        return std::move(map_);
    }

private:
    AlsaMixerMap map_;
};

// A range with no width reads as 0 and avoids a division by zero. Example, for a fader top of
// 65535: raw 50 of 0..100 gives round(50*65535/100) = round(32767.5) = 32768.
int32_t ToFader(long raw, long minimum, long maximum)
{
    if (maximum <= minimum)
        return 0;
    const double scaled =
        std::round(static_cast<double>(raw - minimum) * FaderMax / static_cast<double>(maximum - minimum));
    return static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(FaderMax)));
}

// The nearest raw step; where two steps read as the value (a range wider
// than the fader's, such as the 0..65536 of a sound server's volume), the
// lower one, which is the one a whole percent of the range lies on.
long FromFader(int32_t value, long minimum, long maximum)
{
    // Example, for a fader top of 65535 over 0..65536: the value 32768 gives lround(32768.5000) =
    // 32769. ToFader(32768) is round(32767.5) = 32768, the same value, so 32768 is written. Only
    // one step down is checked.
    long raw = minimum + std::lround(static_cast<double>(value) * static_cast<double>(maximum - minimum) / FaderMax);
    if (raw > minimum && ToFader(raw - 1, minimum, maximum) == value)
        --raw;
    return raw;
}

// The raw step to write for a fader value onto a channel that holds
// `current`: a value that reads as the current step keeps that step, so that
// a value read and written back leaves the element exactly as it was.
long RawFor(int32_t value, const AlsaElementSide& side, long current)
{
    // Example over 0..65536: a channel at 32769 reads 32768, and FromFader(32768) would write
    // 32768. This check keeps 32769 instead.
    if (ToFader(current, side.volumeMin, side.volumeMax) == value)
        return current;
    return FromFader(value, side.volumeMin, side.volumeMax);
}

} // namespace

AlsaMixerMap MapAlsaElements(const std::vector<AlsaMixerElement>& elements)
{
    // Elements are mapped in the given order, so lines come in order of first mention until Take
    // moves a master line first.
    Builder builder;
    for (const auto& e : elements)
        builder.Element(e);
    return builder.Take();
}

std::vector<int32_t> ReadAlsaControl(const AlsaControlBinding& binding, const AlsaMixerElement& element, int channels)
{
    using Kind = AlsaControlBinding::Kind;
    const AlsaElementSide& s = element.Side(binding.side);
    // Switches, boosts and the volume of a side with no channels all read only this first channel
    // value.
    const AlsaChannelValue first = s.channels.empty() ? AlsaChannelValue{} : s.channels.front();
    switch (binding.kind) {
    case Kind::Volume: {
        std::vector<int32_t> values;
        for (int ch = 0; ch < channels; ++ch) {
            // Channels beyond the element's last repeat the last one: a mono side read as two
            // gives the same value twice. A six-channel side read as two gives its first two.
            const auto& c = s.channels.empty() ? first : s.channels[std::min<size_t>(ch, s.channels.size() - 1)];
            values.push_back(ToFader(c.volume, s.volumeMin, s.volumeMax));
        }
        return values;
    }
    // Mute reads 1 when the element's switch is off; Switch reads the switch as it is.
    case Kind::Mute: return {first.on ? 0 : 1};
    case Kind::Switch: return {first.on ? 1 : 0};
    // A boost reads on at any step above the lowest, for instance step 1 of 0..3.
    case Kind::Boost: return {first.volume > s.volumeMin ? 1 : 0};
    // An item control reads on only while the list's chosen item is its own.
    case Kind::Item: return {element.item == binding.item ? 1 : 0};
    }
    // Reached only for a kind outside the enumeration.
    return {0};
}

namespace {

// Backs the store with a real device: each call goes straight to an AlsaMixer opened on that
// device name.
class DeviceStore : public AlsaElementStore {
public:
    explicit DeviceStore(const std::string& device) : mixer_(device) {}
    std::vector<AlsaMixerElement> Elements() override { return mixer_.Elements(); }
    void SetVolume(const std::string& name, unsigned index, AlsaSide side, int channel, long value) override
    {
        mixer_.SetVolume(name, index, side, channel, value);
    }
    void SetSwitch(const std::string& name, unsigned index, AlsaSide side, int channel, bool on) override
    {
        mixer_.SetSwitch(name, index, side, channel, on);
    }
    void SetItem(const std::string& name, unsigned index, unsigned item) override { mixer_.SetItem(name, index, item); }

private:
    AlsaMixer mixer_;
};

} // namespace

std::unique_ptr<AlsaElementStore> OpenAlsaElementStore(const std::string& device)
{
    return std::make_unique<DeviceStore>(device);
}

std::vector<AlsaMixerCard> SystemAlsaMixerCards()
{
    std::vector<AlsaMixerCard> cards;
    // Hardware cards come first, then configured ones; Device takes its index from this order.
    for (const auto& card : ListAlsaCards())
        cards.push_back(AlsaMixerCard{card.name, AlsaCardDevice(card.index)});
    for (const auto& card : ListConfiguredAlsaCards())
        cards.push_back(AlsaMixerCard{card.name, card.device});
    return cards;
}

AlsaMixerBackend::AlsaMixerBackend() : AlsaMixerBackend(SystemAlsaMixerCards, OpenAlsaElementStore) {}

AlsaMixerBackend::AlsaMixerBackend(Lister list, Opener open) : list_(std::move(list)), open_(std::move(open)) {}

int AlsaMixerBackend::DeviceCount()
{
    // Device reads this snapshot, so DeviceCount must run before Device, and each call replaces
    // the list that indices refer to.
    cards_ = list_();
    return static_cast<int>(cards_.size());
}

AlsaMixerBackend::Open& AlsaMixerBackend::Store(const std::string& device)
{
    // The key is searched in order; a device is opened and mapped only once until Device drops its
    // entry.
    for (auto& [name, open] : open_stores_)
        if (name == device)
            return open;
    try {
        Open open;
        // If opening or listing fails, the AlsaError becomes a MixerError and nothing is stored,
        // so the next call tries again.
        open.store = open_(device);
        open.map = MapAlsaElements(open.store->Elements());
        open_stores_.emplace_back(device, std::move(open));
    } catch (const AlsaError& e) {
        throw MixerError(e.what());
    }
    return open_stores_.back().second;
}

MixerDeviceInfo AlsaMixerBackend::Device(int index)
{
    if (index < 0 || index >= static_cast<int>(cards_.size()))
        throw MixerError("no mixer device " + std::to_string(index));
    const AlsaMixerCard& card = cards_[index];
    // A fresh look: the card may have changed since it was last opened.
    std::erase_if(open_stores_, [&](const auto& entry) { return entry.first == card.device; });
    Open& open = Store(card.device);
    return MixerDeviceInfo{card.name, card.device, open.map.destinations};
}

const AlsaControlBinding& AlsaMixerBackend::Binding(Open& open, const MixerAddress& a, int& channels)
{
    const auto& dests = open.map.destinations;
    // Any index out of range, negative ones included, throws a MixerError naming the device key.
    if (a.destination < 0 || a.destination >= static_cast<int>(dests.size()) || a.line < 0 ||
        a.line >= static_cast<int>(dests[a.destination].lines.size()) || a.control < 0 ||
        a.control >= static_cast<int>(dests[a.destination].lines[a.line].controls.size()))
        throw MixerError("no such control on " + a.key);
    // channels is the control's channel count from the map (1 or 2), used for both reads and
    // writes.
    channels = dests[a.destination].lines[a.line].controls[a.control].channels;
    return open.map.bindings[a.destination][a.line][a.control];
}

AlsaBoostSteps& AlsaMixerBackend::BoostSteps(const std::string& device, const AlsaControlBinding& binding)
{
    // The key joins device, element, index and side with newlines, for instance "hw:0\nMic
    // Boost\n0\nc"; operator[] makes an empty entry on first use.
    const std::string key = device + '\n' + binding.element + '\n' + std::to_string(binding.index) +
                            (binding.side == AlsaSide::Capture ? "\nc" : "\np");
    return boostSteps_[key];
}

// A boost already in the state asked for keeps its step, so that writing back
// what was read moves nothing. Off is the lowest step; on is the step it was
// last seen at, or its top when it was never seen on.
void AlsaMixerBackend::WriteBoost(AlsaElementStore& store, const AlsaControlBinding& b, AlsaBoostSteps& steps,
                                  const AlsaElementSide& side, bool on)
{
    if (steps.Seen(side) == on)
        return;
    if (!on) {
        store.SetVolume(b.element, b.index, b.side, -1, side.volumeMin);
    } else if (steps.LastOn().empty()) {
        store.SetVolume(b.element, b.index, b.side, -1, side.volumeMax);
    } else if (side.joinedVolume) {
        store.SetVolume(b.element, b.index, b.side, -1, steps.LastOn().front().volume);
    } else {
        for (const AlsaChannelValue& channel : steps.LastOn())
            store.SetVolume(b.element, b.index, b.side, channel.id, channel.volume);
    }
}

std::vector<int32_t> AlsaMixerBackend::Read(const MixerAddress& address)
{
    // The address key is the device, and its store is opened here if Device has not opened it yet.
    Open& open = Store(address.key);
    int channels = 1;
    const AlsaControlBinding& b = Binding(open, address, channels);
    try {
        for (const auto& e : open.store->Elements())
            if (e.name == b.element && e.index == b.index) {
                // A boost's read passes the side as seen to its steps, which WriteBoost later
                // compares against and takes LastOn from.
                if (b.kind == AlsaControlBinding::Kind::Boost)
                    BoostSteps(address.key, b).Seen(e.Side(b.side));
                return ReadAlsaControl(b, e, channels);
            }
    } catch (const AlsaError& e) {
        throw MixerError(e.what());
    }
    // Reached when a fresh element list no longer holds the element that was mapped.
    throw MixerError("mixer element '" + b.element + "' is gone");
}

void AlsaMixerBackend::Write(const MixerAddress& address, const std::vector<int32_t>& values)
{
    using Kind = AlsaControlBinding::Kind;
    Open& open = Store(address.key);
    int channels = 1;
    const AlsaControlBinding& b = Binding(open, address, channels);
    // The address is checked before the empty test, so a bad address still throws even when there
    // is nothing to write.
    if (values.empty())
        return;
    const bool on = values[0] != 0;
    try {
        AlsaElementStore& store = *open.store;
        switch (b.kind) {
        case Kind::Volume: {
            AlsaMixerElement element;
            bool found = false;
            // The element is read afresh so that RawFor compares against the channels' current
            // steps; if the name and index appear twice, the last match is used.
            for (auto& e : store.Elements())
                if (e.name == b.element && e.index == b.index) {
                    element = std::move(e);
                    found = true;
                }
            if (!found)
                throw MixerError("mixer element '" + b.element + "' is gone");
            const AlsaElementSide& s = element.Side(b.side);
            const long first = s.channels.empty() ? s.volumeMin : s.channels.front().volume;
            // With one control channel, or only one value given, every channel takes one raw step,
            // judged against the first channel's current value.
            if (channels == 1 || values.size() < 2) {
                store.SetVolume(b.element, b.index, b.side, -1, RawFor(values[0], s, first));
            } else {
                // Left to the first channel, right to every other one.
                for (size_t i = 0; i < s.channels.size(); ++i)
                    store.SetVolume(b.element, b.index, b.side, s.channels[i].id,
                                    RawFor(values[i == 0 ? 0 : 1], s, s.channels[i].volume));
            }
            break;
        }
        // A mute of 1 turns the element's switch off.
        case Kind::Mute: store.SetSwitch(b.element, b.index, b.side, -1, !on); break;
        case Kind::Switch: store.SetSwitch(b.element, b.index, b.side, -1, on); break;
        case Kind::Boost: {
            // The element is read afresh so WriteBoost sees its current step; if it is gone,
            // nothing is written and no error is raised.
            for (auto& e : store.Elements())
                if (e.name == b.element && e.index == b.index)
                    WriteBoost(store, b, BoostSteps(address.key, b), e.Side(b.side), on);
            break;
        }
        case Kind::Item:
            // A list always has one item chosen: another input's select
            // takes the list over, so turning one off does nothing here.
            if (on)
                store.SetItem(b.element, b.index, b.item);
            break;
        }
    } catch (const AlsaError& e) {
        throw MixerError(e.what());
    }
}

} // namespace tonquill
