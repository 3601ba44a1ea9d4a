/*
 * Tries one connection to a PulseAudio-compatible server; success selects the sound-server version
 * number and any failure selects plain ALSA.
 */
#include "os_version.h"

#include "pulse_client.h"

#include <chrono>
#include <string>

namespace tonquill {

int DetectOsMajorVersion(const char* server, int timeoutMs)
{
    pulse::ClientOptions options;
    options.server = server != nullptr ? server : "";
    options.timeLimit = std::chrono::milliseconds(timeoutMs);
    std::string error;
    // The error text is dropped; only whether the connection succeeded matters.
    return pulse::PulseClient::Connect(options, error) ? SoundServerOsVersion : PlainAlsaOsVersion;
}

} // namespace tonquill
