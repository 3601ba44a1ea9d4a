// The sound layer over a PulseAudio server (also served by PipeWire).
//
// Item 1 of a device list is the server's default device (empty id); items
// 2.. are its sinks (playback) or sources, monitors included (capture), with
// their description, name (the id) and driver: the server's default device
// first, monitors after every real source. The driver keeps one server
// connection, run by PulseAudio's threaded main loop, for its root objects;
// a connection found lost is replaced by a fresh one at the next call (the
// server restarted), while buffers stay on the connection they were made on.
// Streams are made with a buffer and started corked. A capture buffer is a looping ring
// filled by a record stream at a steady device's pace: what a source delivers
// in a burst is held back and let on as a steady device would, within a
// bound (CapturePacer); a playback buffer is a looping ring that a
// playback stream reads from the play cursor on, no further than the program
// has written, the write cursor leading it by what the stream took but has
// not played yet. Notifications are posted
// from the data the server delivers. Every wait for the server is bounded;
// server loss, a vanished device and a refused format raise SoundError.
#ifndef TONQUILL_PLATFORM_SOUND_PULSE_SOUND_DRIVER_H
#define TONQUILL_PLATFORM_SOUND_PULSE_SOUND_DRIVER_H

#include "direct_sound.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tonquill {

namespace pulse {
class ClientSession;
}

// What the sound server says of itself and of its devices, for the
// program's sound device report.
struct SoundDeviceFacts {
    std::string name;
    std::string description;
    std::string driver;
    std::string sampleFormat; // "s16le 2ch 44100Hz"
};

struct SoundServerFacts {
    std::string name;
    std::string version;
    std::vector<SoundDeviceFacts> sinks;
    std::vector<SoundDeviceFacts> sources;
};

class PulseSoundDriver : public SoundDriver {
public:
    // server: a server address, or empty for the usual look-up (PULSE_SERVER,
    // the user's runtime folder). timeout bounds every wait for the server.
    explicit PulseSoundDriver(std::shared_ptr<UiPoster> poster, std::string server = {},
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Connects unless connected; throws SoundError (NoDriver) when no server
    // answers.
    std::unique_ptr<DirectX8> CreateRoot() override;

    // True when a server answers within the timeout.
    bool ServerAnswers() const;

    // The server's name and version and its sinks and sources; throws
    // SoundError when no server answers.
    SoundServerFacts ServerFacts() const;

private:
    std::shared_ptr<UiPoster> poster_;
    std::shared_ptr<pulse::ClientSession> session_;
};

} // namespace tonquill

#endif
