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

#include <algorithm>
#include <map>
#include <utility>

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

// A private ALSA configuration with one test card, "tq_card", and the card
// system over its mixer.
struct TestCard {
    explicit TestCard(std::vector<test::AlsaTestElement> elements)
    {
        alsa.AddCard("tq_card", "Tonquill Test Card", std::move(elements));
        if (!alsa.Start())
            return;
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

class AlsaTopologyOnTestCard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(onCard.system) << onCard.alsa.Error(); }

    std::vector<long> Values(const std::string& element) const { return onCard.Values(element); }

    TestCard onCard{SwitchedInputCard()};
    test::PrivateAlsaConfig& alsa = onCard.alsa;
    EndpointSystem& system() { return *onCard.system; }
};

TEST_F(AlsaTopologyOnTestCard, PercentLevelsLandOnTheDbStepAtOrAboveAndReadBackTruncated)
{
    CardControl card(system());
    ASSERT_EQ(card.OpenSoundCard("card.out", "card.in", "card.in"), 0);
    // "Line": 31 steps of 1.5 dB from -34.5 to +12 dB. A percent asks for the
    // range top plus its dB (the bottom for 0); the level takes the lowest
    // step at or above that (less a twentieth of a percent); the level reads
    // back as a truncated percent of the top, never below the one set.
    const struct {
        int32_t percent;
        long raw;
        int32_t readBack;
    } rows[] = {{100, 31, 100}, {75, 30, 84}, {50, 27, 50}, {1, 5, 1}, {0, 0, 0}};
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
    CardControl card(system());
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
    CardControl card(system());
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

// ---- Levels read and written back over every percent and every step -------

// "Line" playback volumes of several resolutions: the usual card's 31 steps
// of 1.5 dB up to +12 dB, 63 uneven steps of 0.73 or 0.74 dB (46.5 dB over 63
// is no whole 1/100 dB), 255 steps of 0.2 dB, and 500 steps of 0.1 dB, finer
// than a percent below 86 %.
struct Resolution {
    long steps;
    long minCentiDb;
    long maxCentiDb;
};
const Resolution kResolutions[] = {{31, -3450, 1200}, {63, -4650, 0}, {255, -5100, 0}, {500, -5000, 0}};

// The switched-input card with its "Line" volume at a resolution, and bass
// and treble of 24 steps of 1 dB and 7 uneven steps over +-10 dB.
std::vector<test::AlsaTestElement> SteppedCard(const Resolution& line)
{
    auto elements = SwitchedInputCard();
    for (auto& e : elements)
        if (e.name == "Line Playback Volume")
            e = test::AlsaTestElement::Volume(e.name, line.steps, line.minCentiDb, line.maxCentiDb, 0);
    elements.push_back(test::AlsaTestElement::Volume("Bass Playback Volume", 24, -1200, 1200, 12));
    elements.push_back(test::AlsaTestElement::Volume("Treble Playback Volume", 7, -1000, 1000, 3));
    return elements;
}

// cardctl open on a stepped card, with the raw steps of its elements.
class SteppedLevels {
public:
    explicit SteppedLevels(const Resolution& line) : card_(SteppedCard(line)) {}

    bool Open()
    {
        if (!card_.system)
            return false;
        control_ = std::make_unique<CardControl>(*card_.system);
        return control_->OpenSoundCard("card.out", "card.in", "card.in") == 0;
    }
    CardControl& Control() { return *control_; }
    std::string Error() const { return card_.alsa.Error(); }

    long Raw(const std::string& element) const
    {
        const auto values = card_.Values(element + " Playback Volume");
        return values.empty() ? -1 : values[0];
    }
    void SetRaw(const std::string& element, long raw)
    {
        card_.mixer->SetVolume(element, 0, AlsaSide::Playback, -1, raw);
    }

    int32_t Line()
    {
        int32_t status = -1;
        const int32_t percent = control_->GetLinePlayBack(&status);
        EXPECT_EQ(status, cardctl::StatusDone);
        return percent;
    }
    void SetLine(int32_t percent)
    {
        int32_t status = -1;
        control_->SetLinePlayBack(percent, &status);
        EXPECT_EQ(status, cardctl::StatusDone) << percent;
    }

private:
    TestCard card_;
    std::unique_ptr<CardControl> control_;
};

// The level string reads each level at close and sets it at the next start.
// A step read and set again keeps its percent and comes to one step for each
// percent: itself wherever no other step reads as that percent; the steps
// that share a percent (where percents are coarser than steps) come to one
// of them, once. A percent set reads back as itself where a step shows it,
// else as the lowest percent above it that a step shows. From then on the
// rounds leave percent and step where they are.
TEST(AlsaTopologyLevels, EveryStepAndEveryPercentSettleAfterOneRound)
{
    for (const Resolution& resolution : kResolutions) {
        const std::string steps = std::to_string(resolution.steps) + " steps: ";
        SteppedLevels card(resolution);
        ASSERT_TRUE(card.Open()) << card.Error();
        std::vector<int32_t> readings;  // the percent each step reads as
        std::map<int32_t, long> cameTo; // the step each percent came to
        for (long raw = 0; raw <= resolution.steps; ++raw) {
            card.SetRaw("Line", raw);
            const int32_t percent = card.Line();
            readings.push_back(percent);
            card.SetLine(percent);
            EXPECT_EQ(card.Line(), percent) << steps << "step " << raw;
            const long step = card.Raw("Line");
            EXPECT_EQ(cameTo.emplace(percent, step).first->second, step) << steps << "step " << raw;
        }
        for (long raw = 0; raw <= resolution.steps; ++raw) {
            if (std::count(readings.begin(), readings.end(), readings[raw]) == 1) {
                EXPECT_EQ(cameTo[readings[raw]], raw) << steps << "step " << raw << " reads " << readings[raw];
            }
        }
        for (int32_t percent = 0; percent <= 100; ++percent) {
            card.SetLine(percent);
            const int32_t first = card.Line();
            const long raw = card.Raw("Line");
            for (int round = 0; round < 3; ++round)
                card.SetLine(card.Line());
            EXPECT_EQ(card.Line(), first) << steps << percent << " % moves on";
            EXPECT_EQ(card.Raw("Line"), raw) << steps << percent << " % moves on";
            EXPECT_EQ(first, *std::lower_bound(readings.begin(), readings.end(), percent))
                << steps << percent << " % reads back";
        }
    }
}

// Levels in dB (the tone controls) and the close's write-back give every
// step back as it was, also where the steps are not whole 1/100 dB apart.
TEST(AlsaTopologyLevels, DbLevelsAndTheCloseGiveEveryStepBack)
{
    for (const Resolution& resolution : {kResolutions[0], kResolutions[1]}) {
        SteppedLevels card(resolution);
        ASSERT_TRUE(card.Open()) << card.Error();
        for (long raw = 0; raw <= resolution.steps; ++raw) {
            card.SetRaw("Line", raw);
            ASSERT_TRUE(card.Open());
            card.SetLine(77);
            card.Control().CloseSoundCard();
            EXPECT_EQ(card.Raw("Line"), raw) << resolution.steps << " steps";
        }
    }

    SteppedLevels card(kResolutions[0]);
    ASSERT_TRUE(card.Open()) << card.Error();
    const struct {
        const char* element;
        long steps;
        int32_t (CardControl::*get)(double*, int32_t*);
        int32_t (CardControl::*set)(double, int32_t*);
    } tones[] = {{"Bass", 24, &CardControl::GetBass, &CardControl::SetBass},
                 {"Treble", 7, &CardControl::GetTreble, &CardControl::SetTreble}};
    for (const auto& tone : tones) {
        for (long raw = 0; raw <= tone.steps; ++raw) {
            card.SetRaw(tone.element, raw);
            int32_t status = -1;
            double db = 0.0;
            (card.Control().*tone.get)(&db, &status);
            (card.Control().*tone.set)(db, &status);
            EXPECT_EQ(status, cardctl::StatusDone) << tone.element << " " << db;
            EXPECT_EQ(card.Raw(tone.element), raw) << tone.element << " " << db;
        }
    }
}

} // namespace
} // namespace tonquill::endpoints
