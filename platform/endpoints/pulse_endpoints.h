// The PulseAudio endpoint backend: the server's sinks (render) and sources
// (capture, monitors included) as endpoints, named by their server names,
// with the server's descriptions as friendly names. Volume and mute are the
// server's, in dB through its software volume curve; the range stated is
// -96..0 dB, but levels beyond it are read and written as the server holds
// them (a device turned up past 100 % keeps its level);
// the topology is built from the ALSA mixer of the card behind a device when
// the server names one.
//
// Each call waits for its answer at most the time limit (the call then fails
// with Unavailable); a server that stops answering costs one such wait, after
// which calls fail at once for one more time limit. A lost connection is made
// again at the next call.
#ifndef TONQUILL_PLATFORM_PULSE_ENDPOINTS_H
#define TONQUILL_PLATFORM_PULSE_ENDPOINTS_H

#include "endpoints.h"

#include <chrono>
#include <memory>
#include <string>

namespace tonquill::endpoints {

// The volume range stated for every server device.
inline constexpr float PulseMinimumDb = -96.0f;
inline constexpr float PulseMaximumDb = 0.0f;
inline constexpr float PulseStepDb = 0.5f;

// Connects to the server that the environment names (PULSE_SERVER or the
// user's default); null when none answers within the wait.
std::unique_ptr<EndpointSystem> ConnectPulseEndpoints(const std::string& clientName,
                                                      std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

// The same system, connecting at its first call (and again after a lost
// connection) instead of now.
std::unique_ptr<EndpointSystem>
PulseEndpointsOnDemand(const std::string& clientName, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

} // namespace tonquill::endpoints

#endif
