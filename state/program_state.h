// Program-wide values that several windows and the engine share.
//
// The application owns one ProgramState and hands it to each window and
// engine part; tests build their own. Touched on the UI thread only.
#ifndef TONQUILL_STATE_PROGRAM_STATE_H
#define TONQUILL_STATE_PROGRAM_STATE_H

#include "mixer_slot.h"

#include <QString>

namespace tonquill {

struct ProgramState {
    int OsMajorVersion = 6; // 6 or more: the endpoint (sound server) path
    bool DevicesReady = false;
    bool DeviceDialogOpen = false;
    bool SoundDialogOpen = false;
    bool GateClosed = false;
    bool VistaLineSelected = false;
    bool ErrorLogWritten = false;
    int SampleRateHz = 22050;
    int HighPassHz = 50;
    QString Win2KInput;       // input-jack suffix of the device label (legacy path)
    QString OutputDeviceName; // descriptions of the chosen devices
    QString InputDeviceName;
    QString OutputDeviceGuid; // stored ids of the chosen devices
    QString LineInputDeviceGuid;
    short OutputMixerIndex = 0; // mixer devices matched to them (legacy path)
    short InputMixerIndex = 0;
    // The same mixer devices by their own identity: the ALSA control device
    // ("hw:<card number>", or the name of a card that the ALSA configuration
    // defines), which the card's own mixer tool opens. Empty until matched.
    QString OutputMixerDevice;
    QString InputMixerDevice;
    MixerSlotTable MixerSlots{};                    // the mixer roles of the two mixer instances
    MixerInstance BoostMixer = MixerInstance::None; // where the microphone boost was found
    QString HelpFile;                               // the program's help file, set at start-up
};

} // namespace tonquill

#endif
