// The order in which a sound server's devices are offered for choice.
#ifndef TONQUILL_PLATFORM_SOUND_DEVICE_ORDER_H
#define TONQUILL_PLATFORM_SOUND_DEVICE_ORDER_H

#include "direct_sound.h"

#include <string>
#include <vector>

namespace tonquill {

struct ServerDevice {
    DeviceEntry entry;
    bool monitor = false; // records the output of a sink
};

// The server's default device first, then the others in the server's order,
// and the monitors of outputs after every real source (the first of them
// the default, when the default is a monitor). A first run takes the first
// device of each list, so it records a real input, never its own output.
std::vector<DeviceEntry> ChoiceOrder(const std::vector<ServerDevice>& devices, const std::string& serverDefault);

} // namespace tonquill

#endif
