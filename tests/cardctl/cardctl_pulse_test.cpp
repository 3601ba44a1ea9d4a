// libcardctl.so over a real (private) PulseAudio server: enumeration, and a
// null sink opened by a fragment of its name, changed, and put back at close.
#include "cardctl_calls.h"
#include "pulse_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tonquill {
namespace {

using test::PrivatePulseServer;

// Members are built in declaration order, so card_ exists before SetUp starts the server and is
// destroyed before server_ is. Each test gets its own private server.
class CardCtlPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this variable were left over in the environment, the library would read fixture cards
        // instead of the private server.
        unsetenv("TONQUILL_CARDCTL_FIXTURE");
        // Start must succeed before the environment is exported. The library reaches the server
        // only through the exported variables.
        ASSERT_TRUE(server_.Start()) << server_.Error();
        server_.ExportEnvironment();
    }

    PrivatePulseServer server_;
    CardCtlCalls card_;
};

TEST_F(CardCtlPulseTest, EnumerationListsTheServersSinksAndSources)
{
    LateFunction<decltype(::GetNumberPlayDevices)> countPlay(card_.Library(), "GetNumberPlayDevices");
    LateFunction<decltype(::GetNumberRecordDevices)> countRecord(card_.Library(), "GetNumberRecordDevices");
    LateFunction<decltype(::GetPlayBackDevice)> play(card_.Library(), "GetPlayBackDevice");
    LateFunction<decltype(::GetRecordDevice)> record(card_.Library(), "GetRecordDevice");

    int32_t sinks = 0, sources = 0;
    ASSERT_EQ(countPlay(&sinks), 0);
    ASSERT_EQ(countRecord(&sources), 0);
    // The counts follow the sinks and sources the private server is set up with, as the trailing
    // comments list them.
    EXPECT_EQ(sinks, 3);   // two null sinks and the pipe sink
    EXPECT_EQ(sources, 4); // the pipe source and three monitors

    std::set<std::string> ids, names;
    char name[255], id[255];
    for (int32_t i = 0; i < sinks; ++i) {
        ASSERT_EQ(play(static_cast<uint32_t>(i), name, id), 0);
        ids.insert(id);
        names.insert(name);
    }
    // Asking for one index past the last sink returns -1.
    EXPECT_EQ(play(static_cast<uint32_t>(sinks), name, id), -1);
    EXPECT_TRUE(ids.count(PrivatePulseServer::NullSinkA));
    EXPECT_TRUE(names.count(PrivatePulseServer::NullSinkBDescription));
    // Out of range, the record enumeration returns the source count rather than -1. The two
    // enumerations report an index past the end differently.
    EXPECT_EQ(record(static_cast<uint32_t>(sources), name, id), sources);
    ASSERT_EQ(record(0, name, id), 0);
}

TEST_F(CardCtlPulseTest, NullSinkOpenedByFragmentIsChangedAndPutBack)
{
    const std::string sink = PrivatePulseServer::NullSinkA;
    // The sink is first moved to -10 dB, so the check after close shows a real restore rather than
    // an untouched default.
    ASSERT_TRUE(server_.Pactl({"set-sink-volume", sink, "-10dB"})); // from 0 dB

    // No card behind a null sink: the role reports no topology, yet its
    // volume and mute are held.
    EXPECT_EQ(card_.OpenSoundCard("NULL_A", "", ""), 1);
    int32_t status = -1;
    EXPECT_EQ(card_.GetMasterVolume(&status), 31);
    EXPECT_EQ(status, 0);

    // 50 percent lands near -6.02 dB, which is 20·log10(0.5). The percent is a linear amplitude,
    // not a dB step.
    EXPECT_EQ(card_.SetMasterVolume(50, &status), 50);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(*test::PactlSinkDb(server_, sink), -6.02, 0.05);
    card_.SetMasterMute(1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::PactlSinkMuted(server_, sink), true);
    EXPECT_EQ(card_.GetMasterMute(&status), 1);
    // The line playback control has nothing behind it on a null sink, so status is 1 here, while
    // the held volume and mute report 0.
    card_.GetLinePlayBack(&status);
    EXPECT_EQ(status, 1);

    // The other null sink is untouched.
    EXPECT_NEAR(*test::PactlSinkDb(server_, PrivatePulseServer::NullSinkB), 0.0, 0.05);

    // After close, the sink's level and mute must match what they were at open: -10 dB and
    // unmuted.
    EXPECT_EQ(card_.CloseSoundCard(), 0);
    // Back to the level found at open.
    EXPECT_NEAR(*test::PactlSinkDb(server_, sink), -10.0, 0.01);
    EXPECT_EQ(test::PactlSinkMuted(server_, sink), false);
}

// Levels above 100 percent and channels at different levels must come back exactly, channel by
// channel, once the card closes.
TEST_F(CardCtlPulseTest, LevelsAboveFullScaleAndUnevenChannelsComeBackAtClose)
{
    const std::string sink = PrivatePulseServer::NullSinkA;
    const std::string source = PrivatePulseServer::FeedSource;
    const struct {
        std::vector<std::string> sinkVolume, sourceVolume;
    } cases[] = {
        {{"150%"}, {"130%"}},
        {{"40%", "70%"}, {"40%", "70%"}},
        {{"120%", "35%"}, {"0%", "100%"}},
    };
    // pactl applies a single value to every channel, so the last text is repeated up to the
    // channel count. std::stoi stops at the '%'; for example {"150%"} with 2 channels gives {150,
    // 150}.
    auto percents = [](const std::vector<std::string>& texts, size_t channels) {
        std::vector<int> values;
        for (size_t c = 0; c < channels; ++c)
            values.push_back(std::stoi(texts[std::min(c, texts.size() - 1)]));
        return values;
    };
    for (const auto& c : cases) {
        std::vector<std::string> setSink{"set-sink-volume", sink}, setSource{"set-source-volume", source};
        setSink.insert(setSink.end(), c.sinkVolume.begin(), c.sinkVolume.end());
        setSource.insert(setSource.end(), c.sourceVolume.begin(), c.sourceVolume.end());
        ASSERT_TRUE(server_.Pactl(setSink));
        ASSERT_TRUE(server_.Pactl(setSource));
        const std::vector<int> sinkBefore = test::PactlPercents(server_, sink);
        const std::vector<int> sourceBefore = test::PactlPercents(server_, source, "source");
        // Confirms the server holds the values as written before the library touches them, so a
        // later mismatch is the library's doing.
        ASSERT_EQ(sinkBefore, percents(c.sinkVolume, sinkBefore.size()));
        ASSERT_EQ(sourceBefore, percents(c.sourceVolume, sourceBefore.size()));

        EXPECT_EQ(card_.OpenSoundCard("NULL_A", source.c_str(), ""), 1 ^ 3); // no topologies
        int32_t status = -1;
        card_.SetMasterVolume(50, &status);
        EXPECT_EQ(status, 0);
        card_.SetMicRecordVolume(20, &status);
        EXPECT_EQ(status, 0);
        // The level must change while the card is open. Otherwise the restore check below would
        // pass without any restoring.
        EXPECT_NE(test::PactlPercents(server_, sink), sinkBefore);
        EXPECT_EQ(card_.CloseSoundCard(), 0);

        EXPECT_EQ(test::PactlPercents(server_, sink), sinkBefore);
        EXPECT_EQ(test::PactlPercents(server_, source, "source"), sourceBefore);
    }
}

// Every percent from 0 to 100 must read back exactly as set, for both playback and mic record.
TEST_F(CardCtlPulseTest, EveryPercentReadsBackAsSet)
{
    ASSERT_EQ(card_.OpenSoundCard("NULL_A", PrivatePulseServer::FeedSource, ""), 1 ^ 3);
    int32_t status = -1;
    for (int32_t percent = 0; percent <= 100; ++percent) {
        card_.SetMasterVolume(percent, &status);
        ASSERT_EQ(status, 0);
        card_.SetMicRecordVolume(percent, &status);
        // Several rounds, as the level string goes from run to run.
        for (int round = 0; round < 3; ++round) {
            // Each round writes back the value just read. Any drift of even one step per round
            // would move the final reading away from the percent that was set.
            card_.SetMasterVolume(card_.GetMasterVolume(&status), &status);
            card_.SetMicRecordVolume(card_.GetMicRecordVolume(&status), &status);
        }
        EXPECT_EQ(card_.GetMasterVolume(&status), percent);
        EXPECT_EQ(card_.GetMicRecordVolume(&status), percent);
    }
    card_.CloseSoundCard();
}

// A server that stops answering costs one bounded wait (3 s) per user action,
// not one per call: the open, the thirteen getters of the level string and
// the close each stay well inside twice that bound.
TEST_F(CardCtlPulseTest, SilentServerCostsOneBoundedWaitPerAction)
{
    using Clock = std::chrono::steady_clock;
    // The bound is 6 s, twice the 3 s wait the comment above allows per action.
    const auto bound = std::chrono::seconds(6);
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    int32_t status = -1;
    double db = 0.0;
    auto levelString = [&] {
        card_.GetMasterVolume(&status);
        card_.GetMasterMute(&status);
        card_.GetLinePlayBack(&status);
        card_.GetLinePlayBackMute(&status);
        card_.GetMicPlayBack(&status);
        card_.GetMicPlayBackMute(&status);
        card_.GetMicBoost(&status);
        card_.GetNoMonitor(&status);
        card_.GetBass(&db, &status);
        card_.GetMidRange(&db, &status);
        card_.GetTreble(&db, &status);
        card_.GetMicRecordVolume(&status);
        card_.GetLineRecordVolume(&status);
    };

    // Open while the server answers, then it falls silent.
    ASSERT_EQ(card_.OpenSoundCard("NULL_A", PrivatePulseServer::FeedSource, ""), 1 ^ 3);
    ASSERT_TRUE(server_.Freeze());
    auto start = Clock::now();
    // All thirteen getters are timed together. One bounded wait for the whole group stays under
    // the bound; one wait per getter would not.
    levelString();
    const auto getters = Clock::now() - start;
    card_.GetMasterVolume(&status);
    // Once the server is frozen, a getter reports status 2.
    EXPECT_EQ(status, 2);
    start = Clock::now();
    card_.CloseSoundCard();
    const auto close = Clock::now() - start;
    start = Clock::now();
    // A new open against the silent server also returns within the bound, with the same result as
    // the open done while it answered.
    EXPECT_EQ(card_.OpenSoundCard("NULL_A", PrivatePulseServer::FeedSource, ""), 1 ^ 3);
    const auto open = Clock::now() - start;
    std::printf("silent server: 13 getters %.2f s, close %.2f s, open %.2f s\n", seconds(getters), seconds(close),
                seconds(open));
    EXPECT_LT(getters, bound);
    EXPECT_LT(close, bound);
    EXPECT_LT(open, bound);

    // Once it answers again, so does the library (within a bounded poll).
    ASSERT_TRUE(server_.Thaw());
    // The poll reopens and reads until status is 0 or 30 s pass. The test fails only if the
    // library never recovers within that time.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    status = -1;
    while (Clock::now() < deadline) {
        card_.OpenSoundCard("NULL_A", "", "");
        card_.GetMasterVolume(&status);
        if (status == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // pacing only
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card_.SetMasterVolume(40, &status), 40);
    EXPECT_EQ(status, 0);
    card_.CloseSoundCard();
}

// A server that restarts on the same address: the open card's controls, a
// new enumeration and a new open all reach the new server.
TEST_F(CardCtlPulseTest, RestartedServerIsReachedAgain)
{
    const std::string sink = PrivatePulseServer::NullSinkA;
    ASSERT_EQ(card_.OpenSoundCard("NULL_A", PrivatePulseServer::FeedSource, ""), 1 ^ 3);
    int32_t status = -1;
    ASSERT_EQ(card_.SetMasterVolume(50, &status), 50);
    // The restarted server starts over from fresh sinks, so the volume set just before reads back
    // as 100 without a reopen.
    ASSERT_TRUE(server_.Restart()) << server_.Error();

    EXPECT_EQ(card_.GetMasterVolume(&status), 100);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card_.SetMasterVolume(40, &status), 40);
    EXPECT_EQ(status, 0);
    // 40 percent maps to 20·log10(0.4), about -7.96 dB, on the new server's sink.
    EXPECT_NEAR(*test::PactlSinkDb(server_, sink), 20 * std::log10(0.4), 0.05);
    EXPECT_EQ(card_.CloseSoundCard(), 0);
    // Opening by NullSinkB's full name returns 1, the same as the fragment open of the other null
    // sink.
    EXPECT_EQ(card_.OpenSoundCard(PrivatePulseServer::NullSinkB, "", ""), 1);
    EXPECT_EQ(card_.SetMasterVolume(30, &status), 30);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(*test::PactlSinkDb(server_, PrivatePulseServer::NullSinkB), 20 * std::log10(0.3), 0.05);
    card_.CloseSoundCard();
}

// With the server stopped, getters return 0 with status 2, setters return the value asked for with
// status 2, and open and close still return.
TEST_F(CardCtlPulseTest, GoneServerGivesStatusesNotCrashes)
{
    ASSERT_EQ(card_.OpenSoundCard(PrivatePulseServer::NullSinkB, PrivatePulseServer::FeedSource, ""), 1 ^ 3);
    server_.Stop();
    int32_t status = -1;
    EXPECT_EQ(card_.GetMasterVolume(&status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(card_.SetMicRecordVolume(40, &status), 40);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(card_.OpenSoundCard("tonquill", "", ""), 1);
    EXPECT_EQ(card_.CloseSoundCard(), 0);
}

} // namespace
} // namespace tonquill
