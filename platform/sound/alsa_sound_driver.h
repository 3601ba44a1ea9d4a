// The sound layer over plain ALSA (the legacy path, no sound server).
//
// Item 1 of a device list is ALSA's "default" device (empty id); items 2..
// are the PCM devices of every card that can play (playback list) or record
// (capture list), then the cards that ALSA's configuration defines (a name
// that is both a PCM and a control device, see ListConfiguredAlsaCards).
// Their ids are ALSA device names that survive a reboot: a card's device is
// "plughw:CARD=<card id>,DEV=<device>" (ALSA converts rate and format where
// the card cannot do the buffer's own), a configured card's its own name.
//
// Descriptions: a card's mixer device is named by the card's name, and
// device creation binds a sound device to the mixer device of an equal name.
// So the first device of a card in a list is described by the card's name
// alone; each further device of that card in the same list is described as
// "<card name> (<device name>, device <n>)", which keeps the dialog's entries
// apart (those further devices match no mixer device).
//
// A buffer opens its PCM when it is made (a busy device, an unknown name or
// a refused format raise SoundError there), with period and buffer sizes
// taken from its ring, and runs an I/O thread that moves whole periods
// between the PCM and the buffer's looping ring, posting the capture
// notifications from the data it moved. Playback hands the device only what
// the program has written. An xrun is recovered with snd_pcm_recover and
// counted; a device that goes away makes the buffer lost.
#ifndef TONQUILL_PLATFORM_SOUND_ALSA_SOUND_DRIVER_H
#define TONQUILL_PLATFORM_SOUND_ALSA_SOUND_DRIVER_H

#include "direct_sound.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonquill {

// One PCM device of a card, as the card lists it.
struct AlsaPcmInfo {
    std::string pcm;      // the ALSA device name: "plughw:CARD=PCH,DEV=0"
    std::string cardId;   // "PCH"
    std::string cardName; // "HDA Intel PCH"
    std::string driver;   // "HDA-Intel"
    int device = 0;
    std::string name; // "ALC892 Analog"
};

// The device-list entries of a card list, in order, by the rule above.
std::vector<DeviceEntry> AlsaDeviceEntries(const std::vector<AlsaPcmInfo>& pcms);

// Every card's PCM devices of one direction, in card and device order, then
// the configured cards of that direction.
std::vector<AlsaPcmInfo> SystemAlsaPcms(bool capture);

class AlsaSoundDriver : public SoundDriver {
public:
    // Lists the devices of one direction (list items 2..).
    using Catalogue = std::function<std::vector<DeviceEntry>(bool capture)>;

    // The ALSA device name that the default entry (empty id) opens.
    static constexpr const char* DefaultDevice = "default";

    explicit AlsaSoundDriver(std::shared_ptr<UiPoster> poster, Catalogue catalogue = {});

    std::unique_ptr<DirectX8> CreateRoot() override;

    // Xruns recovered so far by the streams of this driver.
    std::int64_t XrunCount() const { return Health()->Xruns(); }

private:
    std::shared_ptr<UiPoster> poster_;
    Catalogue catalogue_;
};

} // namespace tonquill

#endif
