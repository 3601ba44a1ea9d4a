// One mixer-control instance: a mixer device of a backend and a selection
// (destination, line, control) within it, with the members the program's
// mixer code calls.
//
// Selecting a device selects its first destination, that destination's first
// line and that line's first control; selecting a destination or a line does
// the same below it. A line without controls leaves no control selected:
// ControlIndex reads -1, GetControlInfo gives type 0 and GetControlValue -1,
// so that a slot recorded from it shows the role as absent.
//
// Every failing member raises MixerError. Values written with SetControlValue
// wait until ApplyControlValue writes them; a new selection drops them.
#ifndef TONQUILL_PLATFORM_MIXER_CONTROL_H
#define TONQUILL_PLATFORM_MIXER_CONTROL_H

#include "mixer_backend.h"

#include <map>
#include <memory>
#include <optional>

namespace tonquill {

// One mixer's whole state as one line of text (see SaveMixerState).
using MixerStateText = std::string;

class MixerControl {
public:
    // The control does not own the backend; it must outlive the control.
    // The first device, when there is one, is selected.
    explicit MixerControl(MixerBackend& backend);

    // Devices
    int16_t MixerDeviceCount();
    int16_t MixerDeviceIndex() const { return device_; }
    void SetMixerDeviceIndex(int16_t index);
    std::string MixerDeviceName() const;
    // The default member: stored, never read by the mixer.
    void SetDefaultMember(int32_t value) { defaultMember_ = value; }
    int32_t DefaultMember() const { return defaultMember_; }

    // Selection
    int16_t DestinationIndex() const { return destination_; }
    void SetDestinationIndex(int16_t index);
    int16_t LineIndex() const { return line_; }
    void SetLineIndex(int16_t index);
    int16_t ControlIndex() const { return control_; }
    void SetControlIndex(int16_t index); // -1 selects no control
    int16_t LineCount() const;
    int16_t ControlCount() const;
    std::string SelectionName() const { return selectionName_; }

    // Finders: 0 when found and selected, 1 (selection unchanged) otherwise.
    // The fader of line `lineCode` on destination `destination`; left and
    // right receive its channels in percent.
    int16_t SelectVolumeControl(int16_t destination, int16_t lineCode, float& left, float& right);
    // The line's mute (playback) or record-select switch (recording); state
    // receives its value.
    int16_t SelectSwitchControl(int16_t destination, int16_t lineCode, int16_t& state);
    // First line of kind `kind` whose line code or signal class is `code`.
    int16_t SelectLineByType2(int16_t kind, int16_t code);
    // First line of that kind, family and line code; `extra` is 0 for any,
    // else one of the line's family, line code or signal class.
    int16_t SelectLineByType4(int16_t kind, int16_t family, int16_t lineCode, int16_t extra);
    // The line of SelectLineByType4, then its first control of `controlType`.
    int16_t SelectControlByType(int16_t kind, int16_t family, int16_t lineCode, int16_t extra, int16_t controlType);

    // The selected line's kind, family, line code and signal class.
    void GetLineTypes(int16_t& kind, int16_t& family, int16_t& lineCode, int16_t& signalClass) const;
    // The selected line's line code, signal class, destination code, 0.
    void GetLineTypes2(int16_t& lineCode, int16_t& signalClass, int16_t& destinationCode, int16_t& reserved) const;
    // The selected control's type, channel count, item count (0), minimum and
    // maximum; type 0 when no control is selected.
    void GetControlInfo(int16_t& type, int16_t& channels, int16_t& items, int32_t& minimum, int32_t& maximum) const;

    // Values of the selected control. Channel 0 is left, 1 right; a one-channel
    // control answers channel 1 as channel 0.
    int32_t GetControlValue(int16_t channel);
    void SetControlValue(int16_t channel, int32_t value);
    void ApplyControlValue();
    // Makes line `lineCode` of the recording destination record (state
    // non-zero) or stop recording (0); recording one line stops the others.
    void SetRecordSource(int16_t destination, int16_t lineCode, int16_t state);

    // Every control's values as one line of text; `flags` is not used.
    MixerStateText SaveMixerState(int16_t& flags);
    // The same, to be stored in place of `stored` (a text of SaveMixerState):
    // a control that cannot be read keeps its entry of `stored`. Raises
    // MixerError when such a control has no entry there, or when no control
    // at all can be read, so that the stored text stays as it is.
    MixerStateText SaveMixerState(int16_t& flags, const MixerStateText& stored);
    // Puts back a text of SaveMixerState: an empty text does nothing; a text
    // that does not read as a whole raises MixerError and changes nothing;
    // entries for controls this device lacks are passed over; values are
    // clamped into range. All controls are tried before a refusal is raised.
    void RestoreMixerState(const MixerStateText& text);

    // The layout of the selected device as last loaded.
    const MixerDeviceInfo& Layout() const;

private:
    const MixerDestinationInfo& Destination() const;
    const MixerLineInfo& Line() const;
    const MixerControlInfo& Control() const;
    MixerAddress Address(int destination, int line, int control) const;
    void Select(int destination, int line, int control);
    void SelectNamed(int destination, int line, int control, bool nameControl);
    std::optional<int> FindDestination(int16_t code) const;
    bool FindLine(int16_t kind, int16_t family, int16_t lineCode, int16_t extra, int& dest, int& line) const;
    void RequireDevice() const;
    // The state text; with `kept` (entry text by key), a control that cannot
    // be read takes its entry from there.
    MixerStateText StateText(const std::map<std::string, std::string>* kept);

    MixerBackend& backend_;
    std::optional<MixerDeviceInfo> layout_;
    int16_t device_ = -1;
    int16_t destination_ = -1;
    int16_t line_ = -1;
    int16_t control_ = -1;
    std::string selectionName_;
    int32_t defaultMember_ = 0;
    std::map<int, int32_t> pending_; // channel -> value, for the selected control
};

} // namespace tonquill

#endif
