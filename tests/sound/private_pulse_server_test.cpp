/*
 * Starts private PulseAudio servers and checks them through pactl: the null sinks, the collector
 * and the feed source they offer, their default sink and source, and a pipe collector that fills
 * with silence while nothing plays. Each server's folder must be gone once the server object is
 * destroyed. Two servers run side by side on different addresses, and stopping one leaves the
 * other answering. Exporting one server's address into PULSE_SERVER lasts only while the servers
 * live.
 */
#include "private_pulse_server.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

TEST(PrivatePulseServer, OffersItsDevicesAndCleansUp)
{
    std::string folder;
    {
        PrivatePulseServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        folder = server.Folder();
        EXPECT_TRUE(std::filesystem::exists(folder + "/native"));

        std::string sinks, sources;
        ASSERT_TRUE(server.Pactl({"list", "short", "sinks"}, &sinks));
        ASSERT_TRUE(server.Pactl({"list", "short", "sources"}, &sources));
        EXPECT_NE(sinks.find(PrivatePulseServer::NullSinkA), std::string::npos) << sinks;
        EXPECT_NE(sinks.find(PrivatePulseServer::NullSinkB), std::string::npos) << sinks;
        EXPECT_NE(sinks.find(PrivatePulseServer::CollectSink), std::string::npos) << sinks;
        EXPECT_NE(sources.find(PrivatePulseServer::FeedSource), std::string::npos) << sources;
        EXPECT_NE(sources.find(std::string(PrivatePulseServer::NullSinkA) + ".monitor"), std::string::npos) << sources;

        std::string info;
        ASSERT_TRUE(server.Pactl({"info"}, &info));
        EXPECT_NE(info.find(std::string("Default Sink: ") + PrivatePulseServer::NullSinkA), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Default Source: ") + PrivatePulseServer::FeedSource), std::string::npos)
            << info;

        // The pipe sink runs on the system clock: silence arrives while nothing plays.
        EXPECT_TRUE(server.WaitCollected(4096, std::chrono::seconds(5)));
        std::vector<std::uint8_t> block(4096, 0x5a);
        EXPECT_TRUE(server.Feed(block.data(), block.size()));
    }
    // Leaving the scope destroyed the server, and its folder went with it.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PrivatePulseServer, InstancesAreSeparateAndEnvironmentIsRestored)
{
    // An unset variable and an empty one are told apart, so an unset variable must still be unset
    // afterwards.
    const char* before = std::getenv("PULSE_SERVER");
    std::string saved = before != nullptr ? before : "";
    bool hadValue = before != nullptr;
    {
        PrivatePulseServer first;
        PrivatePulseServer second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        EXPECT_NE(first.ServerAddress(), second.ServerAddress());
        EXPECT_TRUE(second.Pactl({"info"}));
        first.ExportEnvironment();
        // Exporting sets PULSE_SERVER to exactly this server's address.
        EXPECT_EQ(std::getenv("PULSE_SERVER"), first.ServerAddress());
        first.Stop();
        EXPECT_FALSE(first.Running());
        EXPECT_FALSE(first.Pactl({"info"}));
        EXPECT_TRUE(second.Pactl({"info"}));
    }
    // Both servers are destroyed by this point, so the variable must be back as it was before the
    // export.
    const char* after = std::getenv("PULSE_SERVER");
    EXPECT_EQ(after != nullptr, hadValue);
    if (after != nullptr) {
        EXPECT_EQ(saved, after);
    }
}

} // namespace
} // namespace tonquill::test
