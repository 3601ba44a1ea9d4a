/*
 * Keeps one selected device, destination, line and control over a MixerBackend and turns the
 * mixer's calls into backend reads and writes. The device's layout is loaded once per device
 * selection into layout_, and every finder, getter and state routine walks that copy, so indexes
 * stay valid until the next SetMixerDeviceIndex. SelectNamed is the single place that changes
 * destination_, line_ and control_ and drops pending values. Values set per channel wait in
 * pending_ until ApplyControlValue merges them into a fresh read and writes all channels at once.
 * The state text saves every control as one line, and restore parses it whole before writing
 * anything.
 */
#include "mixer_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tonquill {

namespace {

// The code finders return when nothing matches; 0 means found and selected.
constexpr int16_t NotFound = 1;
// First token of every state text; ParseStateText refuses a text that starts with anything else.
constexpr const char* StateTextHeader = "tonquill-mixer-1";

// Counts above the int16_t range are reported as 32767 rather than wrapping negative.
int16_t ToInt16(size_t n)
{
    return static_cast<int16_t>(std::min<size_t>(n, 32767));
}

// Switches become 0 or 1 (any non-zero value is 1, so 2 gives 1); faders are held to 0..65535, so
// 70000 gives 65535 and -5 gives 0.
int32_t Clamp(int16_t type, int32_t value)
{
    if (mixer_code::IsSwitch(type))
        return value != 0 ? 1 : 0;
    return std::clamp<int32_t>(value, 0, mixer_code::FaderMax);
}

// The maximum GetControlInfo reports: 1 for the four switch types, 65535 for anything else, faders
// included.
int32_t Maximum(int16_t type)
{
    return mixer_code::IsSwitch(type) ? 1 : mixer_code::FaderMax;
}

} // namespace

// A MixerError from DeviceCount or from selecting device 0 leaves layout_ empty, so later members
// raise through RequireDevice instead of construction failing.
MixerControl::MixerControl(MixerBackend& backend) : backend_(backend)
{
    try {
        // DeviceCount also refreshes the backend's list, which SetMixerDeviceIndex reads again.
        if (backend_.DeviceCount() > 0)
            SetMixerDeviceIndex(0);
    } catch (const MixerError&) {
        // No device to select yet; members raise until one is selected.
    }
}

// A negative backend count is reported as 0.
int16_t MixerControl::MixerDeviceCount()
{
    return ToInt16(static_cast<size_t>(std::max(0, backend_.DeviceCount())));
}

// DeviceCount is called first so the backend's list is fresh and `index` refers to it; if Device
// then raises, the old layout and selection stay as they were.
void MixerControl::SetMixerDeviceIndex(int16_t index)
{
    const int count = backend_.DeviceCount();
    if (index < 0 || index >= count)
        throw MixerError("no mixer device " + std::to_string(index));
    // layout_ must be set before SelectNamed, which reads the destinations from it.
    layout_ = backend_.Device(index);
    device_ = index;
    // A device with no destinations gets destination -1 and no line or control; the name is then
    // overwritten with the device's own name.
    SelectNamed(layout_->destinations.empty() ? -1 : 0, 0, 0, false);
    selectionName_ = layout_->name;
}

std::string MixerControl::MixerDeviceName() const
{
    RequireDevice();
    return layout_->name;
}

const MixerDeviceInfo& MixerControl::Layout() const
{
    RequireDevice();
    return *layout_;
}

// Every public member that reads layout_ calls this first; it is what turns a missing device into
// a MixerError.
void MixerControl::RequireDevice() const
{
    if (!layout_)
        throw MixerError("no mixer device selected");
}

// Selects destination `dest`, then line `line` (or the first, or none), then
// control `control` (or the first, or none), and names the deepest level
// asked for: the control when nameControl, else the line or destination.
void MixerControl::SelectNamed(int dest, int line, int control, bool nameControl)
{
    // Values set for the previous selection must never be written to the new one.
    pending_.clear();
    destination_ = static_cast<int16_t>(dest);
    line_ = -1;
    control_ = -1;
    if (dest < 0)
        return;
    // `dest` is assumed valid here; callers pass an index they checked or one found by a search
    // over the same layout.
    const auto& lines = layout_->destinations[dest].lines;
    // An out-of-range line, for example 0 on a destination without lines, leaves line_ at -1 and
    // so also control_ at -1.
    if (line >= 0 && line < static_cast<int>(lines.size()))
        line_ = static_cast<int16_t>(line);
    if (line_ >= 0) {
        const auto& controls = lines[line_].controls;
        if (control >= 0 && control < static_cast<int>(controls.size()))
            control_ = static_cast<int16_t>(control);
    }
    // The name falls back one level at a time: a line without controls is named by the line, and a
    // destination without lines by the destination.
    if (nameControl && control_ >= 0)
        selectionName_ = Control().name;
    else if (line_ >= 0)
        selectionName_ = Line().name;
    else
        selectionName_ = Destination().name;
}

void MixerControl::Select(int dest, int line, int control)
{
    SelectNamed(dest, line, control, true);
}

// Validates against the loaded layout so that SelectNamed never indexes past the destinations.
void MixerControl::SetDestinationIndex(int16_t index)
{
    RequireDevice();
    if (index < 0 || index >= static_cast<int>(layout_->destinations.size()))
        throw MixerError("no destination " + std::to_string(index));
    SelectNamed(index, 0, 0, false);
    selectionName_ = Destination().name;
}

void MixerControl::SetLineIndex(int16_t index)
{
    RequireDevice();
    // LineCount is 0 when no destination is selected, so the destination_ test also keeps -1 from
    // reaching SelectNamed.
    if (destination_ < 0 || index < 0 || index >= LineCount())
        throw MixerError("no line " + std::to_string(index));
    SelectNamed(destination_, index, 0, false);
}

void MixerControl::SetControlIndex(int16_t index)
{
    RequireDevice();
    // Deselecting keeps the line and the selection name; only the control and its waiting values
    // go.
    if (index == -1) {
        pending_.clear();
        control_ = -1;
        return;
    }
    // Select rather than SelectNamed so that the name becomes the control's.
    if (line_ < 0 || index < 0 || index >= ControlCount())
        throw MixerError("no control " + std::to_string(index));
    Select(destination_, line_, index);
}

int16_t MixerControl::LineCount() const
{
    RequireDevice();
    return destination_ < 0 ? 0 : ToInt16(Destination().lines.size());
}

int16_t MixerControl::ControlCount() const
{
    RequireDevice();
    return line_ < 0 ? 0 : ToInt16(Line().controls.size());
}

// at() converts -1 to a huge size_t and raises std::out_of_range, not MixerError, so callers check
// destination_, line_ and control_ before calling these three.
const MixerDestinationInfo& MixerControl::Destination() const
{
    return layout_->destinations.at(destination_);
}

const MixerLineInfo& MixerControl::Line() const
{
    return Destination().lines.at(line_);
}

const MixerControlInfo& MixerControl::Control() const
{
    return Line().controls.at(control_);
}

// The key is the loaded device's key, so an address stays tied to the device that the layout came
// from.
MixerAddress MixerControl::Address(int destination, int line, int control) const
{
    return MixerAddress{layout_->key, destination, line, control};
}

// Destinations are matched by code, not index; the first one carrying that code wins.
std::optional<int> MixerControl::FindDestination(int16_t code) const
{
    const auto& dests = layout_->destinations;
    for (size_t d = 0; d < dests.size(); ++d)
        if (dests[d].code == code)
            return static_cast<int>(d);
    return std::nullopt;
}

namespace {

std::optional<int> FindControl(const MixerLineInfo& line, int16_t type)
{
    for (size_t c = 0; c < line.controls.size(); ++c)
        if (line.controls[c].type == type)
            return static_cast<int>(c);
    return std::nullopt;
}

// All three of kind, family and line code must match; `extra` then narrows further, for example 49
// passes only lines whose family, line code or signal class is 49, while 0 lets every such line
// pass.
bool LineMatches(const MixerLineInfo& l, int16_t kind, int16_t family, int16_t lineCode, int16_t extra)
{
    return l.kind == kind && l.family == family && l.lineCode == lineCode &&
           (extra == 0 || extra == l.family || extra == l.lineCode || extra == l.signalClass);
}

} // namespace

int16_t MixerControl::SelectVolumeControl(int16_t destination, int16_t lineCode, float& left, float& right)
{
    RequireDevice();
    const auto dest = FindDestination(destination);
    if (!dest)
        return NotFound;
    const auto& lines = layout_->destinations[*dest].lines;
    // A line with the right code but no fader is passed over and the search goes on to later lines
    // with the same code.
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].lineCode != lineCode)
            continue;
        if (const auto c = FindControl(lines[l], mixer_code::ControlFader)) {
            Select(*dest, static_cast<int>(l), *c);
            // The value is read after Select so it comes from the control just chosen; dividing by
            // 655.35 gives percent, so 65535 reads as 100 and 32768 as about 50. A one-channel
            // fader gives the same value for left and right.
            left = static_cast<float>(GetControlValue(0) / 655.35);
            right = static_cast<float>(GetControlValue(1) / 655.35);
            return 0;
        }
    }
    return NotFound;
}

int16_t MixerControl::SelectSwitchControl(int16_t destination, int16_t lineCode, int16_t& state)
{
    RequireDevice();
    const auto dest = FindDestination(destination);
    if (!dest)
        return NotFound;
    // The recording destination is searched for its record-select switch, any other destination
    // for its mute switch.
    const int16_t type =
        destination == mixer_code::DestinationRecording ? mixer_code::ControlRecordSelect : mixer_code::ControlMute;
    const auto& lines = layout_->destinations[*dest].lines;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].lineCode != lineCode)
            continue;
        if (const auto c = FindControl(lines[l], type)) {
            Select(*dest, static_cast<int>(l), *c);
            // Any non-zero backend value reports as 1.
            state = static_cast<int16_t>(GetControlValue(0) != 0 ? 1 : 0);
            return 0;
        }
    }
    return NotFound;
}

int16_t MixerControl::SelectLineByType2(int16_t kind, int16_t code)
{
    RequireDevice();
    const auto& dests = layout_->destinations;
    for (size_t d = 0; d < dests.size(); ++d)
        for (size_t l = 0; l < dests[d].lines.size(); ++l) {
            const auto& line = dests[d].lines[l];
            // Unlike SelectLineByType4, family is ignored and the code may match either the line
            // code or the signal class; destinations are searched in order and the first match
            // wins.
            if (line.kind == kind && (line.lineCode == code || line.signalClass == code)) {
                // The name is the line's, since only a line is asked for; its first control, if
                // any, is selected as well.
                SelectNamed(static_cast<int>(d), static_cast<int>(l), 0, false);
                return 0;
            }
        }
    return NotFound;
}

// Scans destinations then lines in layout order and reports the first match through `dest` and
// `line`; both are left untouched when it returns false.
bool MixerControl::FindLine(int16_t kind, int16_t family, int16_t lineCode, int16_t extra, int& dest, int& line) const
{
    const auto& dests = layout_->destinations;
    for (size_t d = 0; d < dests.size(); ++d)
        for (size_t l = 0; l < dests[d].lines.size(); ++l)
            if (LineMatches(dests[d].lines[l], kind, family, lineCode, extra)) {
                dest = static_cast<int>(d);
                line = static_cast<int>(l);
                return true;
            }
    return false;
}

int16_t MixerControl::SelectLineByType4(int16_t kind, int16_t family, int16_t lineCode, int16_t extra)
{
    RequireDevice();
    int d = 0, l = 0;
    if (!FindLine(kind, family, lineCode, extra, d, l))
        return NotFound;
    SelectNamed(d, l, 0, false);
    return 0;
}

int16_t MixerControl::SelectControlByType(int16_t kind, int16_t family, int16_t lineCode, int16_t extra,
                                          int16_t controlType)
{
    RequireDevice();
    const auto& dests = layout_->destinations;
    // Unlike FindLine this does not stop at the first matching line: a matching line without a
    // control of `controlType` is skipped and the search continues.
    for (size_t d = 0; d < dests.size(); ++d)
        for (size_t l = 0; l < dests[d].lines.size(); ++l) {
            const auto& line = dests[d].lines[l];
            if (!LineMatches(line, kind, family, lineCode, extra))
                continue;
            if (const auto c = FindControl(line, controlType)) {
                Select(static_cast<int>(d), static_cast<int>(l), *c);
                return 0;
            }
        }
    return NotFound;
}

void MixerControl::GetLineTypes(int16_t& kind, int16_t& family, int16_t& lineCode, int16_t& signalClass) const
{
    RequireDevice();
    if (line_ < 0)
        throw MixerError("no line selected");
    const auto& l = Line();
    kind = l.kind;
    family = l.family;
    lineCode = l.lineCode;
    signalClass = l.signalClass;
}

void MixerControl::GetLineTypes2(int16_t& lineCode, int16_t& signalClass, int16_t& destinationCode,
                                 int16_t& reserved) const
{
    RequireDevice();
    if (line_ < 0)
        throw MixerError("no line selected");
    lineCode = Line().lineCode;
    signalClass = Line().signalClass;
    destinationCode = Destination().code;
    // Always 0.
    reserved = 0;
}

void MixerControl::GetControlInfo(int16_t& type, int16_t& channels, int16_t& items, int32_t& minimum,
                                  int32_t& maximum) const
{
    RequireDevice();
    // Items and minimum are 0 for every control, selected or not.
    items = 0;
    minimum = 0;
    if (control_ < 0) {
        type = 0;
        channels = 0;
        maximum = 0;
        return;
    }
    type = Control().type;
    channels = static_cast<int16_t>(Control().channels);
    maximum = Maximum(type);
}

int32_t MixerControl::GetControlValue(int16_t channel)
{
    RequireDevice();
    if (channel < 0 || channel > 1)
        throw MixerError("no channel " + std::to_string(channel));
    // No control selected answers -1 rather than raising, so a slot recorded from a line without
    // controls shows the role as absent.
    if (control_ < 0)
        return -1;
    // Every call reads the device afresh; values waiting in pending_ are not reflected until
    // applied.
    const auto values = backend_.Read(Address(destination_, line_, control_));
    if (values.empty())
        throw MixerError("control '" + Control().name + "' gave no value");
    // A backend answering fewer values than asked for repeats its last one: channel 1 of a
    // one-channel control returns values[0].
    return values[std::min<size_t>(channel, values.size() - 1)];
}

void MixerControl::SetControlValue(int16_t channel, int32_t value)
{
    RequireDevice();
    if (control_ < 0)
        throw MixerError("no control selected");
    if (channel < 0 || channel > 1)
        throw MixerError("no channel " + std::to_string(channel));
    // On a one-channel control channel 1 is stored as channel 0, so setting channel 1 after
    // channel 0 overwrites it. Nothing reaches the device here.
    pending_[std::min(static_cast<int>(channel), Control().channels - 1)] = value;
}

void MixerControl::ApplyControlValue()
{
    RequireDevice();
    if (pending_.empty() || control_ < 0)
        return;
    // A moved-from map has valid but unspecified contents; clearing it guarantees no value is
    // applied twice even if the read or write below raises.
    auto pending = std::move(pending_);
    pending_.clear();
    const auto address = Address(destination_, line_, control_);
    // Reading first keeps the channels that were not set: setting only channel 1 of a fader at
    // {40000, 40000} to 10000 writes {40000, 10000}.
    auto values = backend_.Read(address);
    // Pads or trims to the control's channel count; a missing second channel copies the last value
    // read, or 0 when the read was empty.
    values.resize(static_cast<size_t>(Control().channels), values.empty() ? 0 : values.back());
    for (const auto& [channel, value] : pending)
        values[channel] = value;
    // Clamping happens only here, so SetControlValue accepts any value, and 2 on a switch is
    // written as 1.
    for (auto& v : values)
        v = Clamp(Control().type, v);
    backend_.Write(address, values);
}

void MixerControl::SetRecordSource(int16_t destination, int16_t lineCode, int16_t state)
{
    RequireDevice();
    const auto dest = FindDestination(destination);
    // Only the recording destination code is accepted, and it must be present on this device.
    if (destination != mixer_code::DestinationRecording || !dest)
        throw MixerError("no recording destination " + std::to_string(destination));
    const auto& lines = layout_->destinations[*dest].lines;
    std::optional<MixerAddress> chosen;
    std::vector<MixerAddress> others;
    for (size_t l = 0; l < lines.size(); ++l)
        if (const auto c = FindControl(lines[l], mixer_code::ControlRecordSelect)) {
            auto address = Address(*dest, static_cast<int>(l), *c);
            if (!chosen && lines[l].lineCode == lineCode)
                chosen = address;
            else
                others.push_back(address);
        }
    if (!chosen)
        throw MixerError("no record source with line code " + std::to_string(lineCode));
    // Each write gives all channels of the control the same value; the selection and pending
    // values are left alone.
    auto write = [&](const MixerAddress& a, int32_t v) {
        const int channels = lines[a.line].controls[a.control].channels;
        backend_.Write(a, std::vector<int32_t>(static_cast<size_t>(channels), v));
    };
    if (state != 0) {
        // The others first, so that an exclusive device ends on the chosen line.
        for (const auto& a : others)
            write(a, 0);
        write(*chosen, 1);
    } else {
        // Turning a line off leaves the other lines as they are.
        write(*chosen, 0);
    }
}

// The text: the header, then one entry per control, separated by spaces:
//   <destination code>.<line index>.<control index>.<type>=<value>[,<value>]
MixerStateText MixerControl::SaveMixerState(int16_t& /*flags*/)
{
    // Without stored entries any control that cannot be read makes the whole save raise.
    return StateText(nullptr);
}

MixerStateText MixerControl::StateText(const std::map<std::string, std::string>* kept)
{
    RequireDevice();
    std::ostringstream text;
    text << StateTextHeader;
    bool anyRead = false;
    const auto& dests = layout_->destinations;
    for (size_t d = 0; d < dests.size(); ++d)
        for (size_t l = 0; l < dests[d].lines.size(); ++l)
            for (size_t c = 0; c < dests[d].lines[l].controls.size(); ++c) {
                std::ostringstream key;
                // The key holds the destination's code but the line and control indexes, for
                // example 1024.0.1.453; the type lets restore skip a control whose type has
                // changed.
                key << dests[d].code << '.' << l << '.' << c << '.' << dests[d].lines[l].controls[c].type;
                std::vector<int32_t> values;
                try {
                    values = backend_.Read(Address(static_cast<int>(d), static_cast<int>(l), static_cast<int>(c)));
                    anyRead = true;
                } catch (const MixerError&) {
                    // Without `kept`, or without an entry for this key, the read error propagates
                    // and no text is returned.
                    if (kept == nullptr || kept->find(key.str()) == kept->end())
                        throw;
                    // The whole stored token, key and values, is copied as it was.
                    text << ' ' << kept->at(key.str());
                    continue;
                }
                text << ' ' << key.str() << '=';
                for (size_t i = 0; i < values.size(); ++i)
                    text << (i ? "," : "") << values[i];
            }
    // A save where every control fell back to stored entries raises, so the stored text is not
    // replaced with a copy of itself; a device with no controls at all also raises here.
    if (kept && !anyRead)
        throw MixerError("no control of '" + layout_->name + "' can be read");
    return text.str();
}

namespace {

// One parsed entry; values are held as int64_t so out-of-range numbers survive parsing and are
// clamped on restore.
struct StateEntry {
    int destinationCode = 0;
    int line = 0;
    int control = 0;
    int type = 0;
    std::vector<int64_t> values;
};

bool ParseNumber(std::string_view text, int64_t& out)
{
    // At most 12 characters, and the whole text must be a number: "12x" and "" fail. A leading
    // minus is accepted, a plus is not.
    if (text.empty() || text.size() > 12)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseEntry(std::string_view token, StateEntry& entry)
{
    const auto eq = token.find('=');
    if (eq == std::string_view::npos)
        return false;
    std::string_view key = token.substr(0, eq);
    std::string_view rest = token.substr(eq + 1);
    int64_t parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto dot = key.find('.');
        // The first three parts must each end in a dot and the fourth must not: "1024.0.1" and
        // "1024.0.1.453.7" both fail.
        if ((i < 3) != (dot != std::string_view::npos))
            return false;
        // Each key part must lie in 0..32767, so negative indexes never reach RestoreMixerState.
        if (!ParseNumber(key.substr(0, dot), parts[i]) || parts[i] < 0 || parts[i] > 32767)
            return false;
        key = i < 3 ? key.substr(dot + 1) : std::string_view();
    }
    entry = StateEntry{static_cast<int>(parts[0]),
                       static_cast<int>(parts[1]),
                       static_cast<int>(parts[2]),
                       static_cast<int>(parts[3]),
                       {}};
    // One or more comma-separated numbers; an empty value list or a trailing comma fails, and more
    // than two values fail after parsing.
    while (true) {
        const auto comma = rest.find(',');
        int64_t value = 0;
        if (!ParseNumber(rest.substr(0, comma), value))
            return false;
        entry.values.push_back(value);
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return entry.values.size() <= 2;
}

// Splits on single spaces, so two spaces in a row give an empty token that fails as an entry; an
// empty text gives no entries without checking the header.
std::vector<StateEntry> ParseStateText(const MixerStateText& text)
{
    std::vector<StateEntry> entries;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (first) {
            if (token != StateTextHeader)
                throw MixerError("not a mixer state text");
            first = false;
            continue;
        }
        StateEntry entry;
        if (!ParseEntry(token, entry))
            throw MixerError("unreadable mixer state entry '" + std::string(token.substr(0, 40)) + "'");
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

MixerStateText MixerControl::SaveMixerState(int16_t& /*flags*/, const MixerStateText& stored)
{
    // The stored entries that read, by their key; a text that does not read
    // as a whole lends none.
    std::map<std::string, std::string> kept;
    try {
        // Parsed only as a check: one bad entry throws and empties `kept`, so no part of a damaged
        // text is lent to the new one.
        ParseStateText(stored);
        std::string_view rest = stored;
        while (!rest.empty()) {
            const auto space = rest.find(' ');
            const std::string_view token = rest.substr(0, space);
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
            // The header has no '=' and is skipped; each entry is stored whole under its key, and
            // a later duplicate key replaces an earlier one.
            if (const auto eq = token.find('='); eq != std::string_view::npos)
                kept[std::string(token.substr(0, eq))] = std::string(token);
        }
    } catch (const MixerError&) {
        kept.clear();
    }
    return StateText(&kept);
}

void MixerControl::RestoreMixerState(const MixerStateText& text)
{
    if (text.empty())
        return;
    RequireDevice();
    // Parsing the whole text before any write is what makes an unreadable text change nothing.
    const auto entries = ParseStateText(text);
    std::optional<MixerError> refusal;
    for (const auto& e : entries) {
        // Entries name destinations by code, so they find the right destination even when its
        // index differs on this device.
        const auto dest = FindDestination(static_cast<int16_t>(e.destinationCode));
        if (!dest)
            continue;
        const auto& lines = layout_->destinations[*dest].lines;
        if (e.line >= static_cast<int>(lines.size()) || e.control >= static_cast<int>(lines[e.line].controls.size()))
            continue;
        const auto& control = lines[e.line].controls[e.control];
        // Same indexes but another type means the layout has changed, and the value is not
        // applied.
        if (control.type != e.type)
            continue;
        std::vector<int32_t> values;
        // A saved single value fills every channel: {30000} on a two-channel fader writes {30000,
        // 30000}. A saved second value is dropped for a one-channel control.
        for (int ch = 0; ch < control.channels; ++ch) {
            const int64_t v = e.values[std::min<size_t>(ch, e.values.size() - 1)];
            // Limited first to -1..65535 so the int32_t cast cannot wrap, then by type: 70000
            // becomes 65535 for a fader, 5 becomes 1 for a switch.
            values.push_back(
                Clamp(control.type, static_cast<int32_t>(std::clamp<int64_t>(v, -1, mixer_code::FaderMax))));
        }
        try {
            backend_.Write(Address(*dest, e.line, e.control), values);
        } catch (const MixerError& error) {
            // Only the first refusal is kept and the loop goes on, so one refused control does not
            // stop the rest from being restored.
            if (!refusal)
                refusal = error;
        }
    }
    // Values waiting for the selected control are dropped so they cannot overwrite what was just
    // restored.
    pending_.clear();
    if (refusal)
        throw *refusal;
}

} // namespace tonquill
