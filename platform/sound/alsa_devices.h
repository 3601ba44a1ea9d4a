// The ALSA sound cards and their PCM devices, for the program's sound
// device report.
#ifndef TONQUILL_PLATFORM_SOUND_ALSA_DEVICES_H
#define TONQUILL_PLATFORM_SOUND_ALSA_DEVICES_H

#include <string>
#include <vector>

namespace tonquill {

struct AlsaPcmFacts {
    int device = 0;
    std::string id;
    std::string name;
    bool playback = false;
    bool capture = false;
};

struct AlsaCardFacts {
    int number = 0;
    std::string id;
    std::string name;
    std::string longName;
    std::vector<AlsaPcmFacts> pcms;
};

// Every card ALSA knows, in card order; a card that cannot be opened is
// listed with its number only.
std::vector<AlsaCardFacts> AlsaCards();

} // namespace tonquill

#endif
