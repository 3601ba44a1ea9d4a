// The private PipeWire rig: its devices, a feed that comes back out of the
// collector sample for sample, and instances that never meet.
#include "private_pipewire_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

class PrivatePipeWireServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivatePipeWireServer::Installed())
            GTEST_SKIP() << "pipewire, wireplumber, pipewire-pulse, dbus-daemon or pacat is not installed";
    }
};

// Every value of a 16-bit sample, left and right in opposite order.
std::vector<std::int16_t> CountingFrames(int frames)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>((i * 7) % 65536 - 32768);
        samples.push_back(value);
        samples.push_back(static_cast<std::int16_t>(-1 - value));
    }
    return samples;
}

TEST_F(PrivatePipeWireServerTest, OffersItsDevicesAndCleansUp)
{
    std::string folder;
    {
        PrivatePipeWireServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        folder = server.Folder();
        std::string sinks, sources, info;
        ASSERT_TRUE(server.Pactl({"list", "short", "sinks"}, &sinks));
        ASSERT_TRUE(server.Pactl({"list", "short", "sources"}, &sources));
        ASSERT_TRUE(server.Pactl({"info"}, &info));
        EXPECT_NE(sinks.find(PrivatePipeWireServer::CollectSink), std::string::npos) << sinks;
        EXPECT_NE(sinks.find(PrivatePipeWireServer::FeedBus), std::string::npos) << sinks;
        // The monitors come before the line source.
        const auto line = sources.find(std::string("\t") + PrivatePipeWireServer::LineSource + "\t");
        ASSERT_NE(line, std::string::npos) << sources;
        EXPECT_LT(sources.find(std::string(PrivatePipeWireServer::FeedBus) + ".monitor"), line) << sources;
        EXPECT_NE(info.find(std::string("Default Sink: ") + PrivatePipeWireServer::CollectSink), std::string::npos)
            << info;
        EXPECT_NE(info.find("Default Sample Specification: float32le 2ch 48000Hz"), std::string::npos) << info;
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

class PrivatePipeWireServerQuantumTest : public PrivatePipeWireServerTest,
                                         public ::testing::WithParamInterface<unsigned> {};

// What is fed comes out of the collector unchanged and whole, with
// PipeWire's own period, the rig's fixed one and a long one: the feed plays
// into the feed bus, whose remapped monitor a loopback plays into the
// collector.
TEST_P(PrivatePipeWireServerQuantumTest, FeedComesBackSampleForSample)
{
    PrivatePipeWireServerOptions options;
    options.rate = 22050;
    options.quantum = GetParam();
    PrivatePipeWireServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(
        server.Pactl({"load-module", "module-loopback", std::string("source=") + PrivatePipeWireServer::LineSource,
                      std::string("sink=") + PrivatePipeWireServer::CollectSink}));
    const std::vector<std::int16_t> input = CountingFrames(3 * 22050);
    // Silence after it: the server plays a stream's last frames only once a
    // whole period of its graph has come.
    std::vector<std::int16_t> fed = input;
    fed.resize(fed.size() + 22050);
    ASSERT_TRUE(server.FeedInRealTime(fed, 22050));
    // The loopback plays silence before and after the input.
    ASSERT_TRUE(server.WaitCollected(input.size() * 2 + 22050 * 4 * 3, 15s));
    const std::vector<std::uint8_t> bytes = server.Collected();
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    // The input starts at the first sample that is not silence.
    std::size_t start = 0;
    while (start < out.size() && out[start] == 0 && out[start + 1] == 0)
        start += 2;
    ASSERT_GE(out.size() - start, input.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < input.size(); ++i)
        differing += out[start + i] != input[i];
    EXPECT_EQ(differing, 0u) << "first sample at " << start / 2;
}

INSTANTIATE_TEST_SUITE_P(Periods, PrivatePipeWireServerQuantumTest, ::testing::Values(0u, 1024u, 8192u),
                         [](const auto& info) { return "Quantum" + std::to_string(info.param); });

TEST_F(PrivatePipeWireServerTest, InstancesAreSeparate)
{
    PrivatePipeWireServer first;
    PrivatePipeWireServer second;
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(second.Start()) << second.Error();
    EXPECT_NE(first.ServerAddress(), second.ServerAddress());
    first.Stop();
    EXPECT_FALSE(first.Running());
    EXPECT_FALSE(first.Pactl({"info"}));
    EXPECT_TRUE(second.Pactl({"info"}));
}

} // namespace
} // namespace tonquill::test
