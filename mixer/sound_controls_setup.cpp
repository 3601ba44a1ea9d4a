/*
 * Finds, for each slot of the program's mixer slot table, the mixer line and control that serve
 * it, and records that selection's destination, line and control indices with the control's
 * current value. Below OS major version 6, SetUp::Run works through both mixers in a fixed order:
 * a direct select by destination and line comes first, with type-code selects and scans of line
 * names and codes as fallbacks. From version 6 on, only the playback mixer is scanned, by control
 * name, for the speaker level and mute. Every step acts on the mixer's current selection, and
 * Record reads that selection, so a record must follow the select or scan that chose the control.
 * A MixerError ends either search and leaves the slots not yet reached unchanged.
 */
#include "sound_controls_setup.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

namespace tonquill {

namespace {

using namespace mixer_code;

std::string Upper(std::string s)
{
    // Characters go through unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool Has(const std::string& text, const char* word)
{
    // The test is case-sensitive. Callers pass Seen::upper for tests that ignore case and
    // Seen::name where case matters, as in the boost test.
    return text.find(word) != std::string::npos;
}

// What a line or control scan looks at for each candidate.
struct Seen {
    int16_t type = 0;     // control type of the selection
    int16_t lineCode = 0; // first code of GetLineTypes2
    int16_t kind = 0;     // first code of GetLineTypes
    int16_t second = 0;   // second code of GetLineTypes
    std::string name;     // SelectionName as it is
    std::string upper;    // and in upper case
};

using Test = std::function<bool(const Seen&)>;

Seen Look(MixerControl& mixer, bool lineTypes)
{
    Seen s;
    int16_t channels = 0, items = 0, t3 = 0, t4 = 0;
    int32_t minimum = 0, maximum = 0;
    // The control type is read for every candidate, and the line codes only for line scans.
    // Channels, items, range and the extra codes are discarded.
    mixer.GetControlInfo(s.type, channels, items, minimum, maximum);
    if (lineTypes) {
        mixer.GetLineTypes2(s.lineCode, t3, t4, items);
        mixer.GetLineTypes(s.kind, s.second, t3, t4);
    }
    s.name = mixer.SelectionName();
    s.upper = Upper(s.name);
    return s;
}

// Selects each line of the selected destination in turn and stops at the
// first that passes; without one the last line stays selected.
bool LineScan(MixerControl& mixer, const Test& test)
{
    // With no lines, the selection stays as it was and the scan returns false.
    const int16_t count = mixer.LineCount();
    for (int16_t i = 0; i < count; ++i) {
        mixer.SetLineIndex(i);
        if (test(Look(mixer, true)))
            return true;
    }
    return false;
}

// The same over the controls of the selected line.
bool ControlScan(MixerControl& mixer, const Test& test)
{
    const int16_t count = mixer.ControlCount();
    for (int16_t j = 0; j < count; ++j) {
        mixer.SetControlIndex(j);
        if (test(Look(mixer, false)))
            return true;
    }
    return false;
}

class SetUp {
public:
    SetUp(ProgramState& state, MixerControl& output, MixerControl& lineIn)
        : state_(state), slots_(state.MixerSlots), output_(output), lineIn_(lineIn)
    {
    }

    void Run();

private:
    void Record(int n, MixerControl& mixer)
    {
        // The indices are read from whatever the mixer has selected at this moment, so Record must
        // come straight after the select or scan that chose the control.
        int16_t line = mixer.LineIndex();
        int16_t destination = mixer.DestinationIndex();
        int16_t control = mixer.ControlIndex();
        slots_[n] = ReadMixerSlot(mixer, line, destination, control);
    }
    void Missing(int n) { slots_[n] = MissingMixerSlot; }
    void RecordIf(bool found, int n, MixerControl& mixer)
    {
        if (found)
            Record(n, mixer);
        else
            Missing(n);
    }
    // Zero from the select means the control was found. The left and right levels it returns are
    // dropped; only the selection it leaves matters.
    bool Volume(MixerControl& mixer, int16_t destination, int16_t line)
    {
        float left = 0, right = 0;
        return mixer.SelectVolumeControl(destination, line, left, right) == 0;
    }
    bool Switch(MixerControl& mixer, int16_t destination, int16_t line)
    {
        int16_t state = 0;
        return mixer.SelectSwitchControl(destination, line, state) == 0;
    }
    void RecordSelect(int n, int16_t line, const char* suffix);

    ProgramState& state_;
    MixerSlotTable& slots_;
    MixerControl& output_;
    MixerControl& lineIn_;
};

// Line-in on the playback side: by name, or by its codes.
bool PlaybackLineIn(const Seen& s)
{
    return Has(s.upper, "LIN") || (s.type == ControlFader && s.lineCode == LineLineIn && s.kind == KindPlayback);
}

void SetUp::Run()
{
    // Playback mixer.
    RecordIf(Volume(output_, DestinationPlayback, LineMaster), slot::MasterVolume, output_);
    RecordIf(Switch(output_, DestinationPlayback, LineMaster), slot::MasterMute, output_);
    // The type-code select runs only when the direct select fails, because || stops at the first
    // success.
    RecordIf(Volume(output_, DestinationPlayback, LineMicrophone) ||
                 output_.SelectControlByType(KindPlayback, FamilyPlayback, LineMicrophone, LineMicrophone,
                                             ControlFader) == 0,
             slot::MicMonitorVolume, output_);
    RecordIf(
        Switch(output_, DestinationPlayback, LineMicrophone) ||
            output_.SelectControlByType(KindPlayback, FamilyPlayback, LineMicrophone, LineMicrophone, ControlMute) == 0,
        slot::MicMonitorMute, output_);

    if (Volume(output_, DestinationPlayback, LineLineIn)) {
        Record(slot::LineInMonitorVolume, output_);
    } else {
        // The type-code select's result is not checked; the scan of names and codes decides the
        // slot.
        output_.SelectLineByType4(KindPlayback, FamilyPlayback, LineLineIn, 0);
        RecordIf(LineScan(output_, PlaybackLineIn), slot::LineInMonitorVolume, output_);
    }

    if (Volume(output_, DestinationPlayback, LineWave)) {
        Record(slot::WaveVolume, output_);
        RecordIf(Switch(output_, DestinationPlayback, LineWave), slot::WaveMute, output_);
    } else {
        // Here the scan runs even when the type-code select succeeded. Either success records the
        // slot, with whatever line the scan left selected.
        const int16_t r = output_.SelectLineByType2(KindPlayback, ClassWave);
        const bool matched = LineScan(output_, [](const Seen& s) {
            return Has(s.upper, "WAV") ||
                   (s.type == ControlFader && s.lineCode == LineWave && s.second == FamilyPlayback);
        });
        RecordIf(matched || r == 0, slot::WaveVolume, output_);
        // The wave mute is looked for among the controls of that same selected line.
        RecordIf(ControlScan(output_, [](const Seen& s) { return s.type == ControlMute; }), slot::WaveMute, output_);
    }

    if (Switch(output_, DestinationPlayback, LineLineIn)) {
        Record(slot::LineInMonitorMute, output_);
    } else if (output_.SelectLineByType4(KindPlayback, FamilyPlayback, LineLineIn, FamilyPlayback) != 0) {
        Missing(slot::LineInMonitorMute);
    } else {
        // Neither scan's result is checked. The slot records whatever line and control are
        // selected when the scans end.
        LineScan(output_, PlaybackLineIn);
        ControlScan(output_, [](const Seen& s) { return s.type == ControlMute || Has(s.upper, "MUT"); });
        Record(slot::LineInMonitorMute, output_);
    }

    // Recording mixer.
    if (Volume(lineIn_, DestinationRecording, LineLineIn)) {
        Record(slot::LineInRecordLevel, lineIn_);
    } else {
        lineIn_.SelectLineByType4(KindRecording, FamilyRecording, LineLineIn, FamilyRecording);
        RecordIf(LineScan(lineIn_,
                          [](const Seen& s) {
                              return (s.type == ControlFader && s.lineCode == LineLineIn && s.kind == KindRecording) ||
                                     Has(s.upper, "LIN");
                          }),
                 slot::LineInRecordLevel, lineIn_);
    }

    // The scan looks at the controls of the line that the line-in level step left selected, for a
    // switch whose name has neither MUT nor AGC. Without one, only currentValue becomes 2.0, and
    // the slot's indices keep their earlier values.
    if (ControlScan(lineIn_, [](const Seen& s) {
            return s.type == ControlSwitch && !Has(s.upper, "MUT") && !Has(s.upper, "AGC");
        }))
        Record(slot::RecordWithoutMonitor, lineIn_);
    else
        slots_[slot::RecordWithoutMonitor].currentValue = 2.0f;

    RecordIf(Volume(lineIn_, DestinationRecording, LineMicrophone), slot::MicRecordLevel, lineIn_);

    // The boost: on the recording line, else beside the microphone's monitor
    // mute on either mixer. The name test is case-sensitive.
    const Test boost = [](const Seen& s) {
        return (s.type == ControlSwitch || s.type == ControlOtherSwitch) &&
               (Has(s.name, "AGC") || Has(s.name, "ain") || Has(s.name, "20") || Has(s.name, "oost"));
    };
    // Here 2.0 is the not-found value. Each later search runs only while it remains, so the first
    // place that yields a boost switch wins, in this order: the selected recording line, the
    // microphone's monitor switch on the recording mixer, then the one on the playback mixer.
    slots_[slot::MicBoost].currentValue = 2.0f;
    if (ControlScan(lineIn_, boost)) {
        Record(slot::MicBoost, lineIn_);
        state_.BoostMixer = MixerInstance::LineInMixer;
    }
    if (slots_[slot::MicBoost].currentValue == 2.0f) {
        // The select's result is ignored. If it fails, the scan runs over whatever line is still
        // selected.
        Switch(lineIn_, DestinationPlayback, LineMicrophone);
        if (ControlScan(lineIn_, boost)) {
            Record(slot::MicBoost, lineIn_);
            state_.BoostMixer = MixerInstance::LineInMixer;
        }
    }
    if (slots_[slot::MicBoost].currentValue == 2.0f) {
        Switch(output_, DestinationPlayback, LineMicrophone);
        if (ControlScan(output_, boost)) {
            Record(slot::MicBoost, output_);
            state_.BoostMixer = MixerInstance::OutputMixer;
        }
    }

    // The microphone goes first. So when both selects report state 1, the line-in suffix is the
    // one kept, and a failed line-in select clears a suffix the microphone set.
    RecordSelect(slot::MicRecordSelect, LineMicrophone, "(Microphone)");
    RecordSelect(slot::LineInRecordSelect, LineLineIn, "(LineIn)");
}

// A record-select slot: its state also names the input jack in use.
void SetUp::RecordSelect(int n, int16_t line, const char* suffix)
{
    int16_t state = 0;
    if (lineIn_.SelectSwitchControl(DestinationRecording, line, state) == 0) {
        Record(n, lineIn_);
        // The stored value is the switch state from the select, not the control value that Record
        // read.
        slots_[n].currentValue = state;
        if (state == 1)
            state_.Win2KInput = suffix;
    } else {
        Missing(n);
        state_.Win2KInput.clear();
    }
}

} // namespace

MixerSlot ReadMixerSlot(MixerControl& mixer, int16_t& line, int16_t& destination, int16_t& control)
{
    // A line of -1 gives the missing slot without touching the mixer.
    if (line == -1)
        return MissingMixerSlot;
    int16_t type = 0, channels = 0, items = 0;
    int32_t minimum = 0, maximum = 0;
    mixer.GetControlInfo(type, channels, items, minimum, maximum);
    const int32_t value = mixer.GetControlValue(0);
    // A fader's value is divided by 655.35, so 65535 gives 100.0 and 32768 about 50.0. Other
    // control types keep the raw value.
    const float current = type == ControlFader ? static_cast<float>(value / 655.35) : static_cast<float>(value);
    return MixerSlot{destination, line, control, current, 0, 0, 0};
}

void SetUpSoundControls(ProgramState& state, MixerControl& OutputMixer, MixerControl& LineInMixer)
{
    // The recording mixer is not used on this path.
    if (state.OsMajorVersion >= 6) {
        SetUpVistaSoundControls(state, OutputMixer);
        return;
    }
    try {
        SetUp(state, OutputMixer, LineInMixer).Run();
    } catch (const MixerError&) {
        // A mixer that fails (a device gone, a control refusing) ends the
        // search here; the slots not reached keep their values.
    }
}

void SetUpVistaSoundControls(ProgramState& state, MixerControl& OutputMixer)
{
    auto& table = state.MixerSlots;
    // Only the level's control index is reset beforehand, and it stays -1 when no control name
    // contains VOL. The mute slot keeps its earlier entry when no name contains MUT.
    table[slot::SpeakerLevel].selControl = -1;
    try {
        const int16_t lines = OutputMixer.LineCount();
        for (int16_t i = 0; i < lines; ++i) {
            OutputMixer.SetLineIndex(i);
            const int16_t controls = OutputMixer.ControlCount();
            for (int16_t j = 0; j < controls; ++j) {
                OutputMixer.SetControlIndex(j);
                // Every control of every line is tried, and later matches overwrite earlier ones,
                // so the last matching control in scan order wins. A name with both VOL and MUT
                // fills both slots.
                const std::string upper = Upper(OutputMixer.SelectionName());
                const bool volume = Has(upper, "VOL");
                const bool mute = Has(upper, "MUT");
                if (!volume && !mute)
                    continue;
                // The raw control value is stored, without the fader scaling that ReadMixerSlot
                // applies.
                const auto value = static_cast<float>(OutputMixer.GetControlValue(0));
                for (const auto& [hit, n] :
                     {std::pair{volume, slot::SpeakerLevel}, std::pair{mute, slot::SpeakerMute}}) {
                    if (!hit)
                        continue;
                    table[n].selDestination = OutputMixer.DestinationIndex();
                    table[n].selLine = OutputMixer.LineIndex();
                    // j is the loop index that SetControlIndex has just selected.
                    table[n].selControl = j;
                    table[n].currentValue = value;
                }
            }
        }
    } catch (const MixerError&) {
        // As on the legacy path: the set-up stops, nothing is raised further.
    }
}

} // namespace tonquill
