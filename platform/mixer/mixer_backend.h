// What a mixer backend offers the mixer control: a list of mixer devices,
// each a tree of destinations, lines and controls, and the values of each
// control per channel.
//
// Codes (the mixer control's own numbering):
//   destinations      1024 playback, 1025 recording
//   line codes        32 master, 31 wave, 28 microphone, 19 line in, 0 other
//   line kinds        5 a line of the playback destination, 8 of the recording one
//   line families     53 playback side, 52 recording side
//   signal classes    49 wave (played digital audio), 0 other
//   control types     133 volume fader, 453 mute, 450 record select,
//                     454 and 451 other switches (451: switches made from a
//                     stepped boost volume)
// Fader values run 0..65535, switch values are 0 or 1.
#ifndef TONQUILL_PLATFORM_MIXER_BACKEND_H
#define TONQUILL_PLATFORM_MIXER_BACKEND_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonquill {

namespace mixer_code {
constexpr int16_t DestinationPlayback = 1024;
constexpr int16_t DestinationRecording = 1025;
constexpr int16_t LineMaster = 32;
constexpr int16_t LineWave = 31;
constexpr int16_t LineMicrophone = 28;
constexpr int16_t LineLineIn = 19;
constexpr int16_t LineOther = 0;
constexpr int16_t KindPlayback = 5;
constexpr int16_t KindRecording = 8;
constexpr int16_t FamilyPlayback = 53;
constexpr int16_t FamilyRecording = 52;
constexpr int16_t ClassWave = 49;
constexpr int16_t ControlFader = 133;
constexpr int16_t ControlMute = 453;
constexpr int16_t ControlRecordSelect = 450;
constexpr int16_t ControlSwitch = 454;
constexpr int16_t ControlOtherSwitch = 451;
constexpr int32_t FaderMax = 65535;

// True for the types whose values are 0 or 1.
constexpr bool IsSwitch(int16_t type)
{
    return type == ControlMute || type == ControlRecordSelect || type == ControlSwitch || type == ControlOtherSwitch;
}
} // namespace mixer_code

// Raised by every failing mixer operation: a device that is gone, a selection
// that does not exist, a value the device refuses, a state text that cannot
// be read.
class MixerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MixerControlInfo {
    std::string name; // "Master Volume", "Mic Boost"
    int16_t type = 0;
    int channels = 1; // 1 or 2
};

struct MixerLineInfo {
    std::string name; // "Master", "Wave", "Microphone", "Line In"
    int16_t lineCode = mixer_code::LineOther;
    int16_t kind = mixer_code::KindPlayback;
    int16_t family = mixer_code::FamilyPlayback;
    int16_t signalClass = 0;
    std::vector<MixerControlInfo> controls;
};

struct MixerDestinationInfo {
    std::string name;
    int16_t code = mixer_code::DestinationPlayback;
    std::vector<MixerLineInfo> lines;
};

struct MixerDeviceInfo {
    std::string name; // matched against the sound devices' names
    std::string key;  // the backend's own identity of the device (ALSA: its control device)
    std::vector<MixerDestinationInfo> destinations;
};

// One control of one device, by the backend's key and the three indexes.
struct MixerAddress {
    std::string key;
    int destination = 0;
    int line = 0;
    int control = 0;
};

class MixerBackend {
public:
    virtual ~MixerBackend() = default;
    // Takes a fresh look at the devices; indexes refer to this list.
    virtual int DeviceCount() = 0;
    // The layout of device `index` of the last list.
    virtual MixerDeviceInfo Device(int index) = 0;
    // The control's value per channel (as many values as it has channels).
    virtual std::vector<int32_t> Read(const MixerAddress& address) = 0;
    // Writes every channel at once; values are already in range.
    virtual void Write(const MixerAddress& address, const std::vector<int32_t>& values) = 0;
};

} // namespace tonquill

#endif
