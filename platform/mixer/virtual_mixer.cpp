/*
 * Keeps test mixer devices in memory, built from the text descriptions that virtual_mixer.h
 * documents and served through the MixerBackend interface. AddDescription parses line by line and
 * grows, for each Card, the info tree and a values tree of the same destination, line and control
 * shape at the same time; Find relies on that parallel shape to turn an address into both a value
 * vector and its control info. Read, Write and Values all resolve through those trees, and every
 * Write is clamped the same way as the parsed values.
 */
#include "virtual_mixer.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tonquill {

namespace {

// Drops spaces, tabs and carriage returns at both ends, so "  ab \r" becomes "ab" and a line of
// blanks becomes empty.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Accepts only a whole decimal int: "12x" and "" fail because end must reach the last character.
bool ToInt(const std::string& s, int& out)
{
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && error == std::errc() && end == s.data() + s.size();
}

// Builds "destination.line.control" from the three indices, e.g. 0.1.2, used both as the fixed-set
// key and in error text.
std::string ControlKey(const MixerAddress& a)
{
    return std::to_string(a.destination) + "." + std::to_string(a.line) + "." + std::to_string(a.control);
}

// A switch becomes 0 or 1 (5 and -3 both give 1); a fader is limited to 0 through FaderMax.
int32_t Clamp(int16_t type, int32_t v)
{
    return mixer_code::IsSwitch(type) ? (v != 0 ? 1 : 0) : std::clamp<int32_t>(v, 0, mixer_code::FaderMax);
}

} // namespace

// Devices and controls parsed before a failing line stay added, because each is pushed into
// devices_ as soon as it is read.
void VirtualMixerBackend::AddDescription(const std::string& text)
{
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    Card* device = nullptr;
    auto fail = [&](const std::string& why) {
        throw MixerError("mixer description line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        std::string rest;
        std::getline(words, rest);
        rest = Trim(rest);
        if (keyword == "device") {
            // Each new device gets a key from nextKey_, which never goes back down, so an address
            // kept for a removed device cannot match a later device with the same name.
            devices_.push_back(Card{});
            device = &devices_.back();
            device->info.name = rest;
            device->info.key = "virtual:" + std::to_string(nextKey_++);
            continue;
        }
        if (!device)
            fail("'" + keyword + "' before any device");
        auto& info = device->info;
        std::istringstream parts(rest);
        std::string codeText;
        parts >> codeText;
        int code = 0;
        if (!ToInt(codeText, code))
            fail("a number is missing");
        // Every destination, line and control pushed into info is matched here by one push into
        // values, which keeps values[d][l][c] in step with
        // info.destinations[d].lines[l].controls[c].
        if (keyword == "destination") {
            MixerDestinationInfo d;
            d.code = static_cast<int16_t>(code);
            std::getline(parts, d.name);
            d.name = Trim(d.name);
            info.destinations.push_back(d);
            device->values.emplace_back();
        } else if (keyword == "line") {
            if (info.destinations.empty())
                fail("line before any destination");
            const bool recording = info.destinations.back().code == mixer_code::DestinationRecording;
            MixerLineInfo l;
            l.lineCode = static_cast<int16_t>(code);
            l.kind = recording ? mixer_code::KindRecording : mixer_code::KindPlayback;
            l.family = recording ? mixer_code::FamilyRecording : mixer_code::FamilyPlayback;
            std::string word;
            while (parts >> word) {
                const auto eq = word.find('=');
                int v = 0;
                if (eq == std::string::npos || !ToInt(word.substr(eq + 1), v)) {
                    std::string tail;
                    std::getline(parts, tail);
                    l.name = Trim(word + tail);
                    break;
                }
                const std::string key = word.substr(0, eq);
                if (key == "kind")
                    l.kind = static_cast<int16_t>(v);
                else if (key == "family")
                    l.family = static_cast<int16_t>(v);
                else if (key == "class")
                    l.signalClass = static_cast<int16_t>(v);
                else
                    fail("unknown line option '" + key + "'");
            }
            info.destinations.back().lines.push_back(l);
            device->values.back().emplace_back();
        } else if (keyword == "control") {
            if (info.destinations.empty() || info.destinations.back().lines.empty())
                fail("control before any line");
            std::string tail;
            std::getline(parts, tail);
            // The last '=' splits name from values, so a name may itself contain '='.
            const auto eq = tail.rfind('=');
            if (eq == std::string::npos)
                fail("control without '= values'");
            std::string name = Trim(tail.substr(0, eq));
            bool fixed = false;
            if (name.rfind("fixed ", 0) == 0) {
                fixed = true;
                name = Trim(name.substr(6));
            }
            std::istringstream valueWords(tail.substr(eq + 1));
            std::vector<int32_t> values;
            std::string v;
            while (valueWords >> v) {
                int n = 0;
                if (!ToInt(v, n))
                    fail("bad value '" + v + "'");
                // Values are clamped by the control's type code at parse time, so a switch written
                // as 2 is stored as 1.
                values.push_back(Clamp(static_cast<int16_t>(code), n));
            }
            if (values.empty() || values.size() > 2)
                fail("a control has one or two values");
            MixerControlInfo c{name, static_cast<int16_t>(code), static_cast<int>(values.size())};
            auto& lineInfo = info.destinations.back().lines.back();
            lineInfo.controls.push_back(c);
            device->values.back().back().push_back(values);
            if (fixed) {
                // The fixed key uses the control's indices within its own device, which is what
                // Write builds from the caller's address.
                const MixerAddress a{info.key, static_cast<int>(info.destinations.size() - 1),
                                     static_cast<int>(info.destinations.back().lines.size() - 1),
                                     static_cast<int>(lineInfo.controls.size() - 1)};
                device->fixed.insert(ControlKey(a));
            }
        } else {
            fail("unknown keyword '" + keyword + "'");
        }
    }
}

void VirtualMixerBackend::AddFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw MixerError("cannot read mixer description " + path);
    std::ostringstream text;
    text << in.rdbuf();
    AddDescription(text.str());
}

void VirtualMixerBackend::RemoveDevice(const std::string& name)
{
    // Every device with that name goes; addresses that pointed at them then fail in Find with "the
    // mixer device is gone".
    std::erase_if(devices_, [&](const Card& d) { return d.info.name == name; });
}

int VirtualMixerBackend::DeviceCount()
{
    return static_cast<int>(devices_.size());
}

MixerDeviceInfo VirtualMixerBackend::Device(int index)
{
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        throw MixerError("no mixer device " + std::to_string(index));
    // Returns a copy of the info, so callers cannot change the stored tree.
    return devices_[index].info;
}

VirtualMixerBackend::Card& VirtualMixerBackend::Find(const MixerAddress& a, std::vector<int32_t>*& values,
                                                     const MixerControlInfo*& control)
{
    // Matches on the device key, not the name; at() turns any index past the end into MixerError
    // naming the address.
    for (auto& d : devices_) {
        if (d.info.key != a.key)
            continue;
        try {
            values = &d.values.at(a.destination).at(a.line).at(a.control);
            control = &d.info.destinations.at(a.destination).lines.at(a.line).controls.at(a.control);
        } catch (const std::out_of_range&) {
            throw MixerError("no control " + ControlKey(a) + " on " + d.info.name);
        }
        return d;
    }
    throw MixerError("the mixer device is gone");
}

std::vector<int32_t> VirtualMixerBackend::Read(const MixerAddress& address)
{
    std::vector<int32_t>* values = nullptr;
    const MixerControlInfo* control = nullptr;
    Find(address, values, control);
    return *values;
}

void VirtualMixerBackend::Write(const MixerAddress& address, const std::vector<int32_t>& values)
{
    std::vector<int32_t>* stored = nullptr;
    const MixerControlInfo* control = nullptr;
    Card& d = Find(address, stored, control);
    // A fixed control is refused before the channel count is checked, and a refused or failed
    // write does not count in writes_.
    if (d.fixed.count(ControlKey(address)))
        throw MixerError("control '" + control->name + "' refuses the value");
    if (values.size() != stored->size())
        throw MixerError("control '" + control->name + "' has " + std::to_string(stored->size()) + " channels");
    for (size_t i = 0; i < values.size(); ++i)
        (*stored)[i] = Clamp(control->type, values[i]);
    ++writes_;
}

std::vector<int32_t> VirtualMixerBackend::Values(const std::string& device, const std::string& control) const
{
    // Returns the first control with that name, searching destinations, lines and controls in
    // order, and moves on to a later device of the same name when the first has no such control.
    for (const auto& d : devices_) {
        if (d.info.name != device)
            continue;
        for (size_t i = 0; i < d.info.destinations.size(); ++i)
            for (size_t l = 0; l < d.info.destinations[i].lines.size(); ++l)
                for (size_t c = 0; c < d.info.destinations[i].lines[l].controls.size(); ++c)
                    if (d.info.destinations[i].lines[l].controls[c].name == control)
                        return d.values[i][l][c];
    }
    throw MixerError("no control '" + control + "' on '" + device + "'");
}

} // namespace tonquill
