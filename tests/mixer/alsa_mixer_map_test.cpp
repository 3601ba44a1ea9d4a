// The ALSA element mapping, over element tables read from fixtures, and the
// set-up of the slot table on such cards.
#include "alsa_mixer_map.h"
#include "desktop_tools.h"
#include "recording_shell.h"
#include "sound_controls_setup.h"

#include "mixer_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tonquill {
namespace {

using test::MixerFixture;

// Reads "<element>[,<index>]: <capabilities>" lines (see the fixtures).
std::vector<AlsaMixerElement> ReadElements(const std::string& text)
{
    std::vector<AlsaMixerElement> elements;
    std::istringstream in(text);
    std::string line;
    // Each line describes one element, and blank lines and lines starting with '#' are skipped.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto colon = line.find(':');
        AlsaMixerElement e;
        e.name = line.substr(0, colon);
        // "Capture,1" gives the name Capture and index 1; without a comma the index is left as
        // constructed.
        if (const auto comma = e.name.find(','); comma != std::string::npos) {
            e.index = static_cast<unsigned>(std::stoi(e.name.substr(comma + 1)));
            e.name.resize(comma);
        }
        std::istringstream words(line.substr(colon + 1));
        std::string word;
        bool mono = false, joined = false;
        while (words >> word) {
            if (word == "mono") {
                mono = true;
            } else if (word == "joined") {
                joined = true;
            } else if (word == "pvolume" || word == "cvolume") {
                AlsaElementSide& s = word[0] == 'p' ? e.playback : e.capture;
                std::string range;
                words >> range;
                s.hasVolume = true;
                s.volumeMin = std::stol(range.substr(0, range.find("..")));
                s.volumeMax = std::stol(range.substr(range.find("..") + 2, range.find('=')));
                s.channels = {AlsaChannelValue{0, std::stol(range.substr(range.find('=') + 1))}};
            } else if (word.rfind("pswitch", 0) == 0 || word.rfind("cswitch", 0) == 0) {
                AlsaElementSide& s = word[0] == 'p' ? e.playback : e.capture;
                s.hasSwitch = true;
                if (s.channels.empty())
                    s.channels = {AlsaChannelValue{}};
                s.channels[0].on = word.substr(word.find('=') + 1) == "on";
            } else if (word == "enum") {
                std::string rest;
                std::getline(words, rest);
                rest = rest.substr(1);
                e.enumerated = true;
                e.item = static_cast<unsigned>(std::stoi(rest.substr(rest.rfind('=') + 1)));
                std::istringstream items(rest.substr(0, rest.rfind('=')));
                for (std::string item; std::getline(items, item, '|');)
                    e.items.push_back(item);
            }
        }
        // Unless the element is mono, each side that has a channel gets a second one with id 1,
        // copying channel 0's volume and switch. The joined word marks the volume and switch of
        // both sides as joined.
        for (AlsaElementSide* s : {&e.playback, &e.capture}) {
            if (!mono && !s->channels.empty())
                s->channels.push_back(AlsaChannelValue{1, s->channels[0].volume, 0, false, s->channels[0].on});
            s->joinedVolume = s->joinedSwitch = joined;
        }
        elements.push_back(e);
    }
    return elements;
}

// Returns the file's whole text, or an empty string if the path cannot be opened.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An element store over a table, recording nothing but the values.
class TableStore : public AlsaElementStore {
public:
    // Holds a reference to the caller's table, so writes made through the store show up in that
    // table, and the table must outlive the store.
    explicit TableStore(std::vector<AlsaMixerElement>& elements) : elements_(elements) {}
    // Returns a copy, so the mixer sees a snapshot of the table as of this call.
    std::vector<AlsaMixerElement> Elements() override { return elements_; }
    // A negative channel means every channel. The value is clamped to the side's min..max, and a
    // side without a volume throws AlsaError.
    void SetVolume(const std::string& name, unsigned index, AlsaSide side, int channel, long value) override
    {
        auto& s = Side(name, index, side);
        if (!s.hasVolume)
            throw AlsaError(0, "no volume");
        for (auto& c : s.channels)
            if (channel < 0 || c.id == channel)
                c.volume = std::clamp(value, s.volumeMin, s.volumeMax);
    }
    // Uses the same channel rule as SetVolume.
    void SetSwitch(const std::string& name, unsigned index, AlsaSide side, int channel, bool on) override
    {
        for (auto& c : Side(name, index, side).channels)
            if (channel < 0 || c.id == channel)
                c.on = on;
    }
    void SetItem(const std::string& name, unsigned index, unsigned item) override { Find(name, index).item = item; }

private:
    // Matches name and index together; an unknown pair throws AlsaError.
    AlsaMixerElement& Find(const std::string& name, unsigned index)
    {
        for (auto& e : elements_)
            if (e.name == name && e.index == index)
                return e;
        throw AlsaError(0, "no element " + name);
    }
    AlsaElementSide& Side(const std::string& name, unsigned index, AlsaSide side)
    {
        auto& e = Find(name, index);
        return side == AlsaSide::Playback ? e.playback : e.capture;
    }
    std::vector<AlsaMixerElement>& elements_;
};

// A backend with one card per element table.
class TableCards {
public:
    // Reads the named fixture into a new table. The card's position in the list becomes part of
    // its device key.
    void Add(const std::string& cardName, const std::string& fixture)
    {
        tables_.push_back({cardName, ReadElements(ReadFile(MixerFixture(fixture)))});
    }
    // The card list gives each table the key "table:<i>", and the opener skips the six-character
    // "table:" prefix to find the table, with at() throwing for an unknown index. Both lambdas
    // capture this, so the TableCards must outlive the backend.
    AlsaMixerBackend Backend()
    {
        return AlsaMixerBackend(
            [this] {
                std::vector<AlsaMixerCard> cards;
                for (size_t i = 0; i < tables_.size(); ++i)
                    cards.push_back({tables_[i].first, "table:" + std::to_string(i)});
                return cards;
            },
            [this](const std::string& device) {
                const size_t i = std::stoul(device.substr(6));
                return std::make_unique<TableStore>(tables_.at(i).second);
            });
    }
    // Finds an element across every table by name and index, so tests can read or change the
    // values the store sees.
    AlsaMixerElement& Element(const std::string& name, unsigned index = 0)
    {
        for (auto& t : tables_)
            for (auto& e : t.second)
                if (e.name == name && e.index == index)
                    return e;
        throw std::runtime_error("no element " + name);
    }

private:
    std::vector<std::pair<std::string, std::vector<AlsaMixerElement>>> tables_;
};

// One expected line: dest is the destination's position (0 or 1), followed by the line name, its
// line code, and each control's name and type in order.
struct Expect {
    int dest;
    const char* line;
    int16_t lineCode;
    std::vector<std::pair<std::string, int16_t>> controls;
};

// Returns the first line with that name in the destination, or null if there is none; at() throws
// for a destination position past the end.
const MixerLineInfo* FindLine(const AlsaMixerMap& map, int dest, const std::string& name)
{
    for (const auto& l : map.destinations.at(dest).lines)
        if (l.name == name)
            return &l;
    return nullptr;
}

TEST(AlsaMixerMapTest, ElementNamesMapOntoLinesAndControls)
{
    const struct {
        const char* elements;
        Expect expect;
    } cases[] = {
        {"Master: pvolume 0..31=1 pswitch=on", {0, "Master", 32, {{"Master Volume", 133}, {"Master Mute", 453}}}},
        {"master: pvolume 0..31=1", {0, "Master", 32, {{"Master Volume", 133}}}},
        {"PCM: pvolume 0..255=1", {0, "Wave", 31, {{"Wave Volume", 133}}}},
        {"Mic: pvolume 0..31=1 pswitch=on cswitch=on",
         {0, "Microphone", 28, {{"Microphone Volume", 133}, {"Microphone Mute", 453}}}},
        {"Mic: pvolume 0..31=1 pswitch=on cswitch=on", {1, "Microphone", 28, {{"Microphone Select", 450}}}},
        {"Front Mic: pvolume 0..31=1", {0, "Front Microphone", 28, {{"Front Microphone Volume", 133}}}},
        {"Line: cvolume 0..31=1 cswitch=on", {1, "Line In", 19, {{"Line In Volume", 133}, {"Line In Select", 450}}}},
        {"CD: pvolume 0..31=1", {0, "CD Audio", 0, {{"CD Audio Volume", 133}}}},
        {"IEC958: pswitch=on", {0, "IEC958", 0, {{"IEC958 Switch", 454}}}},
        {"Capture: cvolume 0..63=1 cswitch=on", {1, "Capture", 0, {{"Capture Volume", 133}, {"Capture Mute", 453}}}},
        {"Capture,1: cvolume 0..63=1", {1, "Capture 2", 0, {{"Capture 2 Volume", 133}}}},
        {"Mic Boost: pvolume 0..3=1", {0, "Microphone", 28, {{"Mic Boost", 451}}}},
        {"Mic Boost (+20dB): pswitch=on", {0, "Microphone", 28, {{"Mic Boost (+20dB)", 451}}}},
        {"Mic Boost: cvolume 0..3=1", {1, "Microphone", 28, {{"Mic Boost", 451}}}},
        {"Capture Source: enum Mic|Line|Mix=0", {1, "Line In", 19, {{"Line In Select", 450}}}},
    };
    // Each case maps one element on its own. The same Mic element yields a playback line with
    // volume and mute and a recording line with a select. "master" maps to Master, so the name
    // match ignores case. Capture at index 1 becomes "Capture 2". Mic Boost lands on the playback
    // or recording Microphone line according to its side.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements);
        const AlsaMixerMap map = MapAlsaElements(ReadElements(c.elements));
        // The map always has two destinations with codes 1024 and 1025. The line found has kind 5
        // and family 53 in the first, and kind 8 and family 52 in the second.
        ASSERT_EQ(map.destinations.size(), 2u);
        EXPECT_EQ(map.destinations[0].code, 1024);
        EXPECT_EQ(map.destinations[1].code, 1025);
        const MixerLineInfo* line = FindLine(map, c.expect.dest, c.expect.line);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->lineCode, c.expect.lineCode);
        EXPECT_EQ(line->kind, c.expect.dest == 0 ? 5 : 8);
        EXPECT_EQ(line->family, c.expect.dest == 0 ? 53 : 52);
        std::vector<std::pair<std::string, int16_t>> controls;
        for (const auto& control : line->controls)
            controls.emplace_back(control.name, control.type);
        EXPECT_EQ(controls, c.expect.controls);
    }
}

TEST(AlsaMixerMapTest, OtherListsAreLeftOutAndMasterLeads)
{
    // The expected lists are complete, so any other element in the fixture produces no line, and
    // Master leads the playback list.
    const AlsaMixerMap map = MapAlsaElements(ReadElements(ReadFile(MixerFixture("hda.elements"))));
    std::vector<std::string> playback, recording;
    for (const auto& l : map.destinations[0].lines)
        playback.push_back(l.name);
    for (const auto& l : map.destinations[1].lines)
        recording.push_back(l.name);
    EXPECT_EQ(playback,
              (std::vector<std::string>{"Master", "Headphone", "Wave", "Front Microphone", "Microphone", "Line In"}));
    EXPECT_EQ(recording,
              (std::vector<std::string>{"Capture", "Capture 2", "Front Microphone", "Microphone", "Line In"}));
    EXPECT_EQ(map.destinations[0].lines[2].signalClass, 49);
}

TEST(AlsaMixerBackendTest, ValuesConvertBothWays)
{
    TableCards cards;
    cards.Add("HDA Intel", "hda.elements");
    AlsaMixerBackend backend = cards.Backend();
    MixerControl mixer(backend);
    ASSERT_EQ(mixer.MixerDeviceCount(), 1);
    EXPECT_EQ(mixer.MixerDeviceName(), "HDA Intel");

    float left = 0, right = 0;
    // 1024 and 32 address the first destination's Master line, as in the mapping cases.
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 32, left, right), 0);
    EXPECT_EQ(mixer.GetControlValue(0), 45197); // 60 of 0..87
    mixer.SetControlValue(0, 32768);
    mixer.ApplyControlValue();
    EXPECT_EQ(cards.Element("Master").playback.channels[0].volume, 44); // 43.5 rounds up

    int16_t state = 0;
    ASSERT_EQ(mixer.SelectSwitchControl(1024, 32, state), 0);
    EXPECT_EQ(state, 0); // the switch is on: not muted
    // Writing 1 (muted) turns the underlying switch off.
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    EXPECT_FALSE(cards.Element("Master").playback.channels[0].on);

    // Left and right of a stereo element.
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 31, left, right), 0);
    mixer.SetControlValue(0, 0);
    mixer.SetControlValue(1, 65535);
    mixer.ApplyControlValue();
    EXPECT_EQ(cards.Element("PCM").playback.channels[0].volume, 0);
    EXPECT_EQ(cards.Element("PCM").playback.channels[1].volume, 255);

    // A stepped boost reads as a switch and goes to its top or bottom.
    ASSERT_EQ(mixer.SelectControlByType(5, 53, 28, 0, 451), 0);
    EXPECT_EQ(mixer.SelectionName(), "Front Mic Boost");
    EXPECT_EQ(mixer.GetControlValue(0), 0);
    mixer.SetControlValue(0, 1);
    mixer.ApplyControlValue();
    EXPECT_EQ(cards.Element("Front Mic Boost").playback.channels[0].volume, 3);

    // The input list: the chosen item is the recording line.
    ASSERT_EQ(mixer.SelectSwitchControl(1025, 28, state), 0);
    EXPECT_EQ(mixer.SelectionName(), "Front Microphone Select");
    EXPECT_EQ(state, 0);
    // Choosing line code 19 (Line In) as the record source writes item index 2 of the fixture's
    // Capture Source list.
    mixer.SetRecordSource(1025, 19, 1);
    EXPECT_EQ(cards.Element("Capture Source").item, 2u);

    // Clearing hasVolume makes the store throw on the next volume write. The selection still
    // succeeds, and the failure surfaces as MixerError from ApplyControlValue.
    cards.Element("Master").playback.hasVolume = false; // the element changed under us
    ASSERT_EQ(mixer.SelectVolumeControl(1024, 32, left, right), 0);
    mixer.SetControlValue(0, 1);
    EXPECT_THROW(mixer.ApplyControlValue(), MixerError);
}

TEST(AlsaMixerBackendTest, StateTextRoundTripsOnACard)
{
    TableCards cards;
    cards.Add("AC97", "ac97.elements");
    AlsaMixerBackend backend = cards.Backend();
    MixerControl mixer(backend);
    int16_t flags = 0;
    // Saved from the untouched AC97 table. Two values are then changed directly in the table, and
    // the record source is changed through the mixer, so the next saved text must differ.
    const MixerStateText saved = mixer.SaveMixerState(flags);
    cards.Element("Master").playback.channels[1].volume = 3;
    cards.Element("CD").capture.channels[0].on = true;
    mixer.SetRecordSource(1025, 19, 1);
    EXPECT_NE(mixer.SaveMixerState(flags), saved);
    // Restoring writes the saved values back, so saving again gives the same text and Master's
    // right channel is back at 20.
    mixer.RestoreMixerState(saved);
    EXPECT_EQ(mixer.SaveMixerState(flags), saved);
    EXPECT_EQ(cards.Element("Master").playback.channels[1].volume, 20);
}

TEST(AlsaMixerBackendTest, ClassicCardFillsTheSlotTable)
{
    TableCards cards;
    cards.Add("AC97", "ac97.elements");
    AlsaMixerBackend backend = cards.Backend();
    // Two controls over the same backend, which SetUpSoundControls uses to fill the slot table in
    // state.
    MixerControl OutputMixer(backend), LineInMixer(backend);
    ProgramState state;
    state.OsMajorVersion = 5;
    SetUpSoundControls(state, OutputMixer, LineInMixer);
    const auto& table = state.MixerSlots;
    // Volume slots hold a percentage of the raw range: 20 of 0..31 gives 20 / 31 * 100 ≈ 64.52,
    // and the line-in monitor at 10 gives ≈ 32.26. The switch and select slots here hold 0 or 1.
    EXPECT_NEAR(table[slot::MasterVolume].currentValue, 20 / 31.0 * 100, 0.01);
    EXPECT_EQ(table[slot::MasterMute].currentValue, 0.0f);
    EXPECT_EQ(table[slot::WaveVolume].currentValue, 100.0f);
    EXPECT_EQ(table[slot::MicMonitorMute].currentValue, 1.0f);
    EXPECT_NEAR(table[slot::LineInMonitorVolume].currentValue, 10 / 31.0 * 100, 0.01);
    EXPECT_EQ(table[slot::MicBoost].currentValue, 1.0f);
    EXPECT_EQ(state.BoostMixer, MixerInstance::LineInMixer); // beside the monitor mute
    EXPECT_EQ(table[slot::MicRecordSelect].currentValue, 1.0f);
    EXPECT_EQ(table[slot::LineInRecordSelect].currentValue, 0.0f);
    EXPECT_EQ(table[slot::MicRecordLevel], MissingMixerSlot); // AC'97 records through one gain
    EXPECT_EQ(state.Win2KInput, "(Microphone)");

    // The slot addresses work for writing: the line-in record select.
    LineInMixer.SetDestinationIndex(table[slot::LineInRecordSelect].selDestination);
    LineInMixer.SetLineIndex(table[slot::LineInRecordSelect].selLine);
    LineInMixer.SetControlIndex(table[slot::LineInRecordSelect].selControl);
    EXPECT_EQ(LineInMixer.SelectionName(), "Line In Select");
}

// The program's mixer list is the hardware cards, then the cards the ALSA
// configuration defines: a device's position in it is not its card number
// once the numbers have a gap, and a configured card has none. The card's
// mixer tool opens the device the mixer device is, by its key.
TEST(AlsaMixerBackendTest, CardMixerToolOpensTheListedDeviceItself)
{
    std::vector<AlsaMixerElement> none;
    // Three cards: two hardware keys with a gap in their numbers (0 and 2) and one configured key
    // with no number. The store is an empty table, since only names and keys matter here.
    AlsaMixerBackend backend(
        [] {
            return std::vector<AlsaMixerCard>{
                {"HDA Intel PCH", "hw:0"}, {"USB Audio CODEC", "hw:2"}, {"Radio Link", "radio"}};
        },
        [&none](const std::string&) { return std::make_unique<TableStore>(none); });
    RecordingShell shell;
    shell.programsOnPath = {{"alsamixer", "/usr/bin/alsamixer"}, {"xterm", "/usr/bin/xterm"}};
    const struct {
        int16_t position; // the mixer index device creation matched
        const char* name;
        QStringList arguments;
    } cases[] = {
        {0, "HDA Intel PCH", {"-c", "0"}},
        {1, "USB Audio CODEC", {"-c", "2"}},
        {2, "Radio Link", {"-D", "radio"}},
    };
    MixerControl mixer(backend);
    // For an hw:N key the tool passes -c with the number from the key, not the list position; any
    // other key is passed with -D. Each command runs alsamixer inside xterm, both resolved through
    // the shell's path, with the capture view.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mixer.SetMixerDeviceIndex(c.position);
        ASSERT_EQ(mixer.MixerDeviceName(), c.name);
        const QString device = QString::fromStdString(mixer.Layout().key);
        EXPECT_EQ(CardMixerTool(shell, device, CardMixerView::Capture).arguments,
                  QStringList({"/usr/bin/xterm", "-e", "/usr/bin/alsamixer"}) + c.arguments +
                      QStringList({"-V", "capture"}));
    }
}

TEST(AlsaMixerBackendTest, UnopenableCardRaises)
{
    // The single listed card is opened through real ALSA by OpenAlsaElementStore.
    AlsaMixerBackend backend([] { return std::vector<AlsaMixerCard>{{"Gone", "hw:97"}}; }, OpenAlsaElementStore);
    // The count comes from the list alone: the card is counted, yet opening it raises MixerError.
    EXPECT_EQ(backend.DeviceCount(), 1);
    EXPECT_THROW(backend.Device(0), MixerError);
    MixerControl mixer(backend);
    // Constructing a MixerControl over it does not raise, and no device is selected (index -1);
    // selecting device 0 explicitly raises.
    EXPECT_EQ(mixer.MixerDeviceIndex(), -1);
    EXPECT_THROW(mixer.SetMixerDeviceIndex(0), MixerError);
}

} // namespace
} // namespace tonquill
