// The virtual endpoint backend: fixture reading, the shape of the topology it
// offers, and how its controls answer.
#include "virtual_endpoints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonquill::endpoints {
namespace {

// Parses fixture text and, if parsing fails, records a test failure carrying the parser's message;
// the pointer is returned as it is, which is null on failure.
std::unique_ptr<VirtualEndpointSystem> Read(const std::string& text)
{
    std::string error;
    auto system = VirtualEndpointSystem::FromText(text, error);
    EXPECT_TRUE(system) << error;
    return system;
}

TEST(VirtualEndpoints, FaultyFixturesAreRejectedWithTheirLine)
{
    // Each case pairs a bad fixture with a fragment of its expected message. Only containment is
    // checked, so the message may carry more text. The two loop cases show that a two-link cycle
    // and a part linked to itself are both caught, at the line of the link that closes the loop.
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"part p \"P\"\n", "line 1: part before any card"},
        {"card c\npart p \"P\" volume=1:2\n", "line 2: bad part option"},
        {"card c\npart p \"P\nx\"\n", "line 2: unterminated quote"},
        {"card c\npart p \"P\"\npart p \"Q\"\n", "line 3: part p twice"},
        {"card c\nlink a b\n", "line 2: link names an unknown part"},
        {"card c\npart a \"A\"\npart b \"B\"\nlink a b\nlink b a\n", "line 5: link makes a loop"},
        {"card c\npart a \"A\"\nlink a a\n", "line 3: link makes a loop"},
        {"endpoint sideways e \"E\"\n", "line 1: flow must be"},
        {"endpoint render e \"E\" level=loud\n", "line 1: bad endpoint option"},
        {"card c\npart p \"P\"\nendpoint render e \"E\" connector=p\n", "no connector p"},
        {"frobnicate\n", "line 1: cannot read 'frobnicate'"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Every case must both fail to parse and name its own fault.
        EXPECT_FALSE(VirtualEndpointSystem::FromText(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
    // A path that cannot be opened fails in the same way, with "cannot open" in place of a line
    // number.
    std::string error;
    EXPECT_FALSE(VirtualEndpointSystem::FromFile("/nonexistent/cards", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(VirtualEndpoints, EndpointsListedByFlowInFileOrderActiveOnly)
{
    // Comment and blank lines are skipped. r2 is inactive, so the render list holds r1 and r3 in
    // file order, and the capture endpoint c1 is left out of it.
    auto system = Read("# comment\n\nendpoint capture c1 \"Mic\" default\n"
                       "endpoint render r1 \"One\"\nendpoint render r2 \"Two\" inactive default\n"
                       "endpoint render r3 \"Three Words\" default\n");
    std::vector<EndpointInfo> list;
    ASSERT_EQ(system->ActiveEndpoints(Flow::Render, list), Ok);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "r1");
    EXPECT_EQ(list[1].friendlyName, "Three Words");
    EndpointInfo info;
    // Both r2 and r3 are marked default, and the answer is r3, the active one.
    ASSERT_EQ(system->DefaultEndpoint(Flow::Render, info), Ok);
    EXPECT_EQ(info.id, "r3");
    std::shared_ptr<Endpoint> endpoint;
    EXPECT_EQ(system->OpenEndpoint("nope", endpoint), NotFound);
    ASSERT_EQ(system->OpenEndpoint("r1", endpoint), Ok);
    std::shared_ptr<DeviceTopology> topology;
    // r1 names no connector, so it has no topology to activate.
    EXPECT_EQ(endpoint->ActivateTopology(topology), NotFound);

    // Once the system is marked unavailable, listing and opening answer Unavailable instead of
    // their usual results.
    system->SetAvailable(false);
    EXPECT_EQ(system->ActiveEndpoints(Flow::Render, list), Unavailable);
    EXPECT_EQ(system->OpenEndpoint("r1", endpoint), Unavailable);
}

TEST(VirtualEndpoints, TopologyJoinsTheEndpointToItsCardConnector)
{
    // The connector flag on a lets the endpoint join it. link x a makes the mixer x an input of a,
    // and link b x makes b an input of x. z is a connector on a different card.
    auto system = Read(R"F(card one
part a "Out A" connector
part x "Mixer" volume=-10:0:1:-5 channels=3
part b "In B" connector noname
link x a
link b x
card two
part z "Other" connector
endpoint render e "E" connector=a
)F");
    std::shared_ptr<Endpoint> endpoint;
    ASSERT_EQ(system->OpenEndpoint("e", endpoint), Ok);
    std::shared_ptr<DeviceTopology> topology;
    ASSERT_EQ(endpoint->ActivateTopology(topology), Ok);
    std::shared_ptr<Part> own, joined;
    // Connector 0 of the endpoint's own topology is its side of the join; ConnectedTo crosses over
    // to the card part named by connector=a.
    ASSERT_EQ(topology->Connector(0, own), Ok);
    ASSERT_EQ(own->ConnectedTo(joined), Ok);
    std::string name;
    ASSERT_EQ(joined->Name(name), Ok);
    EXPECT_EQ(name, "Out A");

    PartList inputs, outputs;
    // a has the mixer x as its single input and nothing downstream of it, so Outputs answers
    // NotFound rather than an empty list.
    ASSERT_EQ(joined->Inputs(inputs), Ok);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(joined->Outputs(outputs), NotFound);
    std::shared_ptr<LevelControl> level;
    // The volume option gives x a volume level with the channel count from channels=3. No other
    // level kind and no mute were declared, so asking for them yields NoInterface.
    ASSERT_EQ(inputs[0]->ActivateLevel(LevelKind::Volume, level), Ok);
    uint32_t channels = 0;
    ASSERT_EQ(level->ChannelCount(channels), Ok);
    EXPECT_EQ(channels, 3u);
    EXPECT_EQ(inputs[0]->ActivateLevel(LevelKind::Bass, level), NoInterface);
    std::shared_ptr<MuteControl> mute;
    EXPECT_EQ(inputs[0]->ActivateMute(mute), NoInterface);

    // The card's topology lists its own connectors only, in file order.
    std::shared_ptr<DeviceTopology> adapter;
    ASSERT_EQ(joined->Topology(adapter), Ok);
    uint32_t count = 0;
    ASSERT_EQ(adapter->ConnectorCount(count), Ok);
    EXPECT_EQ(count, 2u);
    std::shared_ptr<Part> second;
    // Index 1 is b, and its noname flag makes Name fail; index 2 is past the end of the list.
    ASSERT_EQ(adapter->Connector(1, second), Ok);
    EXPECT_EQ(second->Name(name), Failed); // noname
    EXPECT_EQ(adapter->Connector(2, second), InvalidArgument);
}

TEST(VirtualEndpoints, LevelsOutsideTheRangeOrNotNumbersAreRefused)
{
    // volume=-20:6:0.5:-3 bounds the part's level to -20..6 with channels starting at -3, as the
    // checks below show. The endpoint's range=-40:0:1 bounds its own volume.
    auto system = Read("card c\npart p \"P\" volume=-20:6:0.5:-3\n"
                       "endpoint render e \"E\" range=-40:0:1 level=-10\n");
    auto& level = *system->FindPart("p")->levels.at(LevelKind::Volume);
    // Values just past either bound, NaN and both infinities are refused, and each refusal leaves
    // channel 0 at its starting -3.
    for (float refused : {6.01f, -20.5f, NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(level.SetLevel(0, refused), InvalidArgument) << refused;
        EXPECT_EQ(level.state.channels[0], -3.0f);
    }
    // The bounds are inclusive, so 6.0 and -20.0 are accepted. Without channels= the part has two
    // channels, so channel 1 is valid and channel 2 is refused.
    EXPECT_EQ(level.SetLevel(1, 6.0f), Ok);
    EXPECT_EQ(level.SetLevel(2, 0.0f), InvalidArgument);
    EXPECT_EQ(level.SetLevel(0, -20.0f), Ok);

    auto& volume = *system->FindEndpoint("e")->volume;
    // Both the master level and each channel level are held to the endpoint's -40..0 range: 0.5
    // lies above it and -41 below it.
    EXPECT_EQ(volume.SetMasterLevel(0.5f), InvalidArgument);
    EXPECT_EQ(volume.SetChannelLevel(0, -41.0f), InvalidArgument);
    ASSERT_EQ(volume.SetChannelLevel(1, -5.0f), Ok);
    float master = 0;
    ASSERT_EQ(volume.MasterLevel(master), Ok);
    EXPECT_EQ(master, -5.0f); // the loudest channel
    // Setting the master level writes that value into every channel, here both of the endpoint's
    // two.
    ASSERT_EQ(volume.SetMasterLevel(-30.0f), Ok);
    EXPECT_EQ(volume.levels.state.channels, (std::vector<float>{-30.0f, -30.0f}));
}

TEST(VirtualEndpoints, AccessModesAnswerReadsAndWrites)
{
    // Each part pairs one control with one access mode: writes=fail, writes=invalid and
    // reads=fail.
    auto system = Read("card c\npart f \"F\" mute=0 writes=fail\npart i \"I\" agc=1 writes=invalid\n"
                       "part r \"R\" loudness=1 reads=fail\n");
    auto* failing = system->FindPart("f");
    // A failing write returns Failed and leaves mute at its declared 0.
    EXPECT_EQ(failing->mute->SetMute(true), Failed);
    EXPECT_FALSE(failing->mute->value);
    auto* invalid = system->FindPart("i");
    // writes=invalid answers InvalidFunction instead, and agc keeps its declared 1.
    EXPECT_EQ(invalid->autoGain->SetEnabled(false), InvalidFunction);
    EXPECT_TRUE(invalid->autoGain->value);
    bool on = false;
    // reads=fail affects reads only, so the loudness write still succeeds.
    EXPECT_EQ(system->FindPart("r")->loudness->Enabled(on), Failed);
    EXPECT_EQ(system->FindPart("r")->loudness->SetEnabled(false), Ok);
    // Unavailability covers every control: the autoGain read, which has no read fault of its own,
    // now answers Unavailable.
    system->SetAvailable(false);
    EXPECT_EQ(invalid->autoGain->Enabled(on), Unavailable);
}

} // namespace
} // namespace tonquill::endpoints
