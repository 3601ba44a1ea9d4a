// The topology built from an ALSA card's mixer elements, walked by cardctl's
// search. The elements are given by hand; with no mixer behind them the
// controls are found but every value call fails, which tells a found control
// (status 2) from a missing one (status 1).
#include "alsa_topology.h"
#include "card_control.h"
#include "virtual_endpoints.h"

#include <gtest/gtest.h>

namespace tonquill::endpoints {
namespace {

using cardctl::CardControl;

AlsaMixerElement Element(const std::string& name, bool playbackVolume, bool playbackSwitch, bool captureVolume,
    bool captureSwitch)
{
    AlsaMixerElement e;
    e.name = name;
    auto side = [](AlsaElementSide& s, bool volume, bool on) {
        s.hasVolume = volume;
        s.hasSwitch = on;
        s.volumeMax = 31;
        s.hasDbRange = volume;
        s.minCentiDb = -3450;
        s.maxCentiDb = 1200;
        if (volume || on)
            s.channels = {AlsaChannelValue{0, 10, -1200, true, true}, AlsaChannelValue{1, 10, -1200, true, true}};
    };
    side(e.playback, playbackVolume, playbackSwitch);
    side(e.capture, captureVolume, captureSwitch);
    return e;
}

// One card's render and capture device over the graphs built from elements.
class AlsaCardSystem : public EndpointSystem {
public:
    explicit AlsaCardSystem(std::vector<AlsaMixerElement> elements) : elements_(std::move(elements)) {}

    Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) override
    {
        endpoints = {flow == Flow::Render ? EndpointInfo{"card.out", "Out"} : EndpointInfo{"card.in", "In"}};
        return Ok;
    }
    Result DefaultEndpoint(Flow, EndpointInfo&) override { return NotFound; }
    Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) override
    {
        endpoint = std::make_shared<CardEndpoint>(elements_, id == "card.out" ? Flow::Render : Flow::Capture);
        return Ok;
    }

private:
    class CardEndpoint : public Endpoint {
    public:
        CardEndpoint(const std::vector<AlsaMixerElement>& elements, Flow flow) : elements_(elements), flow_(flow) {}
        Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
        {
            volume = std::make_shared<MemoryVolume>(VirtualLevel{-96, 0, 0.5f, {0, 0}}, false,
                VirtualAccess{std::make_shared<bool>(true)});
            return Ok;
        }
        Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
        {
            size_t connector = 0;
            auto graph = BuildAlsaCardGraph(elements_, flow_, nullptr, connector);
            topology = MakeEndpointTopology(graph, connector, "endpoint");
            return Ok;
        }

    private:
        const std::vector<AlsaMixerElement>& elements_;
        Flow flow_;
    };

    std::vector<AlsaMixerElement> elements_;
};

TEST(AlsaTopology, DesktopElementsGiveToneBranchesAndBoost)
{
    AlsaCardSystem system({Element("Master", true, true, false, false), Element("PCM", true, false, false, false),
        Element("Bass", true, false, false, false), Element("Treble", true, false, false, false),
        Element("Line", true, true, false, true), Element("Mic", true, true, false, true),
        Element("Mic Boost", false, false, true, false), Element("Capture", false, false, true, true)});
    CardControl card(system);
    EXPECT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    int32_t status = -1;
    double db = 0;
    const struct { const char* name; std::function<void()> call; int32_t expected; } cases[] = {
        {"GetLinePlayBack", [&] { card.GetLinePlayBack(&status); }, cardctl::StatusCallFailed},
        {"GetLinePlayBackMute", [&] { card.GetLinePlayBackMute(&status); }, cardctl::StatusCallFailed},
        {"GetMicPlayBack", [&] { card.GetMicPlayBack(&status); }, cardctl::StatusCallFailed},
        {"GetMicPlayBackMute", [&] { card.GetMicPlayBackMute(&status); }, cardctl::StatusCallFailed},
        {"GetBass", [&] { card.GetBass(&db, &status); }, cardctl::StatusCallFailed},
        {"GetTreble", [&] { card.GetTreble(&db, &status); }, cardctl::StatusCallFailed},
        {"GetMidRange", [&] { card.GetMidRange(&db, &status); }, cardctl::StatusNoControl},
        {"GetMicBoost", [&] { card.GetMicBoost(&status); }, cardctl::StatusCallFailed},
        {"GetNoMonitor", [&] { card.GetNoMonitor(&status); }, cardctl::StatusNoControl},
        {"GetMasterVolume", [&] { card.GetMasterVolume(&status); }, cardctl::StatusDone},
    };
    for (const auto& c : cases) {
        status = -1;
        c.call();
        EXPECT_EQ(status, c.expected) << c.name;
    }
}

TEST(AlsaTopology, CardWithoutLineOrMicHasNoBranches)
{
    AlsaCardSystem system({Element("Master", true, true, false, false), Element("Headphone", true, true, false, false)});
    CardControl card(system);
    // The sum has only the wave stream: the walk ends without several inputs.
    EXPECT_EQ(card.OpenSoundCard("card.out", "", ""), 1);
    int32_t status = -1;
    card.GetLinePlayBack(&status);
    EXPECT_EQ(status, cardctl::StatusNoControl);
    EXPECT_EQ(card.GetMasterVolume(&status), 100);
    EXPECT_EQ(status, cardctl::StatusDone);
}

} // namespace
} // namespace tonquill::endpoints
