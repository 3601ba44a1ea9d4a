// The endpoint path's mixer devices: one per sound-server sink and source
// (monitor sources included), named by the first 31 characters of the
// device's description. A sink's device has the playback destination, a
// source's the recording one, each with one line "Master" whose controls
// "Volume" (fader) and "Mute" (switch) are that device's own volume and mute
// on the server.
//
// Every call waits for the server's answer, at most the backend's time
// limit; a server that goes away or stops answering makes the calls raise
// MixerError, never hang. A lost connection is made again at the next call.
#ifndef TONQUILL_PLATFORM_PULSE_MIXER_H
#define TONQUILL_PLATFORM_PULSE_MIXER_H

#include "mixer_backend.h"

#include <chrono>
#include <memory>

namespace tonquill {

// The first `count` characters (not bytes) of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count);

class PulseMixerBackend : public MixerBackend {
public:
    // Connects to `server` (empty: the default server). Raises MixerError
    // when no server answers within `timeout`, which bounds every later wait.
    explicit PulseMixerBackend(const std::string& server = {},
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    ~PulseMixerBackend() override;
    PulseMixerBackend(const PulseMixerBackend&) = delete;
    PulseMixerBackend& operator=(const PulseMixerBackend&) = delete;

    int DeviceCount() override;
    MixerDeviceInfo Device(int index) override;
    std::vector<int32_t> Read(const MixerAddress& address) override;
    void Write(const MixerAddress& address, const std::vector<int32_t>& values) override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// The backend of the running path: the sound server's devices from
// OsMajorVersion 6 on, the ALSA cards before.
std::unique_ptr<MixerBackend> MakeMixerBackend(int osMajorVersion);

} // namespace tonquill

#endif
