// Builds the mixer-slot table for the devices in use.
//
// On the legacy path (OsMajorVersion below 6) every role is searched on the
// two mixer instances by fixed destination, line and control codes, with
// fallback searches and name tests; the search also sets BoostMixer and the
// input-jack suffix Win2KInput. From 6 on only the speaker level and mute
// slots are filled (SetUpVistaSoundControls).
//
// A mixer operation that fails ends the set-up where it is: the slots not yet
// reached keep their earlier values, and the error goes no further.
#ifndef TONQUILL_MIXER_SOUND_CONTROLS_SETUP_H
#define TONQUILL_MIXER_SOUND_CONTROLS_SETUP_H

#include "mixer_control.h"
#include "mixer_slot.h"
#include "program_state.h"

namespace tonquill {

// The slot of what `mixer` has selected; line -1 gives the missing record.
// The arguments are the selection just read from the mixer (line first).
MixerSlot ReadMixerSlot(MixerControl& mixer, int16_t& line, int16_t& destination, int16_t& control);

// Rebuilds state.MixerSlots from the two mixers' present state.
void SetUpSoundControls(ProgramState& state, MixerControl& OutputMixer, MixerControl& LineInMixer);

// The endpoint path's set-up: the last control named like a volume becomes
// slot 7, the last one named like a mute slot 6.
void SetUpVistaSoundControls(ProgramState& state, MixerControl& OutputMixer);

} // namespace tonquill

#endif
