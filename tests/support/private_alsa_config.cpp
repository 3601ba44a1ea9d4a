/*
 * Builds a private ALSA configuration in a temporary folder: PCMs and control devices of the
 * tests' plugin, whose data, state and trigger paths are files in that folder, and pulse-backed
 * cards that reach a sound server. The Add and SetDefault calls only queue descriptions. Start
 * writes alsa.conf and the card state files, points ALSA_CONFIG_PATH at the new file and makes
 * ALSA drop its cached configuration; the destructor restores the variable and deletes the folder.
 * Meanwhile, tests append capture to a PCM's .in file, read what was played from .out, and create
 * or remove flag files that share the PCM's or card's base path.
 */
#include "private_alsa_config.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tonquill::test {

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text)
{
    // Wraps text in double quotes, the string form the ALSA configuration files take.
    return "\"" + text + "\"";
}

} // namespace

// Every channel starts at the same value. Limits are in hundredths of a dB: for example, Master's
// 87 steps span -6525 to 0, that is, -65.25 dB to 0 dB.
AlsaTestElement AlsaTestElement::Volume(std::string name, long max, long minCentiDb, long maxCentiDb, long value,
                                        unsigned channels)
{
    AlsaTestElement e;
    e.name = std::move(name);
    e.channels = channels;
    e.max = max;
    e.minCentiDb = minCentiDb;
    e.maxCentiDb = maxCentiDb;
    e.values.assign(channels, value);
    return e;
}

// A switch counts as a volume with range 0 to 1: each channel holds 1 when on and 0 when off.
AlsaTestElement AlsaTestElement::Switch(std::string name, bool on, unsigned channels)
{
    AlsaTestElement e;
    e.name = std::move(name);
    e.kind = Kind::Boolean;
    e.channels = channels;
    e.max = 1;
    e.values.assign(channels, on ? 1 : 0);
    return e;
}

// One channel whose value is an index into items; for example, {"Mic", "Line"} with 1 selects
// Line.
AlsaTestElement AlsaTestElement::List(std::string name, std::vector<std::string> items, unsigned item)
{
    AlsaTestElement e;
    e.name = std::move(name);
    e.kind = Kind::Enumerated;
    e.channels = 1;
    e.items = std::move(items);
    e.values = {static_cast<long>(item)};
    return e;
}

std::vector<AlsaTestElement> TypicalCardElements()
{
    using E = AlsaTestElement;
    return {
        E::Volume("Master Playback Volume", 87, -6525, 0, 60),
        E::Switch("Master Playback Switch", true),
        E::Volume("PCM Playback Volume", 255, -5100, 0, 200),
        E::Volume("Mic Playback Volume", 31, -3450, 1200, 0),
        E::Switch("Mic Playback Switch", false),
        E::Volume("Line Playback Volume", 31, -3450, 1200, 23),
        E::Switch("Line Playback Switch", true),
        E::Volume("Mic Boost Volume", 3, 0, 3000, 0),
        E::Volume("Capture Volume", 63, -1725, 3000, 39),
        E::Switch("Capture Switch", true),
        E::List("Input Source", {"Mic", "Line"}, 1),
    };
}

PrivateAlsaConfig::PrivateAlsaConfig()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a
    // null character.
    std::string pattern = (fs::temp_directory_path() / "tonquill-alsa-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure folder_ stays empty: Start then returns false, and the destructor has nothing to
    // delete.
    if (mkdtemp(buffer.data()) != nullptr)
        folder_ = buffer.data();
    else
        error_ = "cannot make a temporary folder";
}

PrivateAlsaConfig::~PrivateAlsaConfig()
{
    // The environment is restored only if Start changed it. Freeing ALSA's global configuration
    // makes later ALSA use in this process read the restored path.
    if (started_) {
        if (savedConfigPath_)
            setenv("ALSA_CONFIG_PATH", savedConfigPath_->c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
    }
    if (!folder_.empty()) {
        // Errors while removing the folder are ignored so that the destructor cannot throw.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

std::string PrivateAlsaConfig::Path(const std::string& name, const char* suffix) const
{
    // For PCM name p and suffix ".in", this gives <folder>/p.in; an empty suffix gives the trigger
    // path that the .xrun, .busy and .gone flags extend.
    return folder_ + "/" + name + suffix;
}

void PrivateAlsaConfig::AddPcm(const std::string& name, unsigned rateMin, unsigned rateMax,
                               const std::string& description)
{
    // Queued only: the PCM appears in the configuration at the next Start.
    pcms_.push_back({name, rateMin, rateMax, description});
}

void PrivateAlsaConfig::AddCard(const std::string& name, const std::string& cardName,
                                std::vector<AlsaTestElement> elements)
{
    cards_.push_back({name, cardName, std::move(elements)});
}

void PrivateAlsaConfig::AddPulseCard(const std::string& name, const std::string& description, const std::string& server,
                                     const std::string& sink, const std::string& source)
{
    pulseCards_.push_back({name, description, server, sink, source});
}

void PrivateAlsaConfig::AddTypicalCard(const std::string& name, const std::string& cardName)
{
    // The PCM accepts 8000 to 48000 Hz, and the control of the same name gets the typical mixer
    // elements; both are described by cardName.
    AddPcm(name, 8000, 48000, cardName);
    AddCard(name, cardName, TypicalCardElements());
}

void PrivateAlsaConfig::SetDefault(const std::string& pcm, const std::string& card)
{
    defaultPcm_ = pcm;
    defaultCard_ = card;
}

bool PrivateAlsaConfig::Start()
{
    // With no temporary folder, Start fails without setting an error (the constructor already
    // did).
    if (folder_.empty())
        return false;
    // Truncated on each call, so calling Start again after more Add calls rewrites the whole file.
    std::ofstream config(folder_ + "/alsa.conf", std::ios::trunc);
    config << "pcm_type.tonquill_test { lib " << Quote(TONQUILL_ALSA_TEST_PCM_PLUGIN) << " }\n"
           << "ctl_type.tonquill_test { lib " << Quote(TONQUILL_ALSA_TEST_CTL_PLUGIN) << " }\n";
    for (const Pcm& pcm : pcms_) {
        // Opening in append mode creates an empty .in when none exists, without dropping capture
        // already written to it.
        std::ofstream(Path(pcm.name, ".in"), std::ios::app).close();
        config << "pcm." << pcm.name << " {\n"
               << "  type tonquill_test\n"
               << "  infile " << Quote(Path(pcm.name, ".in")) << "\n"
               << "  outfile " << Quote(Path(pcm.name, ".out")) << "\n"
               << "  trigger " << Quote(Path(pcm.name, "")) << "\n"
               << "  rate_min " << pcm.rateMin << "\n"
               << "  rate_max " << pcm.rateMax << "\n";
        if (!pcm.description.empty())
            config << "  hint { show on description " << Quote(pcm.description) << " }\n";
        config << "}\n";
    }
    for (const Card& card : cards_) {
        // A card's state file is written before its ctl entry. A failure stops Start before
        // ALSA_CONFIG_PATH is changed.
        if (!WriteCardState(Path(card.name, ".state"), card.elements)) {
            error_ = "cannot write " + Path(card.name, ".state");
            return false;
        }
        config << "ctl." << card.name << " {\n"
               << "  type tonquill_test\n"
               << "  state " << Quote(Path(card.name, ".state")) << "\n"
               << "  name " << Quote(card.cardName) << "\n"
               << "  hint { show on description " << Quote(card.cardName) << " }\n"
               << "}\n";
    }
    // Playback and capture go to different server devices, so the PCM is
    // an asym of two pulse PCMs.
    for (const PulseCard& card : pulseCards_) {
        auto pulse = [&](const std::string& device) {
            // For example, a server "s" with a device "d" gives: { type pulse server "s" device
            // "d" }.
            return "{ type pulse server " + Quote(card.server) + " device " + Quote(device) + " }";
        };
        config << "pcm." << card.name << " {\n"
               << "  type asym\n"
               << "  playback.pcm " << pulse(card.sink) << "\n"
               << "  capture.pcm " << pulse(card.source) << "\n"
               << "  hint { show on description " << Quote(card.description) << " }\n"
               << "}\n"
               << "ctl." << card.name << " {\n"
               << "  type pulse\n"
               << "  server " << Quote(card.server) << "\n"
               << "  sink " << Quote(card.sink) << "\n"
               << "  source " << Quote(card.source) << "\n"
               << "  hint { show on description " << Quote(card.description) << " }\n"
               << "}\n";
    }
    if (!defaultPcm_.empty())
        config << "pcm.default " << Quote(defaultPcm_) << "\n";
    if (!defaultCard_.empty())
        config << "ctl.default " << Quote(defaultCard_) << "\n";
    config.close();
    // The stream state after close covers every write above, so one failed line fails the whole
    // Start.
    if (!config) {
        error_ = "cannot write " + folder_ + "/alsa.conf";
        return false;
    }
    // The old value is saved only on the first Start; a later Start would otherwise save this
    // folder's own path as the one to restore.
    if (!started_) {
        if (const char* old = std::getenv("ALSA_CONFIG_PATH"))
            savedConfigPath_ = old;
    }
    setenv("ALSA_CONFIG_PATH", (folder_ + "/alsa.conf").c_str(), 1);
    // ALSA keeps its configuration once read: make it read ours.
    snd_config_update_free_global();
    started_ = true;
    return true;
}

std::vector<std::pair<std::string, std::string>> PrivateAlsaConfig::Environment() const
{
    // Gives the path for a child process's environment; the file exists only after a successful
    // Start.
    return {{"ALSA_CONFIG_PATH", folder_ + "/alsa.conf"}};
}

bool PrivateAlsaConfig::WriteCapture(const std::string& pcm, const void* data, std::size_t bytes)
{
    // Appends, so successive writes queue capture in order; the result is the stream state after
    // the write.
    std::ofstream out(Path(pcm, ".in"), std::ios::app | std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> PrivateAlsaConfig::Played(const std::string& pcm) const
{
    // A missing .out file gives an empty vector.
    std::ifstream in(Path(pcm, ".out"), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PrivateAlsaConfig::WaitPlayed(const std::string& pcm, std::size_t bytes, std::chrono::milliseconds timeout) const
{
    // Polls every 5 ms, and checks at least once even with a zero timeout; a missing .out file
    // counts as not yet played.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::error_code error;
        auto size = fs::file_size(Path(pcm, ".out"), error);
        if (!error && size >= bytes)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PrivateAlsaConfig::Flag(const std::string& path, bool on)
{
    // Turning on creates an empty file; turning off a flag that does not exist is not an error.
    std::error_code ignored;
    if (on)
        std::ofstream(path).close();
    else
        fs::remove(path, ignored);
}

void PrivateAlsaConfig::TriggerXrun(const std::string& pcm)
{
    Flag(Path(pcm, ".xrun"), true);
}
bool PrivateAlsaConfig::XrunPending(const std::string& pcm) const
{
    return fs::exists(Path(pcm, ".xrun"));
}
void PrivateAlsaConfig::SetBusy(const std::string& pcm, bool busy)
{
    Flag(Path(pcm, ".busy"), busy);
}
void PrivateAlsaConfig::SetGone(const std::string& pcm, bool gone)
{
    Flag(Path(pcm, ".gone"), gone);
}

std::vector<AlsaTestElement> PrivateAlsaConfig::CardElements(const std::string& card) const
{
    std::vector<AlsaTestElement> elements;
    // The state file is read anew on each call, so changes made since Start show.
    ReadCardState(Path(card, ".state"), elements);
    return elements;
}

std::optional<AlsaTestElement> PrivateAlsaConfig::CardElement(const std::string& card, const std::string& element) const
{
    // Returns the first element with that name, or nullopt when the card has none.
    for (auto& e : CardElements(card))
        if (e.name == element)
            return e;
    return std::nullopt;
}

void PrivateAlsaConfig::SetCardElements(const std::string& card, const std::vector<AlsaTestElement>& elements)
{
    // Overwrites the card's state file in place; whether the write succeeded is not reported.
    WriteCardState(Path(card, ".state"), elements);
}

void PrivateAlsaConfig::SetCardGone(const std::string& card, bool gone)
{
    // The card's flag is its state path plus ".gone", separate from the PCM flags.
    Flag(Path(card, ".state.gone"), gone);
}

} // namespace tonquill::test
