// The order in which the server's devices are offered: the first real
// device is what a first run takes, so it must be the server's default, and
// never a monitor while a real source exists.
#include "device_order.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tonquill {
namespace {

struct OrderCase {
    const char* what;
    const char* listed; // the server's order; "*" marks a monitor
    const char* serverDefault;
    const char* offered;
};

std::vector<ServerDevice> Parse(const std::string& text)
{
    std::vector<ServerDevice> devices;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const bool monitor = word.back() == '*';
        if (monitor)
            word.pop_back();
        devices.push_back({{word, word + " description", "module"}, monitor});
    }
    return devices;
}

std::string Names(const std::vector<DeviceEntry>& entries)
{
    std::string names;
    for (const auto& e : entries)
        names += (names.empty() ? "" : " ") + e.id;
    return names;
}

const OrderCase Cases[] = {
    {"outputs: the default first, the rest as listed", "a b c", "b", "b a c"},
    {"outputs: the default listed first stays", "a b c", "a", "a b c"},
    {"a null sink loaded before the source", "a.monitor* b.monitor* feed c.monitor*", "feed",
     "feed a.monitor b.monitor c.monitor"},
    {"monitors after every real source", "m1* mic m2* line", "line", "line mic m1 m2"},
    {"a default monitor still after the real sources", "mic m1* m2* line", "m2", "mic line m2 m1"},
    {"only monitors: the default first", "m1* m2* m3*", "m2", "m2 m1 m3"},
    {"no default known", "m1* mic line", "", "mic line m1"},
    {"a default the list does not hold", "m1* mic line", "gone", "mic line m1"},
    {"no devices", "", "x", ""},
};

TEST(DeviceOrder, OffersTheDefaultFirstAndMonitorsLast)
{
    for (const OrderCase& c : Cases) {
        SCOPED_TRACE(c.what);
        const auto offered = ChoiceOrder(Parse(c.listed), c.serverDefault);
        EXPECT_EQ(Names(offered), c.offered);
        for (const auto& e : offered) {
            EXPECT_EQ(e.description, e.id + " description");
            EXPECT_EQ(e.module, "module");
        }
    }
}

} // namespace
} // namespace tonquill
