// The legacy path's mixer devices: one per ALSA card, its simple mixer
// elements mapped onto the mixer control's destinations, lines and controls.
//
// The mapping (MapAlsaElements):
//   - An element's playback side becomes a line of the playback destination,
//     its capture side a line of the recording destination. Known element
//     names give the line its code and a name in the usual mixer style
//     (kAlsaLineNames): "Master" -> line 32 "Master", "PCM" -> 31 "Wave",
//     "Mic" -> 28 "Microphone", "Line" -> 19 "Line In", ...; other elements
//     keep their own name and line code 0.
//   - A volume becomes the fader "<line> Volume" (133). A playback switch
//     beside a volume becomes "<line> Mute" (453, on when the switch is off);
//     a playback switch alone becomes the switch "<element> Switch" (454).
//   - A capture switch becomes the record select "<line> Select" (450), but
//     on the capture gain itself ("Capture", "ADC", ...) "<line> Mute" (453).
//   - A boost ("Mic Boost", "Front Mic Boost (+20dB)") becomes the switch
//     named as the element (451) on its input's line, of the playback or the
//     recording destination as the element's side says: on when above its
//     lowest step. Writing the state it has leaves a stepped boost at its
//     step; off sets the lowest step, on the step it was last seen at (its
//     top when it was never seen on).
//   - Each item of a "Capture Source"/"Input Source" list that names an input
//     becomes that input's record select (450); selecting it picks the item.
//   - Other lists are left out.
#ifndef TONQUILL_PLATFORM_ALSA_MIXER_MAP_H
#define TONQUILL_PLATFORM_ALSA_MIXER_MAP_H

#include "alsa_mixer.h"
#include "mixer_backend.h"

#include <functional>
#include <map>
#include <memory>

namespace tonquill {

struct AlsaLineName {
    const char* element; // ALSA simple element name, compared without case
    int16_t lineCode;
    const char* line; // the line's name in the mixer
    int16_t signalClass;
};
extern const std::vector<AlsaLineName> kAlsaLineNames;

// How one mixer control reads and writes its ALSA element.
struct AlsaControlBinding {
    enum class Kind { Volume, Mute, Switch, Boost, Item };
    Kind kind = Kind::Volume;
    std::string element;
    unsigned index = 0;
    AlsaSide side = AlsaSide::Playback;
    unsigned item = 0; // Kind::Item: the list item that selects the input
};

struct AlsaMixerMap {
    std::vector<MixerDestinationInfo> destinations;
    // bindings[destination][line][control]
    std::vector<std::vector<std::vector<AlsaControlBinding>>> bindings;
};

AlsaMixerMap MapAlsaElements(const std::vector<AlsaMixerElement>& elements);

// The control's values (0..65535 faders, 0/1 switches) from an element.
std::vector<int32_t> ReadAlsaControl(const AlsaControlBinding& binding, const AlsaMixerElement& element, int channels);

// Where the backend reads and writes elements: a real ALSA control device,
// or a table in tests.
class AlsaElementStore {
public:
    virtual ~AlsaElementStore() = default;
    virtual std::vector<AlsaMixerElement> Elements() = 0;
    virtual void SetVolume(const std::string& name, unsigned index, AlsaSide side, int channel, long value) = 0;
    virtual void SetSwitch(const std::string& name, unsigned index, AlsaSide side, int channel, bool on) = 0;
    virtual void SetItem(const std::string& name, unsigned index, unsigned item) = 0;
};

// An AlsaElementStore over an open ALSA control device.
std::unique_ptr<AlsaElementStore> OpenAlsaElementStore(const std::string& device);

// A mixer device: its name (as the card's sound devices describe
// themselves) and the ALSA control device that holds its elements.
struct AlsaMixerCard {
    std::string name;
    std::string device;
};

class AlsaMixerBackend : public MixerBackend {
public:
    using Lister = std::function<std::vector<AlsaMixerCard>()>;
    using Opener = std::function<std::unique_ptr<AlsaElementStore>(const std::string& device)>;

    // Every ALSA card, named by its card name, over "hw:<index>"; then the
    // cards the ALSA configuration defines, over their own device names. A
    // device's key is that control device.
    AlsaMixerBackend();
    AlsaMixerBackend(Lister list, Opener open);

    int DeviceCount() override;
    MixerDeviceInfo Device(int index) override;
    std::vector<int32_t> Read(const MixerAddress& address) override;
    void Write(const MixerAddress& address, const std::vector<int32_t>& values) override;

private:
    struct Open {
        std::unique_ptr<AlsaElementStore> store;
        AlsaMixerMap map;
    };
    Open& Store(const std::string& device);
    const AlsaControlBinding& Binding(Open& open, const MixerAddress& address, int& channels);
    AlsaBoostSteps& BoostSteps(const std::string& device, const AlsaControlBinding& binding);
    static void WriteBoost(AlsaElementStore& store, const AlsaControlBinding& binding, AlsaBoostSteps& steps,
                           const AlsaElementSide& side, bool on);

    Lister list_;
    Opener open_;
    std::vector<AlsaMixerCard> cards_;
    std::vector<std::pair<std::string, Open>> open_stores_;
    // Kept across fresh looks at a card, for as long as the backend lives.
    std::map<std::string, AlsaBoostSteps> boostSteps_;
};

// The card list of the system: every ALSA card by its name and "hw:<index>",
// then every configured card by its name and device name.
std::vector<AlsaMixerCard> SystemAlsaMixerCards();

} // namespace tonquill

#endif
