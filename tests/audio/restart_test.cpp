// Silence fill and restart.
#include "engine_rig.h"

#include <QFile>

#include <utility>

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

// The new capture buffer counts its stream from 0: its blocks are played,
// and the late count starts again.
TEST(RestartTest, RestartBuildsTheEngineAgainAndStreams)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    for (int k = 0; k < 5; ++k)
        rig.Block();
    SoundEngine& e = rig.Engine();
    rig.sound.card->Advance(3 * 4096); // a stall of three laps
    rig.sound.poster->RunPending();
    ASSERT_GT(e.Blocks().LateBlocks(), 0);
    int pending = 0;
    e.processPendingEvents = [&] { ++pending; };
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), QStringLiteral("32"));

    EXPECT_TRUE(e.ReStart());
    EXPECT_EQ(pending, 4);
    EXPECT_EQ(rig.window.pointer, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rig.t.state.DevicesReady);
    EXPECT_EQ(e.Blocks().EventIds.size(), 4u);
    EXPECT_EQ(e.dscbLine->GetCaptureStatus(), 3);
    EXPECT_TRUE(e.Blocks().AwaitingPlayStart);
    EXPECT_FALSE(e.dsb->Playing());
    EXPECT_EQ(e.Blocks().LateBlocks(), 0);
    rig.sound.card->ClearPlayed();
    for (int k = 0; k < 8; ++k)
        rig.Block();
    EXPECT_TRUE(e.dsb->Playing());
    EXPECT_EQ(e.Blocks().LateBlocks(), 0);
    // What plays is the new stream, not silence.
    const std::vector<std::byte> played = rig.sound.card->Played(TestSoundPlatform::PlaybackId);
    ASSERT_FALSE(played.empty());
    EXPECT_NE(played, std::vector<std::byte>(played.size()));
}

TEST(RestartTest, FailingCreationOrRegistrationGivesFalseAndTheDefaultPointer)
{
    for (SoundOperation failing : {SoundOperation::CreateCaptureBuffer, SoundOperation::SetCaptureNotifications}) {
        EngineRig rig(6, 16);
        ASSERT_TRUE(rig.Start());
        rig.Block();
        SoundEngine& e = rig.Engine();
        rig.sound.card->InjectFailure(failing, SoundResult::Allocated);
        rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
        EXPECT_FALSE(e.ReStart());
        EXPECT_EQ(rig.window.pointer, (std::vector<bool>{true, false}));
        EXPECT_FALSE(rig.t.state.DevicesReady);
        if (e.dscbLine) {
            EXPECT_EQ(e.dscbLine->GetCaptureStatus(), 0);
        }
        EXPECT_EQ(e.LastError().number, SoundResult::Allocated);
        // Nothing streams: blocks go by without notifications.
        rig.sound.card->Advance(4 * 2048);
        EXPECT_EQ(rig.sound.poster->RunPending(), 0);
    }
}

// The block handler, the log and the report keep their errors apart from
// the engine's: after failing blocks, a restart that fails hands the device
// dialog its own error, even when a block fails and the report cannot list
// the devices while the restart's failure is shown.
TEST(RestartTest, FailedRestartAfterFailingBlocksHandsOnTheRestartsError)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    SoundEngine& e = rig.Engine();
    rig.Block();
    rig.sound.card->InjectFailure(SoundOperation::GetPlaybackCursors, SoundResult::InvalidCall, -1);
    rig.Block();
    EXPECT_EQ(e.Blocks().BlockError().number, SoundResult::InvalidCall);
    EXPECT_NE(e.LastError().number, SoundResult::InvalidCall);
    rig.sound.card->ClearFailures();

    rig.sound.card->InjectFailure(SoundOperation::CreatePlaybackBuffer, SoundResult::Allocated);
    bool shown = false;
    rig.t.boxes.onShow = [&](const MsgBoxRequest&) {
        if (std::exchange(shown, true))
            return;
        // While the box is up, a queued notification fails and the device
        // lists stop answering.
        rig.sound.card->InjectFailure(SoundOperation::ReadCaptureBlock, SoundResult::Generic);
        e.DXCallback(e.Blocks().EventIds.front());
        rig.sound.card->InjectFailure(SoundOperation::GetCaptureDeviceList, SoundResult::NoDriver, -1);
    };
    rig.t.boxes.Answer({MsgResult::Ok, MsgResult::Yes}); // the report is written
    EXPECT_FALSE(e.ReStart());
    EXPECT_TRUE(shown);
    EXPECT_EQ(e.Blocks().BlockError().number, SoundResult::Generic);
    const EngineError error = e.RestartError();
    EXPECT_EQ(error.number, SoundResult::Allocated);
    EXPECT_EQ(error.description, QStringLiteral("Injected failure of a virtual sound operation"));
    EXPECT_TRUE(QFile::exists(e.DiagnosticReportFile()));
}

TEST(RestartTest, SmallTableLosesItsTwoEvents)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    SoundEngine& e = rig.Engine();
    ASSERT_EQ(e.Blocks().EventIds.size(), 2u);
    // Notifications already posted for the old events are dropped.
    rig.sound.card->Advance(2 * 2048);
    std::vector<int> seen;
    e.processPendingEvents = [&] { seen.push_back(rig.sound.poster->RunPending()); };
    EXPECT_TRUE(e.ReStart());
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 0, 0})); // posted before the stop, run at the first pass
    EXPECT_EQ(e.Blocks().PrefillCount, 0);
}

TEST(RestartTest, EraseSoundBuffSilencesBlocksAndBuffers)
{
    EngineRig rig(6, 16);
    SoundEngine& e = rig.Engine();
    e.Blocks().CaptureBlock.fill(5);
    e.Blocks().OutputBlock.fill(7);
    e.EraseSoundBuff(); // no buffers yet: only the blocks
    EXPECT_EQ(e.Blocks().CaptureBlock, SampleBlock{});
    EXPECT_EQ(e.Blocks().OutputBlock, SampleBlock{});

    ASSERT_TRUE(rig.Start());
    for (int k = 0; k < 6; ++k)
        rig.Block();
    ASSERT_TRUE(e.dsb->Playing());
    rig.sound.card->ClearPlayed();
    e.EraseSoundBuff();
    EXPECT_TRUE(e.dsb->Playing());
    EXPECT_EQ(e.dscbLine->GetCaptureStatus(), 3);
    // A silent capture ring, and a whole playback buffer of silence.
    std::vector<std::byte> ring(16384, std::byte{1});
    e.dscbLine->ReadCaptureBlock(0, 16384, ring, 0);
    EXPECT_TRUE(ring == std::vector<std::byte>(16384));
    rig.sound.card->Advance(32768 / 4);
    EXPECT_TRUE(rig.sound.card->Played(TestSoundPlatform::PlaybackId) == std::vector<std::byte>(32768));
}

} // namespace
} // namespace tonquill::test
