#include "device_order.h"

#include <algorithm>

namespace tonquill {

std::vector<DeviceEntry> ChoiceOrder(const std::vector<ServerDevice>& devices, const std::string& serverDefault)
{
    auto rank = [&](const ServerDevice& d) { return (d.monitor ? 2 : 0) + (d.entry.id == serverDefault ? 0 : 1); };
    std::vector<ServerDevice> ordered = devices;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const ServerDevice& a, const ServerDevice& b) { return rank(a) < rank(b); });
    std::vector<DeviceEntry> entries;
    entries.reserve(ordered.size());
    for (auto& d : ordered)
        entries.push_back(std::move(d.entry));
    return entries;
}

} // namespace tonquill
