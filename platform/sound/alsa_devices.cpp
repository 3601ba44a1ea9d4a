/*
 * Walks every ALSA card in card order through its control device. It reads each card's id and
 * names, then each PCM device's id, name and the directions it serves. Failures narrow the entry
 * instead of dropping it. A card that cannot be opened keeps only its number. A failed card query
 * leaves the names empty and still lists the PCMs.
 */
#include "alsa_devices.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace tonquill {

namespace {

struct CtlCloser {
    // Lets a unique_ptr close the control handle at the end of each loop pass.
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};

// The PCM device's name for one direction, or nothing when it has none.
bool PcmInfo(snd_ctl_t* ctl, int device, snd_pcm_stream_t stream, AlsaPcmFacts& facts)
{
    snd_pcm_info_t* info = nullptr;
    // The info lives on this function's stack and is gone on return, so nothing needs freeing.
    snd_pcm_info_alloca(&info);
    snd_pcm_info_set_device(info, static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(info, 0);
    snd_pcm_info_set_stream(info, stream);
    // Fails when the device has no stream in this direction; facts is then left as it was.
    if (snd_ctl_pcm_info(ctl, info) < 0)
        return false;
    // Playback is queried first, then capture, so a device with both directions keeps the capture
    // stream's id and name.
    facts.id = snd_pcm_info_get_id(info);
    facts.name = snd_pcm_info_get_name(info);
    return true;
}

} // namespace

std::vector<AlsaCardFacts> AlsaCards()
{
    std::vector<AlsaCardFacts> cards;
    int number = -1;
    // snd_card_next starts from -1 and sets -1 after the last card; an error also ends the walk.
    while (snd_card_next(&number) == 0 && number >= 0) {
        AlsaCardFacts card;
        card.number = number;
        snd_ctl_t* raw = nullptr;
        const std::string address = "hw:" + std::to_string(number);
        if (snd_ctl_open(&raw, address.c_str(), 0) < 0) {
            cards.push_back(card);
            continue;
        }
        std::unique_ptr<snd_ctl_t, CtlCloser> ctl(raw);
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        // On failure the names stay empty, but the PCM devices are still listed.
        if (snd_ctl_card_info(ctl.get(), info) == 0) {
            card.id = snd_ctl_card_info_get_id(info);
            card.name = snd_ctl_card_info_get_name(info);
            card.longName = snd_ctl_card_info_get_longname(info);
        }
        int device = -1;
        // PCM devices follow the same -1 start and end rule as the cards.
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            AlsaPcmFacts pcm;
            pcm.device = device;
            pcm.playback = PcmInfo(ctl.get(), device, SND_PCM_STREAM_PLAYBACK, pcm);
            pcm.capture = PcmInfo(ctl.get(), device, SND_PCM_STREAM_CAPTURE, pcm);
            card.pcms.push_back(pcm);
        }
        cards.push_back(card);
    }
    return cards;
}

} // namespace tonquill
