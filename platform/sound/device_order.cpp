/*
 * Orders a sound server's devices for a chooser and picks the capture device a start falls back
 * on, working only from DeviceEntry fields and the DeviceList items.
 */
#include "device_order.h"

#include <algorithm>

namespace tonquill {

std::vector<DeviceEntry> ChoiceOrder(std::vector<DeviceEntry> devices, const std::string& serverDefault)
{
    // Rank 0 is the default real source, 1 any other real source, 2 the default when it is a
    // monitor, 3 any other monitor; stable_sort keeps the server's order within a rank.
    auto rank = [&](const DeviceEntry& d) { return (d.monitorOf.empty() ? 0 : 2) + (d.id == serverDefault ? 0 : 1); };
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const DeviceEntry& a, const DeviceEntry& b) { return rank(a) < rank(b); });
    return devices;
}

std::optional<std::string> DefaultCapture(const DeviceList& captures, const DeviceList& playbacks,
                                          const std::string& wanted, const std::string& outputId)
{
    // With fewer than two playback items and no outputId, output stays empty and no capture counts
    // as its monitor.
    const std::string output = !outputId.empty() || playbacks.DeviceCount() < 2 ? outputId : playbacks.DeviceId(2);
    auto recordsOutput = [&](std::int32_t item) {
        const std::string monitorOf = captures.DeviceMonitorOf(item);
        return !monitorOf.empty() && monitorOf == output;
    };
    if (captures.DeviceCount() < 2)
        return std::nullopt; // the default entry alone: no device at all
    // Starting at item 1 lets an empty wanted match the system default entry.
    for (std::int32_t item = 1; item <= captures.DeviceCount(); ++item)
        if (captures.DeviceId(item) == wanted && !recordsOutput(item))
            return wanted;
    for (std::int32_t item = 2; item <= captures.DeviceCount(); ++item)
        if (!recordsOutput(item))
            return captures.DeviceId(item);
    return std::nullopt;
}

} // namespace tonquill
