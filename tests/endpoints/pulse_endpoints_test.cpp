// The PulseAudio endpoint backend against a private server: null sinks, a
// pipe source and monitors, with volume and mute and no card behind them.
#include "pulse_endpoints.h"
#include "pulse_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tonquill::endpoints {
namespace {

using test::PrivatePulseServer;

// Each test gets its own private server. It is started and its environment exported before
// connecting, so the connection reaches that server; if either step fails, the ASSERT stops SetUp
// and the test body does not run.
class PulseEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.Start()) << server_.Error();
        server_.ExportEnvironment();
        system_ = ConnectPulseEndpoints("tonquill-test");
        ASSERT_TRUE(system_);
    }
    // Opens the endpoint and activates its volume. Failures are recorded as non-fatal expectations
    // and leave the returned pointer empty, so callers that need a volume assert on it themselves.
    std::shared_ptr<EndpointVolume> Volume(const std::string& id)
    {
        std::shared_ptr<Endpoint> endpoint;
        std::shared_ptr<EndpointVolume> volume;
        EXPECT_EQ(system_->OpenEndpoint(id, endpoint), Ok);
        if (endpoint) {
            EXPECT_EQ(endpoint->ActivateVolume(volume), Ok);
        }
        return volume;
    }

    PrivatePulseServer server_;
    std::unique_ptr<EndpointSystem> system_;
};

// True when any entry matches both the id and the friendly name; an entry with the right id but
// another name does not count.
bool Lists(const std::vector<EndpointInfo>& list, const std::string& id, const std::string& name)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const EndpointInfo& e) { return e.id == id && e.friendlyName == name; });
}

TEST_F(PulseEndpointsTest, SinksAndSourcesAreTheEndpoints)
{
    std::vector<EndpointInfo> render, capture;
    ASSERT_EQ(system_->ActiveEndpoints(Flow::Render, render), Ok);
    ASSERT_EQ(system_->ActiveEndpoints(Flow::Capture, capture), Ok);
    EXPECT_TRUE(Lists(render, PrivatePulseServer::NullSinkA, PrivatePulseServer::NullSinkADescription));
    EXPECT_TRUE(Lists(render, PrivatePulseServer::NullSinkB, PrivatePulseServer::NullSinkBDescription));
    EXPECT_TRUE(Lists(capture, PrivatePulseServer::FeedSource, PrivatePulseServer::FeedSourceDescription));
    // A sink's monitor is listed among the capture endpoints under the sink's id plus ".monitor".
    // Only the id is checked here, not its name.
    EXPECT_TRUE(std::any_of(capture.begin(), capture.end(), [](const EndpointInfo& e) {
        return e.id == std::string(PrivatePulseServer::NullSinkA) + ".monitor";
    }));
    // A stable order: the same list twice.
    std::vector<EndpointInfo> again;
    ASSERT_EQ(system_->ActiveEndpoints(Flow::Render, again), Ok);
    ASSERT_EQ(again.size(), render.size());
    for (size_t i = 0; i < render.size(); ++i)
        EXPECT_EQ(again[i].id, render[i].id);

    // The same EndpointInfo is reused for both flows; each call overwrites it, so each check sees
    // only that flow's default.
    EndpointInfo info;
    ASSERT_EQ(system_->DefaultEndpoint(Flow::Render, info), Ok);
    EXPECT_EQ(info.id, PrivatePulseServer::NullSinkA);
    ASSERT_EQ(system_->DefaultEndpoint(Flow::Capture, info), Ok);
    EXPECT_EQ(info.id, PrivatePulseServer::FeedSource);

    // No card behind these devices: no topology.
    std::shared_ptr<Endpoint> endpoint;
    ASSERT_EQ(system_->OpenEndpoint(PrivatePulseServer::NullSinkB, endpoint), Ok);
    std::shared_ptr<DeviceTopology> topology;
    // A null sink opens as an endpoint but has no topology, while an id the server does not know
    // fails at OpenEndpoint itself.
    EXPECT_EQ(endpoint->ActivateTopology(topology), NotFound);
    EXPECT_EQ(system_->OpenEndpoint("tonquill_no_such_sink", endpoint), NotFound);
}

TEST_F(PulseEndpointsTest, VolumeAndMuteAreTheServers)
{
    auto volume = Volume(PrivatePulseServer::NullSinkA);
    ASSERT_TRUE(volume);
    float minimum = 0, maximum = 1, step = 0;
    // Only the range ends are checked: PulseMinimumDb up to 0 dB. The step value is not compared.
    ASSERT_EQ(volume->VolumeRange(minimum, maximum, step), Ok);
    EXPECT_EQ(minimum, PulseMinimumDb);
    EXPECT_EQ(maximum, 0.0f);
    uint32_t channels = 0;
    ASSERT_EQ(volume->ChannelCount(channels), Ok);
    EXPECT_EQ(channels, 2u);

    ASSERT_EQ(volume->SetMasterLevel(-12.0f), Ok);
    // The server's own reading is allowed 0.05 dB of slack, wider than the 0.01 dB allowed for the
    // backend's read-back.
    EXPECT_NEAR(*test::PactlSinkDb(server_, PrivatePulseServer::NullSinkA), -12.0, 0.05);
    float db = 0;
    ASSERT_EQ(volume->MasterLevel(db), Ok);
    EXPECT_NEAR(db, -12.0f, 0.01f);

    // Changes made by another client are read fresh (pactl: +9 dB from -12 dB).
    ASSERT_TRUE(server_.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkA, "+9dB"}));
    ASSERT_EQ(volume->ChannelLevel(1, db), Ok);
    EXPECT_NEAR(db, -3.0f, 0.01f);
    ASSERT_EQ(volume->SetChannelLevel(0, -20.0f), Ok);
    ASSERT_EQ(volume->ChannelLevel(0, db), Ok);
    EXPECT_NEAR(db, -20.0f, 0.01f);
    ASSERT_EQ(volume->ChannelLevel(1, db), Ok);
    EXPECT_NEAR(db, -3.0f, 0.01f);

    ASSERT_EQ(volume->SetMute(true), Ok);
    EXPECT_EQ(test::PactlSinkMuted(server_, PrivatePulseServer::NullSinkA), true);
    bool muted = false;
    ASSERT_EQ(volume->Mute(muted), Ok);
    EXPECT_TRUE(muted);

    // A source works the same way.
    auto source = Volume(PrivatePulseServer::FeedSource);
    ASSERT_EQ(source->SetMasterLevel(-6.0f), Ok);
    EXPECT_NEAR(*test::PactlSinkDb(server_, PrivatePulseServer::FeedSource, "source"), -6.0, 0.05);
}

TEST_F(PulseEndpointsTest, LevelsBeyondTheRangeAreKeptAsTheServerHoldsThem)
{
    auto volume = Volume(PrivatePulseServer::NullSinkB);
    // A sink turned up past 100 % reads above 0 dB, and writes back there.
    ASSERT_TRUE(server_.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "150%", "40%"}));
    float left = 0.0f, right = 0.0f, master = 0.0f;
    ASSERT_EQ(volume->ChannelLevel(0, left), Ok);
    ASSERT_EQ(volume->ChannelLevel(1, right), Ok);
    ASSERT_EQ(volume->MasterLevel(master), Ok);
    EXPECT_NEAR(left, 10.57f, 0.01f);
    EXPECT_EQ(master, left);
    ASSERT_EQ(volume->SetMasterLevel(-9.0f), Ok);
    ASSERT_EQ(volume->SetChannelLevel(0, left), Ok);
    ASSERT_EQ(volume->SetChannelLevel(1, right), Ok);
    EXPECT_EQ(test::PactlPercents(server_, PrivatePulseServer::NullSinkB), (std::vector<int>{150, 40}));

    // Silence reads as the server's lowest level, which writes silence again.
    ASSERT_TRUE(server_.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "0%"}));
    ASSERT_EQ(volume->ChannelLevel(0, left), Ok);
    ASSERT_EQ(volume->SetMasterLevel(-9.0f), Ok);
    ASSERT_EQ(volume->SetChannelLevel(0, left), Ok);
    EXPECT_EQ(test::PactlPercents(server_, PrivatePulseServer::NullSinkB)[0], 0);

    // Not numbers, levels past the server's loudest and absent channels are refused.
    ASSERT_TRUE(server_.Pactl({"set-sink-volume", PrivatePulseServer::NullSinkB, "100%"}));
    ASSERT_EQ(volume->SetMasterLevel(-9.0f), Ok);
    EXPECT_EQ(volume->SetMasterLevel(1000.0f), InvalidArgument);
    EXPECT_EQ(volume->SetChannelLevel(0, std::numeric_limits<float>::quiet_NaN()), InvalidArgument);
    EXPECT_EQ(volume->SetChannelLevel(0, std::numeric_limits<float>::infinity()), InvalidArgument);
    EXPECT_EQ(volume->SetChannelLevel(7, -3.0f), InvalidArgument);
    EXPECT_NEAR(*test::PactlSinkDb(server_, PrivatePulseServer::NullSinkB), -9.0, 0.05);
}

TEST_F(PulseEndpointsTest, GoneServerFailsEveryCallWithoutHanging)
{
    auto volume = Volume(PrivatePulseServer::NullSinkA);
    // Once the server stops, every call must return Unavailable rather than a stale cached value,
    // all within the 30-second bound.
    server_.Stop();
    const auto start = std::chrono::steady_clock::now();
    float db = 0;
    EXPECT_EQ(volume->MasterLevel(db), Unavailable);
    EXPECT_EQ(volume->SetMute(true), Unavailable);
    std::vector<EndpointInfo> list;
    EXPECT_EQ(system_->ActiveEndpoints(Flow::Render, list), Unavailable);
    // Bounded: no call waits for ever (a generous bound, not a timing test).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(PulseEndpointsNoServer, ConnectGivesNothingWhenNoServerAnswers)
{
    // The socket path does not exist, so no server answers. The variable is unset afterwards so it
    // does not outlive this test; EXPECT_FALSE is non-fatal, so the unset still runs when the
    // check fails.
    setenv("PULSE_SERVER", "unix:/nonexistent/tonquill/native", 1);
    EXPECT_FALSE(ConnectPulseEndpoints("tonquill-test"));
    unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace tonquill::endpoints
