// The order in which the server's devices are offered, and the capture
// device a start takes when the user has chosen none: the first real device
// is the server's default, never a monitor while a real source exists, and
// never the monitor of the output the program plays to.
#include "device_order.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tonquill {
namespace {

// Devices in the server's order; "x.monitor*" is the monitor of sink x.
std::vector<DeviceEntry> Parse(const std::string& text)
{
    // Splits on whitespace, so an empty text gives no devices; each entry gets a description and a
    // module that the test later checks survive the ordering.
    std::vector<DeviceEntry> devices;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::string monitorOf;
        // A trailing star marks a monitor. The star leaves the id, and the sink name is what comes
        // before ".monitor", so "spk.monitor*" gives id "spk.monitor" recording "spk"; a word
        // without ".monitor" would make find return npos and name its whole id.
        if (word.back() == '*') {
            word.pop_back();
            monitorOf = word.substr(0, word.find(".monitor"));
        }
        devices.push_back({word, word + " description", "module", monitorOf});
    }
    return devices;
}

std::string Names(const std::vector<DeviceEntry>& entries)
{
    // Ids are joined by single spaces, so an empty list gives the empty string that the "no
    // devices" case expects.
    std::string names;
    for (const auto& e : entries)
        names += (names.empty() ? "" : " ") + e.id;
    return names;
}

struct OrderCase {
    const char* what;
    const char* listed;
    const char* serverDefault;
    const char* offered;
};

// Each case gives ids in the server's order and its default. For example, "m1.monitor* mic
// m2.monitor* line" with default "line" offers "line mic m1.monitor m2.monitor": real sources come
// ahead of monitors. A default the list does not hold leaves each group in its listed order.
const OrderCase OrderCases[] = {
    {"outputs: the default first, the rest as listed", "a b c", "b", "b a c"},
    {"outputs: the default listed first stays", "a b c", "a", "a b c"},
    {"a null sink loaded before the source", "a.monitor* b.monitor* feed c.monitor*", "feed",
     "feed a.monitor b.monitor c.monitor"},
    {"monitors after every real source", "m1.monitor* mic m2.monitor* line", "line", "line mic m1.monitor m2.monitor"},
    {"a default monitor still after the real sources", "mic m1.monitor* m2.monitor* line", "m2.monitor",
     "mic line m2.monitor m1.monitor"},
    {"only monitors: the default first", "m1.monitor* m2.monitor* m3.monitor*", "m2.monitor",
     "m2.monitor m1.monitor m3.monitor"},
    {"no default known", "m1.monitor* mic line", "", "mic line m1.monitor"},
    {"a default the list does not hold", "m1.monitor* mic line", "gone", "mic line m1.monitor"},
    {"no devices", "", "x", ""},
};

TEST(DeviceOrder, OffersTheDefaultFirstAndMonitorsLast)
{
    for (const OrderCase& c : OrderCases) {
        SCOPED_TRACE(c.what);
        const auto offered = ChoiceOrder(Parse(c.listed), c.serverDefault);
        EXPECT_EQ(Names(offered), c.offered);
        // Every offered entry keeps its own description and module, so the ordering moves whole
        // entries and not only ids.
        for (const auto& e : offered) {
            EXPECT_EQ(e.description, e.id + " description");
            EXPECT_EQ(e.module, "module");
        }
    }
}

// A device list as the server driver makes it: item 1, the default entry,
// records what the server's default records; then the devices in choice order.
DeviceList ServerList(const std::string& listed, const std::string& serverDefault)
{
    const std::vector<DeviceEntry> devices = Parse(listed);
    // Item 1 is the default entry, with an empty id. It copies the monitorOf of the listed device
    // named as the server default, and stays empty when no id matches, as with an empty default.
    std::vector<DeviceEntry> items = {{"", "Default", "", ""}};
    for (const auto& d : devices)
        if (d.id == serverDefault)
            items[0].monitorOf = d.monitorOf;
    for (auto& d : ChoiceOrder(devices, serverDefault))
        items.push_back(std::move(d));
    return DeviceList(std::move(items));
}

struct FirstRunCase {
    const char* what;
    const char* sinks;
    const char* defaultSink;
    const char* sources;
    const char* defaultSource;
    const char* output; // nullptr: the first run's, item 2
    const char* wanted; // nullptr: the first run's, item 2
    const char* takes;  // nullptr: no input may be taken
};

// In "only monitors, the default sink listed last", sinks "a b" with default b put b at item 2, so
// the output is b; the sources offer b.monitor first, so wanted is the output's own monitor and
// a.monitor is taken instead. A wanted of "" is the default entry, taken as "" unless that entry
// records the output, as in "the system default wanted, it is our sink's monitor", where mic is
// taken.
const FirstRunCase FirstRunCases[] = {
    {"a lone sink and its monitor", "spk", "spk", "spk.monitor*", "spk.monitor", nullptr, nullptr, nullptr},
    {"a lone sink, no default source", "spk", "spk", "spk.monitor*", "", nullptr, nullptr, nullptr},
    {"a lone sink, the system default wanted", "spk", "spk", "spk.monitor*", "spk.monitor", nullptr, "", nullptr},
    {"a lone sink played through the default entry", "spk", "spk", "spk.monitor*", "spk.monitor", "", nullptr, nullptr},
    {"only monitors: another output's as a last resort", "a b", "a", "a.monitor* b.monitor*", "a.monitor", nullptr,
     nullptr, "b.monitor"},
    {"only monitors, the default another output's", "a b", "a", "a.monitor* b.monitor*", "b.monitor", nullptr, nullptr,
     "b.monitor"},
    {"only monitors, the default sink listed last", "a b", "b", "a.monitor* b.monitor*", "b.monitor", nullptr, nullptr,
     "a.monitor"},
    {"another output chosen: the default monitor stands", "a b", "a", "a.monitor* b.monitor*", "a.monitor", "b",
     nullptr, "a.monitor"},
    {"a real source plus monitors", "a", "a", "a.monitor* mic", "mic", nullptr, nullptr, "mic"},
    {"the server default is our sink's monitor", "a", "a", "mic a.monitor* line", "a.monitor", nullptr, nullptr, "mic"},
    {"the system default wanted, a real source", "a", "a", "a.monitor* mic", "mic", nullptr, "", ""},
    {"the system default wanted, it is our sink's monitor", "a", "a", "mic a.monitor*", "a.monitor", nullptr, "",
     "mic"},
    {"the system default wanted, another output's monitor", "a b", "a", "mic b.monitor*", "b.monitor", nullptr, "", ""},
    {"no capture device", "a", "a", "", "", nullptr, nullptr, nullptr},
};

TEST(DeviceOrder, AStartNeverTakesTheMonitorOfItsOwnOutput)
{
    for (const FirstRunCase& c : FirstRunCases) {
        SCOPED_TRACE(c.what);
        const DeviceList playbacks = ServerList(c.sinks, c.defaultSink);
        const DeviceList captures = ServerList(c.sources, c.defaultSource);
        const std::string output = c.output ? c.output : playbacks.DeviceId(2);
        // Every list holds the default entry, so a count of at least 2 means a real capture device
        // exists; with none, wanted falls to "".
        const std::string wanted = c.wanted ? c.wanted : captures.DeviceCount() >= 2 ? captures.DeviceId(2) : "";
        const std::optional<std::string> taken = DefaultCapture(captures, playbacks, wanted, output);
        if (c.takes) {
            ASSERT_TRUE(taken.has_value());
            EXPECT_EQ(*taken, c.takes);
        } else {
            // The message is built only when the check fails, which means a value exists, so
            // *taken is read only then.
            EXPECT_FALSE(taken.has_value()) << *taken;
        }
    }
}

} // namespace
} // namespace tonquill
