// The topology built from an ALSA card's mixer elements, walked by cardctl's
// search. The elements are given by hand; with no mixer behind them the
// controls are found but every value call fails, which tells a found control
// (status 2) from a missing one (status 1). On a test card of a private ALSA
// configuration the value paths run on real ALSA calls.
#include "alsa_topology.h"
#include "card_control.h"
#include "private_alsa_config.h"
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

// One card's render and capture device over the graphs built from elements,
// whose controls act on mixer (none: they fail).
class AlsaCardSystem : public EndpointSystem {
public:
    explicit AlsaCardSystem(std::vector<AlsaMixerElement> elements, std::shared_ptr<AlsaMixer> mixer = nullptr)
        : elements_(std::move(elements)), mixer_(std::move(mixer))
    {
    }

    Result ActiveEndpoints(Flow flow, std::vector<EndpointInfo>& endpoints) override
    {
        endpoints = {flow == Flow::Render ? EndpointInfo{"card.out", "Out"} : EndpointInfo{"card.in", "In"}};
        return Ok;
    }
    Result DefaultEndpoint(Flow, EndpointInfo&) override { return NotFound; }
    Result OpenEndpoint(const std::string& id, std::shared_ptr<Endpoint>& endpoint) override
    {
        endpoint = std::make_shared<CardEndpoint>(elements_, id == "card.out" ? Flow::Render : Flow::Capture, mixer_);
        return Ok;
    }

private:
    class CardEndpoint : public Endpoint {
    public:
        CardEndpoint(const std::vector<AlsaMixerElement>& elements, Flow flow, std::shared_ptr<AlsaMixer> mixer)
            : elements_(elements), flow_(flow), mixer_(std::move(mixer))
        {
        }
        Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) override
        {
            volume = std::make_shared<MemoryVolume>(VirtualLevel{-96, 0, 0.5f, {0, 0}}, false,
                                                    VirtualAccess{std::make_shared<bool>(true)});
            return Ok;
        }
        Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override
        {
            size_t connector = 0;
            auto graph = BuildAlsaCardGraph(elements_, flow_, mixer_, connector);
            topology = MakeEndpointTopology(graph, connector, "endpoint");
            return Ok;
        }

    private:
        const std::vector<AlsaMixerElement>& elements_;
        Flow flow_;
        std::shared_ptr<AlsaMixer> mixer_;
    };

    std::vector<AlsaMixerElement> elements_;
    std::shared_ptr<AlsaMixer> mixer_;
};

TEST(AlsaTopology, DesktopElementsGiveToneBranchesAndBoost)
{
    AlsaCardSystem system({Element("Master", true, true, false, false), Element("PCM", true, false, false, false),
                           Element("Bass", true, false, false, false), Element("Treble", true, false, false, false),
                           Element("Line", true, true, false, true), Element("Mic", true, true, false, true),
                           Element("Mic Boost", false, false, true, false),
                           Element("Capture", false, false, true, true)});
    CardControl card(system);
    EXPECT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    int32_t status = -1;
    double db = 0;
    const struct {
        const char* name;
        std::function<void()> call;
        int32_t expected;
    } cases[] = {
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
    AlsaCardSystem system(
        {Element("Master", true, true, false, false), Element("Headphone", true, true, false, false)});
    CardControl card(system);
    // The sum has only the wave stream: the walk ends without several inputs.
    EXPECT_EQ(card.OpenSoundCard("card.out", "", ""), 1);
    int32_t status = -1;
    card.GetLinePlayBack(&status);
    EXPECT_EQ(status, cardctl::StatusNoControl);
    EXPECT_EQ(card.GetMasterVolume(&status), 100);
    EXPECT_EQ(status, cardctl::StatusDone);
}

// The usual card, its inputs picked by capture switches (the topology's
// input connectors) instead of an "Input Source" list.
std::vector<test::AlsaTestElement> SwitchedInputCard(const std::string& refusing = {})
{
    auto elements = test::TypicalCardElements();
    std::erase_if(elements, [](const auto& e) { return e.name == "Input Source"; });
    elements.push_back(test::AlsaTestElement::Switch("Mic Capture Switch", true));
    elements.push_back(test::AlsaTestElement::Switch("Line Capture Switch", false));
    for (auto& e : elements)
        e.refuse = e.name == refusing;
    return elements;
}

class AlsaTopologyOnTestCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        alsa.AddCard("tq_card", "Tonquill Test Card", SwitchedInputCard());
        ASSERT_TRUE(alsa.Start()) << alsa.Error();
        mixer = std::make_shared<AlsaMixer>("tq_card");
        system = std::make_unique<AlsaCardSystem>(mixer->Elements(), mixer);
    }

    std::vector<long> Values(const std::string& element) const
    {
        auto e = alsa.CardElement("tq_card", element);
        return e ? e->values : std::vector<long>{};
    }

    test::PrivateAlsaConfig alsa;
    std::shared_ptr<AlsaMixer> mixer;
    std::unique_ptr<AlsaCardSystem> system;
};

TEST_F(AlsaTopologyOnTestCard, PercentLevelsLandOnTheDbStepAtOrBelowAndReadBackTruncated)
{
    CardControl card(*system);
    ASSERT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    // "Line": 31 steps of 1.5 dB from -34.5 to +12 dB. A percent asks for the
    // range top plus its dB (the bottom for 0); ALSA takes the step at or
    // below; the level reads back as a truncated percent of the top.
    const struct {
        int32_t percent;
        long raw;
        int32_t readBack;
    } rows[] = {{100, 31, 100}, {75, 29, 70}, {50, 26, 42}, {1, 4, 0}, {0, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.percent);
        int32_t status = -1;
        card.SetLinePlayBack(row.percent, &status);
        EXPECT_EQ(status, cardctl::StatusDone);
        EXPECT_EQ(Values("Line Playback Volume"), std::vector<long>({row.raw, row.raw}));
        EXPECT_EQ(card.GetLinePlayBack(&status), row.readBack);
        EXPECT_EQ(status, cardctl::StatusDone);
    }
}

TEST_F(AlsaTopologyOnTestCard, MutesInvertTheSwitchAndTheBoostTakesItsStepNearTwentyDb)
{
    CardControl card(*system);
    ASSERT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    int32_t status = -1;
    EXPECT_EQ(card.GetLinePlayBackMute(&status), 0);
    EXPECT_EQ(card.GetMicPlayBackMute(&status), 1);
    card.SetLinePlayBackMute(1, &status);
    EXPECT_EQ(status, cardctl::StatusDone);
    EXPECT_EQ(Values("Line Playback Switch"), std::vector<long>({0, 0}));
    EXPECT_EQ(card.GetLinePlayBackMute(&status), 1);
    card.SetMicPlayBackMute(0, &status);
    EXPECT_EQ(Values("Mic Playback Switch"), std::vector<long>({1, 1}));

    // "Mic Boost": steps of 0, 10, 20 and 30 dB.
    EXPECT_EQ(card.GetMicBoost(&status), 0);
    card.SetMicBoost(1, &status);
    EXPECT_EQ(status, cardctl::StatusDone);
    EXPECT_EQ(Values("Mic Boost Volume"), std::vector<long>({2, 2}));
    EXPECT_EQ(card.GetMicBoost(&status), 1);
    card.SetMicBoost(0, &status);
    EXPECT_EQ(Values("Mic Boost Volume"), std::vector<long>({0, 0}));
}

TEST_F(AlsaTopologyOnTestCard, RefusedValuesAndAVanishedCardFailTheCall)
{
    alsa.SetCardElements("tq_card", SwitchedInputCard("Line Playback Volume"));
    CardControl card(*system);
    ASSERT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    int32_t status = -1;
    card.SetLinePlayBack(50, &status);
    EXPECT_EQ(status, cardctl::StatusCallFailed);
    EXPECT_EQ(Values("Line Playback Volume"), std::vector<long>({23, 23}));

    alsa.SetCardGone("tq_card", true);
    card.GetMicBoost(&status);
    EXPECT_EQ(status, cardctl::StatusCallFailed);
    card.SetLinePlayBackMute(1, &status);
    EXPECT_EQ(status, cardctl::StatusCallFailed);
}

} // namespace
} // namespace tonquill::endpoints
