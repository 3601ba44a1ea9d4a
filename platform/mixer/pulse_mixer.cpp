/*
 * Presents each sound-server output (sink) and input (source) as a mixer device with one
 * destination holding one "Master" line, whose control 0 is a volume fader and control 1 a mute
 * switch. Connection keeps the client session and the last list of devices; DeviceCount refreshes
 * that list and Device builds a layout from it. Read and Write fetch the device's present state by
 * key on every call and translate between server volumes and fader values. MakeMixerBackend
 * chooses between this backend and the ALSA one.
 */
#include "pulse_mixer.h"

#include "alsa_mixer_map.h"

#include "pulse_client.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tonquill {

using namespace mixer_code;

// Counts UTF-8 characters, not bytes, by stepping over continuation bytes, so the cut never splits
// a character: "Café" with count 3 gives "Caf", with count 4 all five bytes.
std::string FirstCharacters(const std::string& text, size_t count)
{
    size_t i = 0;
    for (size_t n = 0; i < text.size() && n < count; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i; // continuation bytes of one character
    }
    return text.substr(0, i);
}

namespace {

constexpr size_t kNameLength = 31;

// Faders and server volumes share their scale; only the top of the fader is
// the server's full volume, and boosts above it read as the top. The top
// written onto a boosted channel leaves the boost, so that a state read and
// written back (the card put back as found) keeps it.
int32_t ToFader(pa_volume_t v)
{
    // Fader value 65535 is one below PA_VOLUME_NORM, so the server's full volume reads as 65535
    // and any boost above it reads the same.
    return static_cast<int32_t>(std::min<pa_volume_t>(v, FaderMax));
}

pa_volume_t FromFader(int32_t v, pa_volume_t current)
{
    // At the top a channel at 80000 keeps 80000 while one at 30000 goes to PA_VOLUME_NORM; any
    // lower fader value is passed through, with negatives taken as 0.
    if (v >= FaderMax)
        return std::max<pa_volume_t>(current, PA_VOLUME_NORM);
    return static_cast<pa_volume_t>(std::max(v, 0));
}

using DeviceState = pulse::DeviceRecord;

} // namespace

struct PulseMixerBackend::Connection {
    explicit Connection(pulse::ClientOptions options) : session(std::move(options)) {}

    pulse::ClientSession session;
    std::vector<DeviceState> devices; // the last list

    // The client, connected again when the connection was lost.
    std::shared_ptr<pulse::PulseClient> Client()
    {
        auto client = session.Get();
        if (!client)
            throw MixerError("cannot reach the sound server: " + session.Error());
        return client;
    }

    // Raises MixerError unless the exchange was done.
    void Check(pulse::Outcome outcome, const std::string& what) const
    {
        switch (outcome) {
        case pulse::Outcome::Done: return;
        case pulse::Outcome::TimedOut: throw MixerError(what + ": the sound server did not answer in time");
        case pulse::Outcome::Lost: throw MixerError(what + ": the connection to the sound server was lost");
        // Refused, and any outcome not listed above, fall through to the refusal message.
        case pulse::Outcome::Refused: break;
        }
        throw MixerError(what + ": the sound server refused it");
    }

    std::vector<DeviceState> List()
    {
        const auto client = Client();
        std::vector<DeviceState> sinks, sources;
        Check(client->Devices(true, sinks), "cannot list the sound server's outputs");
        Check(client->Devices(false, sources), "cannot list the sound server's inputs");
        // Sinks come first and sources after them, so device indexes count outputs before inputs.
        sinks.insert(sinks.end(), sources.begin(), sources.end());
        return sinks;
    }

    // The present state of the device behind `key` ("sink:<name>", "source:<name>").
    DeviceState Get(const std::string& key)
    {
        // Keys not starting with "sink:" are treated as sources; the name is everything after the
        // first colon.
        const bool sink = key.rfind("sink:", 0) == 0;
        const std::string name = key.substr(key.find(':') + 1);
        std::optional<DeviceState> device;
        Check(Client()->Device(sink, name, device), "cannot ask for " + name);
        if (!device)
            throw MixerError("the sound device " + name + " is gone");
        return *device;
    }

    void SetVolume(const DeviceState& d, const pa_cvolume& volume)
    {
        Check(Client()->SetVolume(d.sink, d.name, volume), "cannot set the volume of " + d.name);
    }

    void SetMute(const DeviceState& d, bool mute)
    {
        Check(Client()->SetMute(d.sink, d.name, mute), "cannot set the mute of " + d.name);
    }
};

PulseMixerBackend::PulseMixerBackend(const std::string& server, std::chrono::milliseconds timeout)
    : connection_(std::make_unique<Connection>(pulse::ClientOptions{server, "Tonquill mixer", timeout}))
{
    // Connecting here makes an unreachable server raise MixerError at construction rather than at
    // the first call.
    connection_->Client();
}

PulseMixerBackend::~PulseMixerBackend() = default;

int PulseMixerBackend::DeviceCount()
{
    connection_->devices = connection_->List();
    return static_cast<int>(connection_->devices.size());
}

MixerDeviceInfo PulseMixerBackend::Device(int index)
{
    // Uses the list from the last DeviceCount without asking the server again, as MixerBackend
    // requires.
    const auto& devices = connection_->devices;
    if (index < 0 || index >= static_cast<int>(devices.size()))
        throw MixerError("no mixer device " + std::to_string(index));
    const DeviceState& d = devices[index];
    // A mono device gets a one-channel fader; a device with two or more server channels gets two,
    // left and right.
    const int channels = d.volume.channels >= 2 ? 2 : 1;
    MixerLineInfo line;
    line.name = "Master";
    line.lineCode = LineMaster;
    line.kind = d.sink ? KindPlayback : KindRecording;
    line.family = d.sink ? FamilyPlayback : FamilyRecording;
    line.controls = {MixerControlInfo{"Volume", ControlFader, channels}, MixerControlInfo{"Mute", ControlMute, 1}};
    MixerDestinationInfo destination{
        d.sink ? "Playback" : "Recording", d.sink ? DestinationPlayback : DestinationRecording, {line}};
    // The name is cut to 31 characters; the key is "sink:" or "source:" followed by the server's
    // device name, which Get parses back.
    return MixerDeviceInfo{
        FirstCharacters(d.description, kNameLength), (d.sink ? "sink:" : "source:") + d.name, {destination}};
}

namespace {

void CheckAddress(const MixerAddress& a)
{
    if (a.destination != 0 || a.line != 0 || a.control < 0 || a.control > 1)
        throw MixerError("no such control on " + a.key);
}

} // namespace

std::vector<int32_t> PulseMixerBackend::Read(const MixerAddress& address)
{
    CheckAddress(address);
    const DeviceState d = connection_->Get(address.key);
    if (address.control == 1)
        return {d.muted ? 1 : 0};
    // Only the first two server channels are reported; further ones are not read.
    std::vector<int32_t> values{ToFader(d.volume.values[0])};
    if (d.volume.channels >= 2)
        values.push_back(ToFader(d.volume.values[1]));
    return values;
}

void PulseMixerBackend::Write(const MixerAddress& address, const std::vector<int32_t>& values)
{
    CheckAddress(address);
    // An empty write changes nothing and does not contact the server.
    if (values.empty())
        return;
    const DeviceState d = connection_->Get(address.key);
    if (address.control == 1) {
        connection_->SetMute(d, values[0] != 0);
        return;
    }
    // Left to the first channel, right to every other one.
    pa_cvolume volume = d.volume;
    for (unsigned ch = 0; ch < volume.channels; ++ch)
        volume.values[ch] = FromFader(values[ch == 0 || values.size() < 2 ? 0 : 1], volume.values[ch]);
    connection_->SetVolume(d, volume);
}

std::unique_ptr<MixerBackend> MakeMixerBackend(int osMajorVersion)
{
    // The operating system's major version alone decides which backend is made.
    if (osMajorVersion >= 6)
        return std::make_unique<PulseMixerBackend>();
    return std::make_unique<AlsaMixerBackend>();
}

} // namespace tonquill
