/*
 * Wraps ALSA's simple mixer interface and lists cards. An AlsaMixer keeps one snd_mixer_t for its
 * device, owned by Handle. Each read or write first takes in pending mixer events and then finds
 * the element again by name and index, so values follow changes made elsewhere, and a vanished or
 * inactive element raises AlsaError. Reads copy an element's playback and capture sides, channels,
 * dB values and enumerated items into plain structs. Writes clamp to the element's range and apply
 * to one channel or to all of them. A negative ALSA return becomes an AlsaError carrying the code
 * and snd_strerror's text.
 */
#include "alsa_mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace tonquill {

namespace {

[[noreturn]] void Fail(int code, const std::string& what)
{
    // The message reads "what: <ALSA error text>", and the code is kept in the exception.
    throw AlsaError(code, what + ": " + snd_strerror(code));
}

void Check(int code, const std::string& what)
{
    // ALSA reports failure as a negative return, so 0 and positive results pass.
    if (code < 0)
        Fail(code, what);
}

std::string ElementLabel(const std::string& name, unsigned index)
{
    // For example, name "Master" with index 0 gives 'Master',0 for use in error messages.
    return "'" + name + "'," + std::to_string(index);
}

AlsaElementSide ReadSide(snd_mixer_elem_t* elem, AlsaSide side)
{
    const bool playback = side == AlsaSide::Playback;
    AlsaElementSide s;
    // A "common" volume or switch (one control for both directions) is
    // reported as playback by ALSA's simple layer.
    s.hasVolume = playback ? snd_mixer_selem_has_playback_volume(elem) : snd_mixer_selem_has_capture_volume(elem);
    s.hasSwitch = playback ? snd_mixer_selem_has_playback_switch(elem) : snd_mixer_selem_has_capture_switch(elem);
    // A side with neither a volume nor a switch comes back with its defaults and no channels.
    if (!s.Offered())
        return s;
    s.joinedVolume =
        playback ? snd_mixer_selem_has_playback_volume_joined(elem) : snd_mixer_selem_has_capture_volume_joined(elem);
    s.joinedSwitch =
        playback ? snd_mixer_selem_has_playback_switch_joined(elem) : snd_mixer_selem_has_capture_switch_joined(elem);
    // An exclusive capture switch belongs to a group in which only one element captures at a time;
    // the group number is kept with the side.
    if (!playback && s.hasSwitch && snd_mixer_selem_has_capture_switch_exclusive(elem)) {
        s.exclusiveSwitch = true;
        s.switchGroup = snd_mixer_selem_get_capture_group(elem);
    }
    if (s.hasVolume) {
        if (playback)
            snd_mixer_selem_get_playback_volume_range(elem, &s.volumeMin, &s.volumeMax);
        else
            snd_mixer_selem_get_capture_volume_range(elem, &s.volumeMin, &s.volumeMax);
        // The range is in hundredths of a dB; elements without dB information make this call fail.
        const int r = playback ? snd_mixer_selem_get_playback_dB_range(elem, &s.minCentiDb, &s.maxCentiDb)
                               : snd_mixer_selem_get_capture_dB_range(elem, &s.minCentiDb, &s.maxCentiDb);
        // Example: min -6000 and max 0 (-60 to 0 dB) counts as a range; a failed query or min
        // equal to max does not, and then no per-channel dB is read.
        s.hasDbRange = r == 0 && s.minCentiDb < s.maxCentiDb;
    }
    // Every channel id up to SND_MIXER_SCHN_LAST is tried, and only those the side has add an
    // entry, so channels holds ids that need not be contiguous.
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
        const bool has =
            playback ? snd_mixer_selem_has_playback_channel(elem, id) : snd_mixer_selem_has_capture_channel(elem, id);
        if (!has)
            continue;
        AlsaChannelValue c;
        c.id = ch;
        if (s.hasVolume) {
            if (playback)
                snd_mixer_selem_get_playback_volume(elem, id, &c.volume);
            else
                snd_mixer_selem_get_capture_volume(elem, id, &c.volume);
            if (s.hasDbRange) {
                const int r = playback ? snd_mixer_selem_get_playback_dB(elem, id, &c.centiDb)
                                       : snd_mixer_selem_get_capture_dB(elem, id, &c.centiDb);
                c.hasDb = r == 0;
            }
        }
        if (s.hasSwitch) {
            // on starts at 1, so a switch whose getter leaves it unwritten reads as on.
            int on = 1;
            if (playback)
                snd_mixer_selem_get_playback_switch(elem, id, &on);
            else
                snd_mixer_selem_get_capture_switch(elem, id, &on);
            c.on = on != 0;
        }
        s.channels.push_back(c);
    }
    return s;
}

AlsaMixerElement ReadElement(snd_mixer_elem_t* elem)
{
    AlsaMixerElement e;
    e.name = snd_mixer_selem_get_name(elem);
    e.index = snd_mixer_selem_get_index(elem);
    e.playback = ReadSide(elem, AlsaSide::Playback);
    e.capture = ReadSide(elem, AlsaSide::Capture);
    if (snd_mixer_selem_is_enumerated(elem)) {
        e.enumerated = true;
        const int count = snd_mixer_selem_get_enum_items(elem);
        for (int i = 0; i < count; ++i) {
            // The buffer is zeroed and at most 127 bytes are asked for, so the name always ends in
            // a null. A failed lookup stores an empty name, which keeps positions in items equal
            // to item numbers.
            char text[128] = {};
            if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned>(i), sizeof text - 1, text) < 0)
                text[0] = '\0';
            e.items.emplace_back(text);
        }
        unsigned item = 0;
        // Only the front-left channel's selection is read; e.item keeps its default when the query
        // fails.
        if (snd_mixer_selem_get_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, &item) == 0)
            e.item = item;
    }
    return e;
}

} // namespace

// Keeps the ALSA types out of the header and, being held by unique_ptr, lets AlsaMixer be moved.
struct AlsaMixer::Handle {
    snd_mixer_t* mixer = nullptr;
    ~Handle()
    {
        // If the constructor throws after snd_mixer_open, the already-built handle_ member is
        // destroyed and the mixer is still closed here.
        if (mixer)
            snd_mixer_close(mixer);
    }

    // Picks up changes made elsewhere since the last read. A device that
    // fails here (a sound server behind the control device gone) has lost
    // its values: what ALSA still holds is no reading of the card.
    void TakeEvents(const std::string& device)
    {
        Check(snd_mixer_handle_events(mixer), "cannot read mixer device '" + device + "'");
    }

    // The element as it is now: the queued events are taken in first.
    snd_mixer_elem_t* Fresh(const std::string& device, const std::string& name, unsigned index)
    {
        TakeEvents(device);
        // Events are taken first, so the lookup sees elements added or removed since the last
        // call.
        return Find(name, index);
    }

    snd_mixer_elem_t* Find(const std::string& name, unsigned index)
    {
        snd_mixer_selem_id_t* sid = nullptr;
        // The id lives on Find's stack, so it is valid only until Find returns; it is not used
        // after that.
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_name(sid, name.c_str());
        snd_mixer_selem_id_set_index(sid, index);
        snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
        // An inactive element counts as missing; code 0 marks an error that does not come from an
        // ALSA return.
        if (!elem || !snd_mixer_selem_is_active(elem))
            throw AlsaError(0, "no mixer element " + ElementLabel(name, index));
        return elem;
    }
};

std::vector<AlsaCardInfo> ListAlsaCards()
{
    std::vector<AlsaCardInfo> cards;
    int card = -1;
    // Starting from -1 gives the first card; after the last card ALSA sets -1, which ends the
    // loop, as does an error return.
    while (snd_card_next(&card) == 0 && card >= 0) {
        AlsaCardInfo info;
        info.index = card;
        char* text = nullptr;
        // The returned strings belong to the caller and are released with free; a failed lookup
        // leaves the field empty.
        if (snd_card_get_name(card, &text) == 0 && text) {
            info.name = text;
            free(text);
        }
        text = nullptr;
        if (snd_card_get_longname(card, &text) == 0 && text) {
            info.longName = text;
            free(text);
        }
        snd_ctl_t* ctl = nullptr;
        // The control device is opened only to read the card's id string, which is copied into
        // info before the close.
        if (snd_ctl_open(&ctl, AlsaCardDevice(card).c_str(), 0) == 0) {
            snd_ctl_card_info_t* ci = nullptr;
            snd_ctl_card_info_alloca(&ci);
            if (snd_ctl_card_info(ctl, ci) == 0)
                info.id = snd_ctl_card_info_get_id(ci);
            snd_ctl_close(ctl);
        }
        cards.push_back(std::move(info));
    }
    return cards;
}

namespace {

// The hinted names of one interface ("pcm") that take no card argument,
// each with its direction hint ("Input", "Output" or empty).
std::vector<std::pair<std::string, std::string>> HintedNames(const char* iface)
{
    std::vector<std::pair<std::string, std::string>> names;
    void** hints = nullptr;
    // A card number of -1 asks for hints across all cards.
    if (snd_device_name_hint(-1, iface, &hints) < 0 || hints == nullptr)
        return names;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* ioid = snd_device_name_get_hint(*hint, "IOID");
        // Names containing ':' take arguments (like "hw:0") and are skipped, as is "default".
        if (name != nullptr && std::string(name).find(':') == std::string::npos && std::string(name) != "default")
            names.emplace_back(name, ioid != nullptr ? ioid : "");
        // free does nothing on null, so both strings are released without a check.
        free(name);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return names;
}

// True when the configuration defines a control device of that name with a
// hint.
bool HasHintedControl(const std::string& device)
{
    snd_config_t* node = nullptr;
    snd_config_t* hint = nullptr;
    // snd_config_update loads or refreshes the global configuration tree; device "mydev" is looked
    // up as "ctl.mydev" and must have a "hint" child.
    return snd_config_update() >= 0 && snd_config != nullptr &&
           snd_config_search(snd_config, ("ctl." + device).c_str(), &node) >= 0 &&
           snd_config_search(node, "hint", &hint) >= 0;
}

} // namespace

std::vector<AlsaConfiguredCard> ListConfiguredAlsaCards()
{
    std::vector<AlsaConfiguredCard> cards;
    for (const auto& [device, ioid] : HintedNames("pcm")) {
        snd_ctl_t* ctl = nullptr;
        // The non-blocking open keeps a busy or unreachable device from stalling the listing.
        if (!HasHintedControl(device) || snd_ctl_open(&ctl, device.c_str(), SND_CTL_NONBLOCK) < 0)
            continue;
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) == 0)
            cards.push_back({device, snd_ctl_card_info_get_name(info), snd_ctl_card_info_get_driver(info),
                             ioid != "Input", ioid != "Output"});
        snd_ctl_close(ctl);
    }
    return cards;
}

std::string AlsaCardDevice(int index)
{
    // For example, index 1 gives "hw:1".
    return "hw:" + std::to_string(index);
}

AlsaMixer::AlsaMixer(const std::string& device) : device_(device), handle_(std::make_unique<Handle>())
{
    // ALSA needs this order: open, attach the device, register the simple element layer, then load
    // the elements. Any failure throws, and the handle is closed as the constructor unwinds.
    Check(snd_mixer_open(&handle_->mixer, 0), "cannot open a mixer");
    const std::string where = "mixer device '" + device + "'";
    Check(snd_mixer_attach(handle_->mixer, device.c_str()), "cannot attach " + where);
    Check(snd_mixer_selem_register(handle_->mixer, nullptr, nullptr), "cannot register " + where);
    Check(snd_mixer_load(handle_->mixer), "cannot load " + where);
}

AlsaMixer::~AlsaMixer() = default;
// A move transfers handle_; the moved-from mixer holds a null handle_ and must not be used.
AlsaMixer::AlsaMixer(AlsaMixer&&) noexcept = default;
AlsaMixer& AlsaMixer::operator=(AlsaMixer&&) noexcept = default;

std::vector<AlsaMixerElement> AlsaMixer::Elements()
{
    handle_->TakeEvents(device_);
    std::vector<AlsaMixerElement> elements;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(handle_->mixer); elem; elem = snd_mixer_elem_next(elem)) {
        // Only active simple elements are read; every other element is skipped.
        if (snd_mixer_elem_get_type(elem) == SND_MIXER_ELEM_SIMPLE && snd_mixer_selem_is_active(elem))
            elements.push_back(ReadElement(elem));
    }
    return elements;
}

AlsaMixerElement AlsaMixer::Element(const std::string& name, unsigned index)
{
    return ReadElement(handle_->Fresh(device_, name, index));
}

namespace {

// Runs `set` for the chosen channel, or for every channel of the side.
template <typename Set>
void ForChannels(snd_mixer_elem_t* elem, AlsaSide side, int channel, const std::string& label, Set set)
{
    const bool playback = side == AlsaSide::Playback;
    bool any = false;
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        // A negative channel means every channel of the side; otherwise only that channel id is
        // tried.
        if (channel >= 0 && ch != channel)
            continue;
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
        const bool has =
            playback ? snd_mixer_selem_has_playback_channel(elem, id) : snd_mixer_selem_has_capture_channel(elem, id);
        if (!has)
            continue;
        any = true;
        // The first failing channel throws, and channels set before it stay changed.
        Check(set(id), "cannot set " + label);
    }
    // Example: channel 5 on a stereo element throws here with nothing set; with channel -1 this
    // means the side has no channels at all.
    if (!any)
        throw AlsaError(0, "no channel " + std::to_string(channel) + " on " + label);
}

} // namespace

void AlsaMixer::SetVolume(const std::string& name, unsigned index, AlsaSide side, int channel, long value)
{
    const std::string label = ElementLabel(name, index);
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    const bool playback = side == AlsaSide::Playback;
    // The range is read again on every call, so the clamp uses the element's current limits.
    const AlsaElementSide s = ReadSide(elem, side);
    if (!s.hasVolume)
        throw AlsaError(0, label + " has no " + (playback ? "playback" : "capture") + " volume");
    // For example, with a range of 0..87 a value of 100 is set as 87.
    value = std::clamp(value, s.volumeMin, s.volumeMax);
    ForChannels(elem, side, channel, label, [&](snd_mixer_selem_channel_id_t id) {
        return playback ? snd_mixer_selem_set_playback_volume(elem, id, value)
                        : snd_mixer_selem_set_capture_volume(elem, id, value);
    });
}

void AlsaMixer::SetVolumeDb(const std::string& name, unsigned index, AlsaSide side, int channel, long centiDb)
{
    const std::string label = ElementLabel(name, index);
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    const bool playback = side == AlsaSide::Playback;
    const AlsaElementSide s = ReadSide(elem, side);
    if (!s.hasVolume || !s.hasDbRange)
        throw AlsaError(0, label + " has no volume in dB");
    // The clamp is in hundredths of a dB. The -1 direction makes ALSA round down to the step at or
    // below the level when it falls between steps.
    centiDb = std::clamp(centiDb, s.minCentiDb, s.maxCentiDb);
    ForChannels(elem, side, channel, label, [&](snd_mixer_selem_channel_id_t id) {
        return playback ? snd_mixer_selem_set_playback_dB(elem, id, centiDb, -1)
                        : snd_mixer_selem_set_capture_dB(elem, id, centiDb, -1);
    });
}

long AlsaMixer::VolumeForDb(const std::string& name, unsigned index, AlsaSide side, long centiDb, int direction)
{
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    long volume = 0;
    // direction passes straight to ALSA (below zero: at or below the level, above zero: at or
    // above); there is no clamp, and a failure throws.
    Check(side == AlsaSide::Playback ? snd_mixer_selem_ask_playback_dB_vol(elem, centiDb, direction, &volume)
                                     : snd_mixer_selem_ask_capture_dB_vol(elem, centiDb, direction, &volume),
          "no step for a level of " + ElementLabel(name, index));
    return volume;
}

long AlsaMixer::DbForVolume(const std::string& name, unsigned index, AlsaSide side, long volume)
{
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    long centiDb = 0;
    // The volume is not clamped or checked first; if ALSA cannot convert it, this throws.
    Check(side == AlsaSide::Playback ? snd_mixer_selem_ask_playback_vol_dB(elem, volume, &centiDb)
                                     : snd_mixer_selem_ask_capture_vol_dB(elem, volume, &centiDb),
          "no level for a step of " + ElementLabel(name, index));
    return centiDb;
}

void AlsaMixer::SetSwitch(const std::string& name, unsigned index, AlsaSide side, int channel, bool on)
{
    const std::string label = ElementLabel(name, index);
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    const bool playback = side == AlsaSide::Playback;
    // The switch check asks ALSA directly, without a full ReadSide.
    const bool has = playback ? snd_mixer_selem_has_playback_switch(elem) : snd_mixer_selem_has_capture_switch(elem);
    if (!has)
        throw AlsaError(0, label + " has no " + (playback ? "playback" : "capture") + " switch");
    ForChannels(elem, side, channel, label, [&](snd_mixer_selem_channel_id_t id) {
        return playback ? snd_mixer_selem_set_playback_switch(elem, id, on ? 1 : 0)
                        : snd_mixer_selem_set_capture_switch(elem, id, on ? 1 : 0);
    });
}

void AlsaMixer::SetItem(const std::string& name, unsigned index, unsigned item)
{
    const std::string label = ElementLabel(name, index);
    snd_mixer_elem_t* elem = handle_->Fresh(device_, name, index);
    if (!snd_mixer_selem_is_enumerated(elem))
        throw AlsaError(0, label + " has no items");
    const int count = snd_mixer_selem_get_enum_items(elem);
    // A negative count (an error from ALSA) is refused, just like an item past the end.
    if (count < 0 || item >= static_cast<unsigned>(count))
        throw AlsaError(0, "no item " + std::to_string(item) + " on " + label);
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
        // Enumerated elements answer for the channels they have; channel 0 always.
        const int r = snd_mixer_selem_set_enum_item(elem, id, item);
        if (r < 0) {
            // Only a failure on channel 0 throws. A failure on a later channel ends the loop as
            // the end of the element's channels: a mono element is set on channel 0, then channel
            // 1 fails and the loop stops.
            if (ch == 0)
                Fail(r, "cannot set " + label);
            break;
        }
    }
}

} // namespace tonquill
