// The order in which a sound server's devices are offered for choice, and
// the capture device a start takes when the user has chosen none.
#ifndef TONQUILL_PLATFORM_SOUND_DEVICE_ORDER_H
#define TONQUILL_PLATFORM_SOUND_DEVICE_ORDER_H

#include "direct_sound.h"

#include <optional>
#include <string>
#include <vector>

namespace tonquill {

// The server's default device first, then the others in the server's order,
// and the monitors of outputs after every real source (the first of them
// the default, when the default is a monitor).
std::vector<DeviceEntry> ChoiceOrder(std::vector<DeviceEntry> devices, const std::string& serverDefault);

// The capture device a start takes beside the playback device outputId
// when the user has chosen none. wanted, the default the settings give
// (item 2, or the empty id of item 1, the system default), stands unless it
// is the monitor of that output, which would play the program's own output
// again (feedback); then the first device of the list (item 2 on) that is
// not, a monitor of another output as a last resort. None when there is no
// capture device or only that monitor. An empty outputId stands for the
// playback default, item 2 of playbacks.
std::optional<std::string> DefaultCapture(const DeviceList& captures, const DeviceList& playbacks,
                                          const std::string& wanted, const std::string& outputId);

} // namespace tonquill

#endif
