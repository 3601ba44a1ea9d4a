// A private ALSA configuration for tests that need real ALSA calls on a
// machine without a sound card.
//
// Each instance writes its own top-level ALSA configuration in a fresh
// temporary folder and points ALSA_CONFIG_PATH at it, so nothing of the
// system's or the user's ALSA set-up is seen and parallel tests never meet.
// It declares, through two small plugins built for the tests:
//   - PCM devices on the system clock (AddPcm): capture reads the samples
//     the test wrote with WriteCapture(), in order; playback appends what it
//     plays to a file that Played() returns. A device can be made busy, made
//     to go away (as a card unplugged) or made to report one xrun.
//   - cards' mixers (AddCard): ALSA control devices whose elements a file
//     holds (TypicalCardElements() lays out a usual card: master, PCM, mic,
//     line, "Mic Boost", capture volume and switch, "Input Source", all with
//     dB ranges); CardElements() reads them back, SetCardGone() unplugs it.
// It can also declare a card of ALSA's own `pulse` plugins (AddPulseCard): a
// PCM device and a control device of a PulseAudio server, such as a private
// server of the tests, which then records and plays through the server.
//
// Use:
//   PrivateAlsaConfig alsa;
//   alsa.AddPcm("tq_card");                       // before Start()
//   alsa.AddCard("tq_card", "Tonquill Test Card", TypicalCardElements());
//   ASSERT_TRUE(alsa.Start()) << alsa.Error();    // this process now uses it
//   ... open "tq_card" with ALSA, alsa.WriteCapture(...), alsa.Played(...) ...
//   // the destructor restores the environment and removes the folder.
// A program started as a child gets Environment().
#ifndef TONQUILL_TESTS_PRIVATE_ALSA_CONFIG_H
#define TONQUILL_TESTS_PRIVATE_ALSA_CONFIG_H

#include "alsa_test_card_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tonquill::test {

// A usual analog card: Master, PCM, Mic, Line (playback volumes and
// switches), "Mic Boost" (0..3, 0 to +30 dB), Capture volume and switch,
// "Input Source" (Mic, Line).
std::vector<AlsaTestElement> TypicalCardElements();

class PrivateAlsaConfig {
public:
    PrivateAlsaConfig();
    ~PrivateAlsaConfig();
    PrivateAlsaConfig(const PrivateAlsaConfig&) = delete;
    PrivateAlsaConfig& operator=(const PrivateAlsaConfig&) = delete;

    // Declarations, before Start(). `description` is the hint ALSA shows; a
    // PCM with a hint and a card of the same name make a configured card,
    // which the system's device lists and mixer devices show.
    void AddPcm(const std::string& name, unsigned rateMin = 8000, unsigned rateMax = 48000,
                const std::string& description = {});
    void AddCard(const std::string& name, const std::string& cardName, std::vector<AlsaTestElement> elements);
    // A card of ALSA's `pulse` plugins on the server at `server` (a
    // PULSE_SERVER address): its PCM plays into `sink` and records from
    // `source`, its control device shows their volumes. `description` names
    // it in the device lists.
    void AddPulseCard(const std::string& name, const std::string& description, const std::string& server,
                      const std::string& sink, const std::string& source);
    // A configured card as a sound card shows itself: its PCM device
    // (8000 to 48000 Hz) described by the card's name, and its mixer with
    // the usual elements.
    void AddTypicalCard(const std::string& name, const std::string& cardName);
    // What "default" opens (a PCM added here) and the default control device.
    void SetDefault(const std::string& pcm, const std::string& card = {});

    // Writes the configuration and points this process's ALSA at it. False
    // with Error() set when it cannot.
    bool Start();
    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }
    // ALSA_CONFIG_PATH for a child process.
    std::vector<std::pair<std::string, std::string>> Environment() const;

    // PCM devices.
    bool WriteCapture(const std::string& pcm, const void* data, std::size_t bytes);
    std::vector<std::uint8_t> Played(const std::string& pcm) const;
    // Waits until at least bytes were played; false on timeout.
    bool WaitPlayed(const std::string& pcm, std::size_t bytes, std::chrono::milliseconds timeout) const;
    void TriggerXrun(const std::string& pcm);
    bool XrunPending(const std::string& pcm) const;
    void SetBusy(const std::string& pcm, bool busy);
    void SetGone(const std::string& pcm, bool gone);

    // Cards' mixers.
    std::vector<AlsaTestElement> CardElements(const std::string& card) const;
    std::optional<AlsaTestElement> CardElement(const std::string& card, const std::string& element) const;
    void SetCardElements(const std::string& card, const std::vector<AlsaTestElement>& elements);
    void SetCardGone(const std::string& card, bool gone);

private:
    std::string Path(const std::string& name, const char* suffix) const;
    void Flag(const std::string& path, bool on);

    struct Pcm {
        std::string name;
        unsigned rateMin;
        unsigned rateMax;
        std::string description;
    };
    struct Card {
        std::string name;
        std::string cardName;
        std::vector<AlsaTestElement> elements;
    };
    struct PulseCard {
        std::string name;
        std::string description;
        std::string server;
        std::string sink;
        std::string source;
    };

    std::string folder_;
    std::string error_;
    std::vector<Pcm> pcms_;
    std::vector<Card> cards_;
    std::vector<PulseCard> pulseCards_;
    std::string defaultPcm_;
    std::string defaultCard_;
    bool started_ = false;
    std::optional<std::string> savedConfigPath_;
};

} // namespace tonquill::test

#endif
