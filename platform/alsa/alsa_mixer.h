// ALSA simple-mixer elements: list them, read them, write them.
//
// An AlsaMixer is one open ALSA control device ("hw:0", "default", "pulse",
// or a card by index). Elements() gives a snapshot of every active simple
// element: its name and index, what it offers on the playback and on the
// capture side (volume with its raw range and, where the driver says, its dB
// range; switch; per-channel values), and its enumerated items. The setters
// address an element by name and index and raise AlsaError when the element,
// the side or the channel does not exist or ALSA refuses the value.
//
// Values read are current: each read and each write first takes in the
// events ALSA queued since the last one, so changes made elsewhere (another
// program, the sound server) are seen. When that fails (the sound server
// behind a "pulse" control device has gone), the call raises AlsaError with
// ALSA's error: the values ALSA still holds are then no reading of the card.
// Not thread-safe; use one AlsaMixer from one thread.
#ifndef TONQUILL_PLATFORM_ALSA_MIXER_H
#define TONQUILL_PLATFORM_ALSA_MIXER_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonquill {

class AlsaError : public std::runtime_error {
public:
    // code is ALSA's negative error number, or 0 for errors of our own
    // (element or channel not found).
    AlsaError(int code, const std::string& description) : std::runtime_error(description), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// One ALSA card, as the card list shows it.
struct AlsaCardInfo {
    int index = -1;
    std::string id;       // "PCH"
    std::string name;     // "HDA Intel PCH": the card's own short name
    std::string longName; // "HDA Intel PCH at 0xf7f10000 irq 32"
};

// Every card ALSA knows, in card-index order; empty when there is none.
std::vector<AlsaCardInfo> ListAlsaCards();

// A card that ALSA's configuration defines (an asoundrc, say): a name that
// is both a PCM device and a control device, each with a hint, and whose
// control device opens. It stands for one card: `device` opens its PCM and
// its mixer alike.
struct AlsaConfiguredCard {
    std::string device; // "radio": the PCM and the control device
    std::string name;   // the card name its control device reports
    std::string driver;
    bool playback = true; // what the PCM's hint allows
    bool capture = true;
};

// The configured cards, in the configuration's order ("default" excluded).
std::vector<AlsaConfiguredCard> ListConfiguredAlsaCards();

// The control-device name of card `index` ("hw:<index>").
std::string AlsaCardDevice(int index);

enum class AlsaSide { Playback, Capture };

// One channel of one side. `id` is ALSA's channel id (0 front left or mono,
// 1 front right, ...): the number the per-channel setters take.
struct AlsaChannelValue {
    int id = 0;
    long volume = 0;  // raw, within the side's [volumeMin, volumeMax]
    long centiDb = 0; // volume in 1/100 dB; valid when hasDb
    bool hasDb = false;
    bool on = true; // switch state; true when the side has no switch
};

struct AlsaElementSide {
    bool hasVolume = false;
    bool hasSwitch = false;
    bool joinedVolume = false; // one volume for all channels
    bool joinedSwitch = false; // one switch for all channels
    long volumeMin = 0;
    long volumeMax = 0;
    bool hasDbRange = false;
    long minCentiDb = 0;
    long maxCentiDb = 0;
    bool exclusiveSwitch = false;           // capture only: switch in an exclusive group
    int switchGroup = -1;                   // the exclusive group, or -1
    std::vector<AlsaChannelValue> channels; // empty when the side offers nothing

    bool Offered() const { return hasVolume || hasSwitch; }
};

struct AlsaMixerElement {
    std::string name;   // "Master", "Mic Boost", "Capture"
    unsigned index = 0; // tells apart elements of one name
    AlsaElementSide playback;
    AlsaElementSide capture;
    bool enumerated = false;        // a list of items ("Capture Source")
    std::vector<std::string> items; // the items of an enumerated element
    unsigned item = 0;              // the current item (channel 0)

    const AlsaElementSide& Side(AlsaSide side) const { return side == AlsaSide::Playback ? playback : capture; }
};

// A boost made of a few volume steps ("Mic Boost", 0..3) shown as an on/off
// switch: on while its first channel is above the lowest step. It keeps the
// steps it last saw on, so that turning it on again (or putting back a saved
// "on") returns to those steps rather than to a fixed one.
class AlsaBoostSteps {
public:
    // Whether the side is on; its steps are kept when it is.
    bool Seen(const AlsaElementSide& side)
    {
        const bool on = !side.channels.empty() && side.channels.front().volume > side.volumeMin;
        if (on)
            lastOn_ = side.channels;
        return on;
    }
    // The steps last seen on, channel by channel; empty when never seen on.
    const std::vector<AlsaChannelValue>& LastOn() const { return lastOn_; }

private:
    std::vector<AlsaChannelValue> lastOn_;
};

class AlsaMixer {
public:
    // Opens the control device `device` and loads its simple elements.
    explicit AlsaMixer(const std::string& device);
    static AlsaMixer ForCard(int index) { return AlsaMixer(AlsaCardDevice(index)); }

    ~AlsaMixer();
    AlsaMixer(AlsaMixer&&) noexcept;
    AlsaMixer& operator=(AlsaMixer&&) noexcept;
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    const std::string& Device() const { return device_; }

    // Snapshot of every active element, in ALSA's order.
    std::vector<AlsaMixerElement> Elements();
    // One element; AlsaError when there is none of that name and index.
    AlsaMixerElement Element(const std::string& name, unsigned index = 0);

    // Raw volume, clamped into the side's range; channel -1 means every channel.
    void SetVolume(const std::string& name, unsigned index, AlsaSide side, int channel, long value);
    // Volume in 1/100 dB; ALSA picks the nearest step at or below the value.
    void SetVolumeDb(const std::string& name, unsigned index, AlsaSide side, int channel, long centiDb);
    // The raw step of a level in 1/100 dB: the nearest at or below it
    // (direction -1) or at or above it (+1), within the side's range.
    long VolumeForDb(const std::string& name, unsigned index, AlsaSide side, long centiDb, int direction);
    // The level of a raw step in 1/100 dB.
    long DbForVolume(const std::string& name, unsigned index, AlsaSide side, long volume);
    // Switch; channel -1 means every channel.
    void SetSwitch(const std::string& name, unsigned index, AlsaSide side, int channel, bool on);
    // Current item of an enumerated element, on every channel.
    void SetItem(const std::string& name, unsigned index, unsigned item);

private:
    struct Handle;
    std::string device_;
    std::unique_ptr<Handle> handle_;
};

} // namespace tonquill

#endif
