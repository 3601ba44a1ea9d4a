// cardctl's state, open and close, topology search, accessors, tone and
// enumeration, driven over virtual cards from the fixture files.
#include "card_control.h"
#include "virtual_endpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tonquill::cardctl {
namespace {

using endpoints::LevelKind;
using endpoints::VirtualEndpointSystem;

// These are id fragments, not full ids. The lookup ignores case, so the lower-case microphone
// fragment still matches the mixed-case ids read back in the tests.
const char* const Speakers = "{AAAA-1111}";
const char* const Microphone = "{cccc-3333}";
const char* const LineIn = "{DDDD-4444}";

// Each test loads a virtual endpoint system, from a fixture file or from inline text, and builds a
// CardControl over it. The helpers then read the virtual parts directly, so each effect is checked
// without going back through CardControl.
class CardControlTest : public ::testing::Test {
protected:
    void Load(const std::string& file)
    {
        std::string error;
        // The fixture folder comes from the TONQUILL_ENDPOINT_FIXTURES macro, joined to the file
        // name with a slash.
        system_ = VirtualEndpointSystem::FromFile(std::string(TONQUILL_ENDPOINT_FIXTURES) + "/" + file, error);
        ASSERT_TRUE(system_) << error;
        // The card is given a reference to *system_, so every load builds a fresh card over the
        // new system.
        card_ = std::make_unique<CardControl>(*system_);
    }
    void LoadText(const std::string& text)
    {
        std::string error;
        system_ = VirtualEndpointSystem::FromText(text, error);
        ASSERT_TRUE(system_) << error;
        card_ = std::make_unique<CardControl>(*system_);
    }
    endpoints::MemoryLevel& Level(const std::string& part, LevelKind kind = LevelKind::Volume)
    {
        // The part and the level kind must both exist in the loaded fixture, since the part
        // pointer is dereferenced directly.
        return *system_->FindPart(part)->levels.at(kind);
    }
    float LevelDb(const std::string& part, LevelKind kind = LevelKind::Volume)
    {
        // Only the first channel is read. Tests that care about every channel compare the whole
        // channels vector instead.
        return Level(part, kind).state.channels[0];
    }
    endpoints::MemoryVolume& Volume(const std::string& endpoint) { return *system_->FindEndpoint(endpoint)->volume; }
    bool Flag(const std::string& part, const char* which)
    {
        auto* p = system_->FindPart(part);
        const std::string w = which;
        // Any name other than "mute" or "agc" selects the loudness flag.
        return (w == "mute" ? p->mute : w == "agc" ? p->autoGain : p->loudness)->value;
    }
    void OpenHda()
    {
        Load("hda_card.cards");
        // All three roles are opened by fragment. Result 0 means every role found its endpoint and
        // its topology.
        ASSERT_EQ(card_->OpenSoundCard(Speakers, Microphone, LineIn), 0);
    }

    // This is declared before card_, so the card, which refers into this system, is destroyed
    // first.
    std::unique_ptr<VirtualEndpointSystem> system_;
    std::unique_ptr<CardControl> card_;
    // It starts at -99, so a call that never writes its status fails the expectations that follow.
    int32_t status_ = -99;
};

// ---- Conversions -----------------------------------------------------------

TEST(CardConversions, PercentToDbInSinglePrecision)
{
    const struct {
        int32_t percent;
        float db;
    } cases[] = {{100, 0.0f}, {50, -6.0206f}, {10, -20.0f}, {1, -40.0f}, {0, -40.0f}, {200, 6.0206f}};
    for (const auto& c : cases)
        EXPECT_NEAR(PercentToDb(c.percent), c.db, 1e-4f) << c.percent;
    EXPECT_TRUE(std::isnan(PercentToDb(-5)));
}

TEST(CardConversions, DbToPercentTruncatesForgivingATwentiethOfAPercent)
{
    const struct {
        float db;
        int32_t percent;
    } cases[] = {{0.0f, 100},
                 {-20.0f, 10},
                 {3.0f, 141},
                 {-10.0f, 31},
                 {-6.0206f, 50},
                 {-6.03f, 49},
                 {-96.0f, 0},
                 // 10 to the power -2 lies just below 0.01 in single precision: 1 percent.
                 {-40.0f, 1},
                 {-40.5f, 0},
                 {-6.0293f, 49},
                 {-6.0119f, 50}};
    // The results truncate. 3 dB is 10^(3/20) ≈ 1.4125, which gives 141. -10 dB is ≈ 0.3162, which
    // gives 31. -40.5 dB is ≈ 0.944 percent, which gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(DbToPercent(c.db), c.percent) << c.db;
    // Every percent survives the way from percent to dB and back.
    for (int32_t percent = 1; percent <= 200; ++percent)
        EXPECT_EQ(DbToPercent(PercentToDb(percent)), percent);
}

// ---- Open, roles and close -------------------------------------------------

TEST_F(CardControlTest, EachCombinationOfFailedRolesHasItsOwnCode)
{
    Load("hda_card.cards");
    const char* absent = "no-such-endpoint";
    // The play, microphone and line roles fail with 1, 3 and 6, and several failures combine by
    // exclusive or: 1^3 = 2, 1^6 = 7, 3^6 = 5, and all three give 1^3^6 = 4. Every combination
    // therefore has its own code.
    const struct {
        bool play, mic, line;
        int32_t code;
    } cases[] = {{true, true, true, 0},   {false, true, true, 1},  {true, false, true, 3},  {true, true, false, 6},
                 {false, false, true, 2}, {false, true, false, 7}, {true, false, false, 5}, {false, false, false, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(
            card_->OpenSoundCard(c.play ? Speakers : absent, c.mic ? Microphone : absent, c.line ? LineIn : absent),
            c.code)
            << c.play << c.mic << c.line;
        // Closing after each case keeps each open independent of the one before.
        card_->CloseSoundCard();
    }
    // A skipped role never fails; a render id is no capture endpoint.
    EXPECT_EQ(card_->OpenSoundCard("", "", ""), 0);
    // Passing an empty string or null skips a role. The speaker id does not match any capture
    // endpoint, so in the microphone slot it fails with that role's code, 3.
    EXPECT_EQ(card_->OpenSoundCard(absent, "", ""), 1);
    EXPECT_EQ(card_->OpenSoundCard("", Speakers, ""), 3);
    EXPECT_EQ(card_->OpenSoundCard(nullptr, nullptr, LineIn), 0);
}

TEST_F(CardControlTest, FragmentMatchesIgnoringCaseAndTheFirstEndpointWins)
{
    Load("hda_card.cards");
    // The buffers start as "untouched" so the test can see which roles GetDeviceNames writes. A
    // role that was not opened is left alone.
    char play[255] = "untouched", line[255] = "untouched", mic[255] = "untouched";
    // "aaaa" is in the ids of both active render endpoints.
    EXPECT_EQ(card_->OpenSoundCard("aAaA", "", ""), 0);
    card_->GetDeviceNames(play, line, mic);
    EXPECT_STREQ(play, "Speakers (HD Audio)");
    EXPECT_STREQ(line, "untouched");
    EXPECT_STREQ(mic, "untouched");

    // A longer fragment singles out the second render endpoint instead of the first.
    EXPECT_EQ(card_->OpenSoundCard("AAAA-2222", "", ""), 0);
    card_->GetDeviceNames(play, line, mic);
    EXPECT_STREQ(play, "Headphones (HD Audio)");

    // An inactive endpoint takes part nowhere; the failed role keeps its name.
    EXPECT_EQ(card_->OpenSoundCard("ffff", "", ""), 1);
    card_->GetDeviceNames(play, line, mic);
    EXPECT_STREQ(play, "Headphones (HD Audio)");
}

TEST_F(CardControlTest, EmptyOpenEmptiesTheSlotsAndKeepsTheCardState)
{
    Load("hda_card.cards");
    EXPECT_EQ(card_->OpenSoundCard("", "", ""), 0);
    // Nothing has been found yet, so the card is not open and accessors report StatusNoCard.
    card_->GetMasterVolume(&status_);
    EXPECT_EQ(status_, StatusNoCard);

    ASSERT_EQ(card_->OpenSoundCard(Speakers, "", ""), 0);
    // Once the card is open, an all-empty open empties the held endpoints but leaves the card
    // open, so accessors now report StatusNoControl instead.
    EXPECT_EQ(card_->OpenSoundCard("", "", ""), 0);
    EXPECT_EQ(card_->GetMasterVolume(&status_), 0);
    EXPECT_EQ(status_, StatusNoControl);
    EXPECT_TRUE(card_->IsOpen());

    // No lookup succeeding leaves a closed card closed.
    card_->CloseSoundCard();
    // When every role fails, the result is 4 and the card stays closed.
    EXPECT_EQ(card_->OpenSoundCard("zz", "zz", "zz"), 4);
    EXPECT_FALSE(card_->IsOpen());
}

TEST_F(CardControlTest, CloseWritesBackWhatTheOpenFound)
{
    OpenHda();
    // Change everything the open captured.
    card_->SetMasterVolume(100, &status_);
    card_->SetMasterMute(0, &status_);
    card_->SetLinePlayBack(100, &status_);
    card_->SetLinePlayBackMute(0, &status_);
    card_->SetMicPlayBack(100, &status_);
    card_->SetMicPlayBackMute(1, &status_);
    card_->SetMicBoost(0, &status_);
    card_->SetNoMonitor(1, &status_);
    card_->SetBass(5, &status_);
    card_->SetMidRange(-5, &status_);
    card_->SetTreble(5, &status_);
    card_->SetMicRecordVolume(100, &status_);
    card_->SetLineRecordVolume(100, &status_);
    // Only the status of the last setter is checked here.
    ASSERT_EQ(status_, StatusDone);

    EXPECT_EQ(card_->CloseSoundCard(), 0);
    EXPECT_FALSE(card_->IsOpen());

    // Every level goes back exactly as found, whatever its range maximum.
    EXPECT_EQ(Volume("{0.0.0.00000000}.{AAAA-1111}").levels.state.channels, (std::vector<float>{-10.0f, -10.0f}));
    EXPECT_TRUE(Volume("{0.0.0.00000000}.{AAAA-1111}").muted);
    EXPECT_EQ(Level("micvol").state.channels, (std::vector<float>{-10.0f, -10.0f}));
    EXPECT_EQ(Level("linevol").state.channels, (std::vector<float>{-10.0f, -10.0f}));
    EXPECT_TRUE(Flag("linemute", "mute"));
    EXPECT_FALSE(Flag("micmute", "mute"));
    EXPECT_TRUE(Flag("micboost", "agc"));
    EXPECT_FALSE(Flag("nomon", "agc"));
    EXPECT_FLOAT_EQ(LevelDb("tone", LevelKind::Bass), 1.5f);
    EXPECT_FLOAT_EQ(LevelDb("tone", LevelKind::Midrange), 0.5f);
    EXPECT_FLOAT_EQ(LevelDb("tone", LevelKind::Treble), -2.0f);
    // The capture endpoints are restored too. Their full ids differ in case from the fragments
    // used to open them.
    EXPECT_EQ(Volume("{0.0.1.00000000}.{CCCC-3333}").levels.state.channels, (std::vector<float>{-20.0f, -20.0f}));
    EXPECT_EQ(Volume("{0.0.1.00000000}.{dddd-4444}").levels.state.channels, (std::vector<float>{-6.0f, -6.0f}));

    // A second close does nothing.
    Volume("{0.0.0.00000000}.{AAAA-1111}").muted = false;
    EXPECT_EQ(card_->CloseSoundCard(), 0);
    EXPECT_FALSE(Volume("{0.0.0.00000000}.{AAAA-1111}").muted);
    card_->GetMasterVolume(&status_);
    EXPECT_EQ(status_, StatusNoCard);
}

TEST_F(CardControlTest, DeviceWithoutTopologyStillPutsBackItsVolume)
{
    Load("shapes.cards");
    // No topology: the role fails, but its endpoint volume is held and usable.
    EXPECT_EQ(card_->OpenSoundCard("usb-out", "usb-in", ""), 1 ^ 3);
    // The endpoint volume is still held, so the master setter works, and it returns the percent it
    // was given.
    EXPECT_EQ(card_->SetMasterVolume(100, &status_), 100);
    EXPECT_EQ(status_, StatusDone);
    card_->SetMasterMute(0, &status_);
    card_->SetMicRecordVolume(100, &status_);
    // 100 percent lands on this capture endpoint's range maximum of 20 dB.
    EXPECT_FLOAT_EQ(Volume("usb-in").levels.state.channels[0], 20.0f);
    card_->GetLinePlayBack(&status_);
    // Controls that need a topology path report StatusNoControl.
    EXPECT_EQ(status_, StatusNoControl);

    card_->CloseSoundCard();
    // On close, the output endpoint gets back its -12 dB and its mute.
    EXPECT_FLOAT_EQ(Volume("usb-out").levels.state.channels[0], -12.0f);
    EXPECT_TRUE(Volume("usb-out").muted);
    // +5 dB on a range up to +20 dB goes back to +5 dB, not 20 dB away.
    EXPECT_FLOAT_EQ(Volume("usb-in").levels.state.channels[0], 5.0f);
}

TEST_F(CardControlTest, CloseKeepsEachChannelsOwnLevel)
{
    Load("hda_card.cards");
    // The channels are set unequal before the open, which captures each of them.
    Volume("{0.0.0.00000000}.{AAAA-1111}").levels.state.channels = {-3.0f, -20.0f};
    Level("linevol").state.channels = {6.0f, -30.0f};
    Level("micvol").state.channels = {-40.0f, -1.5f};
    Volume("{0.0.1.00000000}.{CCCC-3333}").levels.state.channels = {-7.0f, -8.5f};
    Volume("{0.0.1.00000000}.{dddd-4444}").levels.state.channels = {-60.0f, 0.0f};
    ASSERT_EQ(card_->OpenSoundCard(Speakers, Microphone, LineIn), 0);
    // Each volume setter is called through a member pointer with 77 percent, overwriting the
    // unequal levels.
    for (auto set : {&CardControl::SetMasterVolume, &CardControl::SetLinePlayBack, &CardControl::SetMicPlayBack,
                     &CardControl::SetMicRecordVolume, &CardControl::SetLineRecordVolume})
        (card_.get()->*set)(77, &status_);
    card_->CloseSoundCard();

    // Close restores each channel to its own captured level, not one shared value.
    EXPECT_EQ(Volume("{0.0.0.00000000}.{AAAA-1111}").levels.state.channels, (std::vector<float>{-3.0f, -20.0f}));
    EXPECT_EQ(Level("linevol").state.channels, (std::vector<float>{6.0f, -30.0f}));
    EXPECT_EQ(Level("micvol").state.channels, (std::vector<float>{-40.0f, -1.5f}));
    EXPECT_EQ(Volume("{0.0.1.00000000}.{CCCC-3333}").levels.state.channels, (std::vector<float>{-7.0f, -8.5f}));
    EXPECT_EQ(Volume("{0.0.1.00000000}.{dddd-4444}").levels.state.channels, (std::vector<float>{-60.0f, 0.0f}));
}

TEST_F(CardControlTest, EveryPercentReadsBackAsSet)
{
    OpenHda();
    struct Accessor {
        const char* name;
        // Setters take a percent and a status pointer; getters take only the status pointer.
        int32_t (CardControl::*set)(int32_t, int32_t*);
        int32_t (CardControl::*get)(int32_t*);
    };
    const Accessor accessors[] = {
        {"master", &CardControl::SetMasterVolume, &CardControl::GetMasterVolume},
        {"line playback", &CardControl::SetLinePlayBack, &CardControl::GetLinePlayBack},
        {"mic playback", &CardControl::SetMicPlayBack, &CardControl::GetMicPlayBack},
        {"mic record", &CardControl::SetMicRecordVolume, &CardControl::GetMicRecordVolume},
        {"line record", &CardControl::SetLineRecordVolume, &CardControl::GetLineRecordVolume},
    };
    for (const Accessor& a : accessors) {
        for (int32_t percent = 0; percent <= 100; ++percent) {
            (card_.get()->*a.set)(percent, &status_);
            // Every percent from 0 to 100 must be accepted with StatusDone.
            ASSERT_EQ(status_, StatusDone) << a.name << " " << percent;
            // Several rounds, as the level string does from run to run.
            for (int round = 0; round < 3; ++round)
                (card_.get()->*a.set)((card_.get()->*a.get)(&status_), &status_);
            // Feeding the getter's result back into the setter three times must not drift, so the
            // final read still equals the percent set.
            EXPECT_EQ((card_.get()->*a.get)(&status_), percent) << a.name;
        }
    }
}

// ---- Topology search -------------------------------------------------------

TEST_F(CardControlTest, DesktopCardGivesToneBranchesBoostAndNoMonitor)
{
    OpenHda();
    // The outputs start at 9, so each one must be written.
    double minimum = 9, maximum = 9, step = 9, db = 9;
    // This card's tone range is -12 to +12 dB in 0.5 dB steps.
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 0);
    EXPECT_EQ(minimum, -12.0);
    EXPECT_EQ(maximum, 12.0);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(card_->GetBass(&db, &status_), 0);
    EXPECT_EQ(db, 1.5);
    // The result and the status are checked separately: here the result is 1 while the status is
    // StatusDone and the level is read.
    EXPECT_EQ(card_->GetMidRange(&db, &status_), 1);
    EXPECT_EQ(status_, StatusDone);
    EXPECT_EQ(db, 0.5);

    // The line branch is the first branch whose chain names a line input, not
    // the later "Line In 2".
    EXPECT_EQ(card_->GetLinePlayBack(&status_), DbToPercent(-10.0f - 12.0f));
    EXPECT_EQ(card_->GetLinePlayBackMute(&status_), 1);
    EXPECT_EQ(card_->SetLinePlayBack(100, &status_), 100);
    // 100 percent sets linevol to its 12 dB maximum and leaves auxvol, in the other branch, at -3
    // dB.
    EXPECT_EQ(LevelDb("linevol"), 12.0f);
    EXPECT_EQ(LevelDb("auxvol"), -3.0f);
    // 31 is DbToPercent(-10) from the conversion table.
    EXPECT_EQ(card_->GetMicPlayBack(&status_), 31);
    EXPECT_EQ(card_->GetMicPlayBackMute(&status_), 0);

    EXPECT_EQ(card_->GetMicBoost(&status_), 1);
    card_->SetMicBoost(0, &status_);
    EXPECT_FALSE(Flag("micboost", "agc"));
    EXPECT_EQ(card_->GetNoMonitor(&status_), 0);
    // 256 has no low bit set, yet the flag is still turned on.
    card_->SetNoMonitor(256, &status_);
    EXPECT_TRUE(Flag("nomon", "agc"));
    EXPECT_EQ(card_->GetNoMonitor(&status_), 1);
    EXPECT_EQ(card_->GetMicRecordVolume(&status_), 10);
    // The line record volume is read from its capture endpoint at -6 dB.
    EXPECT_EQ(card_->GetLineRecordVolume(&status_), DbToPercent(-6.0f));
}

TEST_F(CardControlTest, StartPartWithSeveralInputsHasNoToneAndSearchesItsInputs)
{
    Load("shapes.cards");
    EXPECT_EQ(card_->OpenSoundCard("wide-out", "", ""), 0);
    double minimum = 9, maximum = 9, step = 9;
    // The start part has several inputs, so no tone control lies before it. GetEQRange returns 1
    // and zeroes the minimum it was given.
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 1);
    EXPECT_EQ(minimum, 0.0);
    card_->SetLinePlayBack(100, &status_);
    // The line and microphone branches are found among the start part's inputs. 100 percent puts
    // each level at 0 dB.
    EXPECT_EQ(LevelDb("wlinevol"), 0.0f);
    card_->SetMicPlayBack(100, &status_);
    EXPECT_EQ(LevelDb("wmicvol"), 0.0f);
    EXPECT_EQ(card_->GetMicPlayBackMute(&status_), 1);
}

TEST_F(CardControlTest, ChainWithoutSeveralInputsFailsButKeepsItsTone)
{
    Load("shapes.cards");
    // The play role fails because its chain never reaches a part with several inputs. The tone
    // control met on the way is still kept, as the treble reading and the -10 dB range minimum
    // show.
    EXPECT_EQ(card_->OpenSoundCard("short-out", "", ""), 1);
    double db = 0, minimum = 0, maximum = 0, step = 0;
    EXPECT_EQ(card_->GetTreble(&db, &status_), 0);
    EXPECT_EQ(db, 3.0);
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 0);
    EXPECT_EQ(minimum, -10.0);
    // This tone part has no bass control, so GetBass returns 1 with StatusNoControl.
    EXPECT_EQ(card_->GetBass(&db, &status_), 1);
    EXPECT_EQ(status_, StatusNoControl);
    // The endpoint volume is unaffected by the failed topology and reads back at DbToPercent(0).
    EXPECT_EQ(card_->GetMasterVolume(&status_), DbToPercent(0.0f));
    EXPECT_EQ(status_, StatusDone);
}

TEST_F(CardControlTest, LineNameWithoutVolumeMovesOnAndOneBranchServesBothRoles)
{
    Load("shapes.cards");
    EXPECT_EQ(card_->OpenSoundCard("named-out", "", ""), 0);
    EXPECT_EQ(card_->GetLinePlayBackMute(&status_), 1); // the combo branch's mute
    // A part named for the line but without a volume is passed over. The combined branch then
    // answers both line and microphone requests, so its level and mute serve both roles.
    EXPECT_EQ(card_->SetLinePlayBack(100, &status_), 100);
    EXPECT_EQ(LevelDb("nbothvol"), 0.0f);
    EXPECT_EQ(card_->GetMicPlayBack(&status_), 100);
    EXPECT_EQ(card_->GetMicPlayBackMute(&status_), 1);
}

TEST_F(CardControlTest, BoostRules)
{
    Load("boosts.cards");
    // Only a loudness control: it becomes the boost.
    EXPECT_EQ(card_->OpenSoundCard("", "loud-in", ""), 0);
    EXPECT_EQ(card_->GetMicBoost(&status_), 1);
    card_->SetMicBoost(0, &status_);
    EXPECT_FALSE(Flag("lboost", "loudness"));

    // Two microphone connectors: the later one's boost ("+20 dB") wins; a part
    // named "Microphone" is no boost.
    EXPECT_EQ(card_->OpenSoundCard("", "twomics-in", ""), 0);
    EXPECT_EQ(card_->GetMicBoost(&status_), 1);
    card_->SetMicBoost(0, &status_);
    EXPECT_FALSE(Flag("tboost2", "agc"));
    EXPECT_FALSE(Flag("tboost1", "agc"));
    EXPECT_TRUE(Flag("tnotboost", "agc"));
    card_->SetMicBoost(7, &status_);
    EXPECT_TRUE(Flag("tboost2", "agc"));
    EXPECT_FALSE(Flag("tboost1", "agc"));

    // A line input whose path ends one step down fails the line role; its
    // endpoint volume still works.
    EXPECT_EQ(card_->OpenSoundCard("", "", "cutline-in"), 6);
    card_->GetLineRecordVolume(&status_);
    EXPECT_EQ(status_, StatusDone);
    card_->GetNoMonitor(&status_);
    // With no usable path, the no-monitor control is not held and reports StatusNoControl.
    EXPECT_EQ(status_, StatusNoControl);
}

// ---- Accessor statuses -----------------------------------------------------

struct Accessor {
    const char* name;
    std::function<int32_t(CardControl&, int32_t*)> call;
    // This is the result each call gives when it cannot act: 0 for the percent and flag accessors,
    // 1 for the tone accessors.
    int32_t failureResult;
};

std::vector<Accessor> AllAccessors()
{
    // Each tone getter captures its own copy of db by value. The mutable keyword lets it pass &db
    // into that copy, which lives as long as the lambda, after this function has returned.
    double db = 0;
    return {
        {"GetMasterVolume", [](CardControl& c, int32_t* s) { return c.GetMasterVolume(s); }, 0},
        {"SetMasterVolume", [](CardControl& c, int32_t* s) { return c.SetMasterVolume(50, s); }, 0},
        {"GetMasterMute", [](CardControl& c, int32_t* s) { return c.GetMasterMute(s); }, 0},
        {"SetMasterMute", [](CardControl& c, int32_t* s) { return c.SetMasterMute(1, s); }, 0},
        {"SetLinePlayBack", [](CardControl& c, int32_t* s) { return c.SetLinePlayBack(50, s); }, 0},
        {"GetLinePlayBack", [](CardControl& c, int32_t* s) { return c.GetLinePlayBack(s); }, 0},
        {"SetLinePlayBackMute", [](CardControl& c, int32_t* s) { return c.SetLinePlayBackMute(1, s); }, 0},
        {"GetLinePlayBackMute", [](CardControl& c, int32_t* s) { return c.GetLinePlayBackMute(s); }, 0},
        {"SetMicPlayBack", [](CardControl& c, int32_t* s) { return c.SetMicPlayBack(50, s); }, 0},
        {"GetMicPlayBack", [](CardControl& c, int32_t* s) { return c.GetMicPlayBack(s); }, 0},
        {"SetMicPlayBackMute", [](CardControl& c, int32_t* s) { return c.SetMicPlayBackMute(1, s); }, 0},
        {"GetMicPlayBackMute", [](CardControl& c, int32_t* s) { return c.GetMicPlayBackMute(s); }, 0},
        {"SetMicBoost", [](CardControl& c, int32_t* s) { return c.SetMicBoost(1, s); }, 0},
        {"GetMicBoost", [](CardControl& c, int32_t* s) { return c.GetMicBoost(s); }, 0},
        {"SetNoMonitor", [](CardControl& c, int32_t* s) { return c.SetNoMonitor(1, s); }, 0},
        {"GetNoMonitor", [](CardControl& c, int32_t* s) { return c.GetNoMonitor(s); }, 0},
        {"GetMicRecordVolume", [](CardControl& c, int32_t* s) { return c.GetMicRecordVolume(s); }, 0},
        {"SetMicRecordVolume", [](CardControl& c, int32_t* s) { return c.SetMicRecordVolume(50, s); }, 0},
        {"GetLineRecordVolume", [](CardControl& c, int32_t* s) { return c.GetLineRecordVolume(s); }, 0},
        {"SetLineRecordVolume", [](CardControl& c, int32_t* s) { return c.SetLineRecordVolume(50, s); }, 0},
        {"SetBass", [](CardControl& c, int32_t* s) { return c.SetBass(1.0, s); }, 1},
        {"GetBass", [db](CardControl& c, int32_t* s) mutable { return c.GetBass(&db, s); }, 1},
        {"SetTreble", [](CardControl& c, int32_t* s) { return c.SetTreble(1.0, s); }, 1},
        {"GetTreble", [db](CardControl& c, int32_t* s) mutable { return c.GetTreble(&db, s); }, 1},
        {"SetMidRange", [](CardControl& c, int32_t* s) { return c.SetMidRange(1.0, s); }, 1},
        {"GetMidRange", [db](CardControl& c, int32_t* s) mutable { return c.GetMidRange(&db, s); }, 1},
    };
}

TEST_F(CardControlTest, EveryAccessorReportsNoCardAndMissingControl)
{
    Load("shapes.cards");
    for (auto& a : AllAccessors()) {
        // The status starts at -1, so every accessor must write it.
        int32_t status = -1;
        EXPECT_EQ(a.call(*card_, &status), a.failureResult) << a.name;
        EXPECT_EQ(status, StatusNoCard) << a.name;
    }
    // An open card whose slots are empty.
    ASSERT_EQ(card_->OpenSoundCard("usb-out", "", ""), 1);
    ASSERT_EQ(card_->OpenSoundCard("", "", ""), 0);
    for (auto& a : AllAccessors()) {
        int32_t status = -1;
        EXPECT_EQ(a.call(*card_, &status), a.failureResult) << a.name;
        EXPECT_EQ(status, StatusNoControl) << a.name;
    }
    double minimum = 5, maximum = 5, step = 5;
    // An open card without a tone control gives 1.
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 1);
    card_->CloseSoundCard();
    // A closed card gives 3 and zeroes the outputs.
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 3);
    EXPECT_EQ(maximum, 0.0);
    double db = 7;
    EXPECT_EQ(card_->GetTreble(&db, &status_), 1);
    EXPECT_EQ(status_, StatusNoCard);
    // A tone getter on a closed card writes 0 to its output.
    EXPECT_EQ(db, 0.0);
}

TEST_F(CardControlTest, RefusedWritesReportTheirOwnStatusesAndResults)
{
    Load("refusing.cards");
    ASSERT_EQ(card_->OpenSoundCard("refuse-out", "refuse-in", ""), 0);
    // A refused write keeps a per-control result. The master and microphone record setters echo 40
    // with StatusCallFailed, line playback returns 0, tone setters return 1, the microphone
    // playback pair reports StatusDone, and the master mute reports StatusNoControl.
    const struct {
        const char* name;
        std::function<int32_t(int32_t*)> call;
        int32_t result;
        int32_t status;
    } cases[] = {
        {"SetMasterVolume", [&](int32_t* s) { return card_->SetMasterVolume(40, s); }, 40, StatusCallFailed},
        {"SetMasterMute", [&](int32_t* s) { return card_->SetMasterMute(1, s); }, 0, StatusNoControl},
        {"SetLinePlayBack", [&](int32_t* s) { return card_->SetLinePlayBack(40, s); }, 0, StatusCallFailed},
        {"SetLinePlayBackMute", [&](int32_t* s) { return card_->SetLinePlayBackMute(1, s); }, 0, StatusCallFailed},
        {"SetMicPlayBack", [&](int32_t* s) { return card_->SetMicPlayBack(40, s); }, 40, StatusDone},
        {"SetMicPlayBackMute", [&](int32_t* s) { return card_->SetMicPlayBackMute(1, s); }, 0, StatusDone},
        {"SetMicBoost", [&](int32_t* s) { return card_->SetMicBoost(1, s); }, 0, StatusCallFailed},
        {"SetMicRecordVolume", [&](int32_t* s) { return card_->SetMicRecordVolume(40, s); }, 40, StatusCallFailed},
        {"SetBass", [&](int32_t* s) { return card_->SetBass(2.5, s); }, 1, StatusCallFailed},
        {"SetTreble", [&](int32_t* s) { return card_->SetTreble(2.5, s); }, 1, StatusCallFailed},
        {"SetMidRange", [&](int32_t* s) { return card_->SetMidRange(2.5, s); }, 1, StatusCallFailed},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(c.call(&status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    // "Invalid function" counts as written but nothing changed.
    EXPECT_EQ(LevelDb("rmicvol"), -6.0f);
    // The master endpoint still holds -6 dB, so the refused SetMasterVolume changed nothing.
    EXPECT_EQ(card_->GetMasterVolume(&status_), DbToPercent(-6.0f));
    EXPECT_EQ(status_, StatusDone);
}

TEST_F(CardControlTest, UnreadableAndChannelLessEndpoints)
{
    Load("refusing.cards");
    EXPECT_EQ(card_->OpenSoundCard("unreadable-out", "", ""), 1);
    // An endpoint whose volume cannot be read makes both master getters return 0 with
    // StatusCallFailed.
    EXPECT_EQ(card_->GetMasterVolume(&status_), 0);
    EXPECT_EQ(status_, StatusCallFailed);
    EXPECT_EQ(card_->GetMasterMute(&status_), 0);
    EXPECT_EQ(status_, StatusCallFailed);

    EXPECT_EQ(card_->OpenSoundCard("silent-out", "", ""), 1);
    // On this endpoint the setter still echoes the percent but reports StatusCallFailed.
    EXPECT_EQ(card_->SetMasterVolume(30, &status_), 30);
    EXPECT_EQ(status_, StatusCallFailed);
}

TEST_F(CardControlTest, LevelsOutsideTheRangeAreRefused)
{
    OpenHda();
    // Above the range maximum, or no level at all for a negative percent.
    EXPECT_EQ(card_->SetMasterVolume(101, &status_), 101);
    EXPECT_EQ(status_, StatusCallFailed);
    // A negative percent has no level. The result is 0 and micvol keeps its -10 dB.
    EXPECT_EQ(card_->SetMicPlayBack(-5, &status_), 0);
    EXPECT_EQ(status_, StatusCallFailed);
    EXPECT_EQ(LevelDb("micvol"), -10.0f);
    // 12.5 dB is above the 12 dB tone maximum, so it is refused with result 1.
    EXPECT_EQ(card_->SetBass(12.5, &status_), 1);
    EXPECT_EQ(status_, StatusCallFailed);
    // NaN is refused as well, and bass stays at 1.5 dB.
    EXPECT_EQ(card_->SetBass(std::nan(""), &status_), 1);
    EXPECT_EQ(LevelDb("tone", LevelKind::Bass), 1.5f);
    // Unlike the master setter, the line playback setter returns 0 on refusal.
    EXPECT_EQ(card_->SetLinePlayBack(101, &status_), 0);
    EXPECT_EQ(status_, StatusCallFailed);
    EXPECT_EQ(LevelDb("linevol"), -10.0f);
}

TEST_F(CardControlTest, PercentsMapOntoTheRange)
{
    OpenHda();
    // 1 percent is 40 dB under the maximum, 0 percent the minimum.
    card_->SetMicPlayBack(1, &status_);
    EXPECT_FLOAT_EQ(LevelDb("micvol"), -40.0f);
    card_->SetMicPlayBack(0, &status_);
    // 0 percent drops to the range minimum, -46.5 dB for micvol, which is below the -40 dB that 1
    // percent gives.
    EXPECT_FLOAT_EQ(LevelDb("micvol"), -46.5f);
    card_->SetLineRecordVolume(0, &status_);
    EXPECT_FLOAT_EQ(Volume("{0.0.1.00000000}.{dddd-4444}").levels.state.channels[0], -65.25f);
    card_->SetLinePlayBack(1, &status_);
    // Percents count down from the range maximum: 1 percent on linevol is 12 - 40 = -28 dB.
    EXPECT_FLOAT_EQ(LevelDb("linevol"), 12.0f - 40.0f);
    // Set v, read v or v - 1.
    for (int32_t v = 1; v <= 100; ++v) {
        card_->SetMasterVolume(v, &status_);
        const int32_t back = card_->GetMasterVolume(&status_);
        // The level stored for v may convert back a hair under v, so the reading may be v - 1
        // after truncation.
        EXPECT_TRUE(back == v || back == v - 1) << v << " read back as " << back;
    }
    // Every bit of a flag counts; getters give exactly 1.
    card_->SetMasterMute(256, &status_);
    EXPECT_EQ(card_->GetMasterMute(&status_), 1);
    card_->SetMasterMute(0, &status_);
    EXPECT_EQ(card_->GetMasterMute(&status_), 0);
}

TEST_F(CardControlTest, ToneSettersWriteEveryChannel)
{
    OpenHda();
    // The tone setter returns 0 here with StatusDone, and both channels take 2.5 dB.
    EXPECT_EQ(card_->SetBass(2.5, &status_), 0);
    EXPECT_EQ(status_, StatusDone);
    EXPECT_EQ(Level("tone", LevelKind::Bass).state.channels, (std::vector<float>{2.5f, 2.5f}));
    double db = 0;
    EXPECT_EQ(card_->GetBass(&db, &status_), 0);
    EXPECT_EQ(db, 2.5);
    // Rounded to single precision on the way in, widened exactly on the way out.
    EXPECT_EQ(card_->SetMidRange(1.2, &status_), 1);
    EXPECT_EQ(status_, StatusDone);
    card_->GetMidRange(&db, &status_);
    EXPECT_EQ(db, static_cast<double>(1.2f));
}

TEST_F(CardControlTest, ToneRangeComesFromTheFirstToneControlHeld)
{
    // The chain runs spk, then t, then s. s has the two inputs a and b, which ends the search. The
    // treble range is listed first on t, but the expected maximum of 12 belongs to the bass range.
    LoadText(R"F(card c
part spk "Out" connector
part t "Tone" treble=-6:6:1:0 bass=-12:12:0.5:0
part s "Sum"
part a "A"
part b "B"
link t spk
link s t
link a s
link b s
endpoint render out "Out" connector=spk
)F");
    ASSERT_EQ(card_->OpenSoundCard("out", "", ""), 0);
    double minimum = 0, maximum = 0, step = 0;
    EXPECT_EQ(card_->GetEQRange(&minimum, &maximum, &step), 0);
    EXPECT_EQ(maximum, 12.0);
}

// ---- Default devices and enumeration ---------------------------------------

TEST_F(CardControlTest, DefaultCaptureNamedMicOpensTheMicrophoneRole)
{
    Load("hda_card.cards");
    // The line role is opened, closed and opened again, so the default open starts from a card
    // that holds only the line role.
    ASSERT_EQ(card_->OpenSoundCard("", "", LineIn), 0);
    card_->CloseSoundCard();
    ASSERT_EQ(card_->OpenSoundCard("", "", LineIn), 0);
    // The default capture endpoint carries a microphone name, so it fills the microphone role, the
    // line slot is emptied, and the boost on its path is found.
    EXPECT_EQ(card_->OpenDefaultDevices(), 0);
    char play[255] = "-", line[255] = "-", mic[255] = "-";
    card_->GetDeviceNames(play, line, mic);
    EXPECT_STREQ(play, "Speakers (HD Audio)");
    EXPECT_STREQ(mic, "Microphone (HD Audio)");
    EXPECT_STREQ(line, "-"); // emptied, so left untouched
    EXPECT_EQ(card_->GetMicBoost(&status_), 1);
}

TEST_F(CardControlTest, DefaultDevicesOtherwise)
{
    LoadText(R"F(card usb
part cap "Capture" connector
endpoint render out "Out" default
endpoint capture in "Line In (USB)" default connector=cap
)F");
    EXPECT_EQ(card_->OpenDefaultDevices(), 0);
    char play[255] = "-", line[255] = "-", mic[255] = "-";
    card_->GetDeviceNames(play, line, mic);
    // A default capture named as a line input fills the line role instead, and the microphone name
    // stays unwritten.
    EXPECT_STREQ(line, "Line In (USB)");
    EXPECT_STREQ(mic, "-");

    LoadText("endpoint render out \"Out\" default\n");
    // Without a default capture endpoint the result is 1, yet the default render endpoint still
    // opens.
    EXPECT_EQ(card_->OpenDefaultDevices(), 1);
    EXPECT_EQ(card_->GetMasterVolume(&status_), 100); // the playback role is open
}

TEST_F(CardControlTest, EnumerationCountsAndListsActiveEndpoints)
{
    Load("hda_card.cards");
    int32_t count = -1;
    EXPECT_EQ(card_->GetNumberPlayDevices(&count), 0);
    // Only active endpoints are counted: two of each kind.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(card_->GetNumberRecordDevices(&count), 0);
    EXPECT_EQ(count, 2);

    char name[255] = "untouched", id[255] = "untouched";
    // Out-of-range indexes fail differently for the two lists, -1 for playback and 2 for record,
    // and neither writes the buffers.
    EXPECT_EQ(card_->GetPlayBackDevice(5, name, id), -1);
    EXPECT_EQ(card_->GetRecordDevice(5, name, id), 2);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(card_->GetPlayBackDevice(1, name, id), 0);
    EXPECT_STREQ(name, "Headphones (HD Audio)");
    // The listed id is the full id, in the case the system gives it.
    EXPECT_STREQ(id, "{0.0.0.00000000}.{aaaa-2222}");
    // An id from the list opens its endpoint.
    EXPECT_EQ(card_->OpenSoundCard(id, "", ""), 0);

    LoadText("endpoint render out \"Out\"\n");
    EXPECT_EQ(card_->GetRecordDevice(0, name, id), 0);
    EXPECT_STREQ(name, "Headphones (HD Audio)");

    // With the system unavailable, counting returns 1 and leaves count alone, listing returns -1,
    // and no role can open.
    system_->SetAvailable(false);
    count = -1;
    EXPECT_EQ(card_->GetNumberPlayDevices(&count), 1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(card_->GetRecordDevice(0, name, id), -1);
    EXPECT_EQ(card_->OpenSoundCard("out", "", ""), 1);
}

TEST_F(CardControlTest, LongAndWideNamesAreCutAndNarrowed)
{
    const std::string longName(300, 'n');
    // U+015C narrows to its low byte 0x5C; in the id, é fits 8 bits and € does not.
    LoadText("card c\npart s \"S\" connector\npart a \"A\"\npart b \"B\"\nlink a s\nlink b s\n"
             "endpoint render long-\xC3\xA9\xE2\x82\xAC \"" +
             longName +
             "\" connector=s\n"
             "endpoint capture wide \"\xC5\x9Cpeaker\"\n");
    char name[255], id[255];
    // The name buffer is filled with 'x' first, so strlen proves a terminator was written at index
    // 254 of the 255 bytes.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(card_->GetPlayBackDevice(0, name, id), 0);
    EXPECT_EQ(std::strlen(name), 254u);
    // The character that does not fit 8 bits becomes '?'.
    EXPECT_STREQ(id, "long-\xE9?");
    ASSERT_EQ(card_->GetRecordDevice(0, name, id), 0);
    EXPECT_STREQ(name, "\x5Cpeaker");

    // The open's copy is cut too; the fragment matches through the 8-bit form.
    EXPECT_EQ(card_->OpenSoundCard("LONG-\xE9", "", ""), 0);
    char play[255], line[255] = "-", mic[255] = "-";
    card_->GetDeviceNames(play, line, mic);
    // The name held by the open is cut to the same 254 characters.
    EXPECT_EQ(std::string(play), longName.substr(0, 254));
}

} // namespace
} // namespace tonquill::cardctl
