// The mixer-slot table: one record per mixer role (master volume, wave mute,
// microphone boost, ...), naming a control of one of the two mixer
// instances and carrying its last known value. Program-wide; the sound
// dialogs read and write it.
#ifndef TONQUILL_STATE_MIXER_SLOT_H
#define TONQUILL_STATE_MIXER_SLOT_H

#include <array>
#include <cstdint>

namespace tonquill {

struct MixerSlot {
    int16_t selDestination = 0;
    int16_t selLine = 0;
    int16_t selControl = 0;    // -1 in the missing record
    float currentValue = 0.0f; // fader in percent, switch 0 or 1; -1 missing; 2 not available (slots 2, 13)
    int16_t itemIndex = 0;
    int16_t isListItem = 0;
    int16_t itemCount = 0;

    bool operator==(const MixerSlot&) const = default;
};

// The record of a role the card does not offer.
inline constexpr MixerSlot MissingMixerSlot{-1, -1, -1, -1.0f, 0, 0, 0};

// Slots 0 to 13 are used; 14 is never read or written.
using MixerSlotTable = std::array<MixerSlot, 15>;

// The slot roles, by index.
namespace slot {
constexpr int MicRecordLevel = 0;
constexpr int MicRecordSelect = 1;
constexpr int MicBoost = 2;
constexpr int LineInRecordLevel = 3;
constexpr int LineInRecordSelect = 4;
constexpr int MasterVolume = 5;
constexpr int MasterMute = 6;
constexpr int WaveVolume = 7;
constexpr int WaveMute = 8;
constexpr int MicMonitorVolume = 9;
constexpr int MicMonitorMute = 10;
constexpr int LineInMonitorVolume = 11;
constexpr int LineInMonitorMute = 12;
constexpr int RecordWithoutMonitor = 13;
// From the endpoint path on: the speaker level and mute of the playback device.
constexpr int SpeakerLevel = 7;
constexpr int SpeakerMute = 6;
} // namespace slot

// Which of the two mixer instances carries the microphone boost.
enum class MixerInstance { None, OutputMixer, LineInMixer };

} // namespace tonquill

#endif
