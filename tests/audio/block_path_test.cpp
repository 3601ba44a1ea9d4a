// The block path over the virtual card: notifications, the block handler and its counts.
#include "engine_rig.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

struct RingCase {
    int sizeKiB;
    std::vector<std::int32_t> offsets;
    std::int32_t lastWriteBlock;
};

class RingTest : public ::testing::TestWithParam<RingCase> {};

// Notification offsets, prefill, and the played bytes against the offline
// processor fed the same captured blocks, on both paths.
TEST_P(RingTest, PlaysTheProcessedBlocksInOrderAfterThePrefill)
{
    const RingCase& ring = GetParam();
    for (int os : {5, 6}) {
        SCOPED_TRACE(os);
        EngineRig rig(os, ring.sizeKiB);
        ASSERT_TRUE(rig.Start());
        SoundEngine& engine = rig.Engine();
        EXPECT_EQ(rig.t.boxes.Count(), 0);
        EXPECT_TRUE(rig.t.state.DevicesReady);
        EXPECT_EQ(engine.CaptureDesc.bufferBytes, ring.sizeKiB * 1024);
        EXPECT_EQ(engine.PlaybackDesc.bufferBytes, ring.sizeKiB * 2048);
        EXPECT_EQ(engine.Blocks().LastWriteBlock, ring.lastWriteBlock);
        std::vector<std::int32_t> offsets;
        for (const NotifyPosition& p : engine.Blocks().NotifyPositions)
            offsets.push_back(p.offset);
        EXPECT_EQ(offsets, ring.offsets);
        EXPECT_EQ(engine.Blocks().EventIds.size(), ring.offsets.size());

        // Prefill: all ring blocks but one, playback standing.
        for (int k = 0; k < ring.lastWriteBlock; ++k) {
            EXPECT_FALSE(engine.dsb->Playing());
            EXPECT_EQ(engine.Blocks().WriteBlockIndex, k);
            rig.Block();
        }
        EXPECT_TRUE(engine.dsb->Playing());
        EXPECT_FALSE(engine.Blocks().AwaitingPlayStart);
        EXPECT_EQ(engine.dsb->GetPlaybackCursors().play, 0);
        // The next block goes to the last ring block, then writing wraps.
        EXPECT_EQ(engine.Blocks().WriteBlockIndex, ring.lastWriteBlock);
        rig.Block();
        EXPECT_EQ(engine.Blocks().WriteBlockIndex, 0);

        const int blocks = 60;
        for (int k = ring.lastWriteBlock + 1; k < blocks; ++k)
            rig.Block();

        ProgramState offlineState = rig.t.state;
        BufMathCalls bufmath;
        ProcessingState offline(offlineState, bufmath);
        PrepareCore(offline, offlineState);
        RecordingWindow offlineWindow;
        const std::vector<std::byte> played = rig.sound.card->Played(TestSoundPlatform::PlaybackId);
        const int playedBlocks = blocks - ring.lastWriteBlock;
        ASSERT_EQ(played.size(), static_cast<std::size_t>(playedBlocks) * 8192);
        SampleBlock out{};
        for (int k = 0; k < playedBlocks; ++k) {
            offline.ProcessBlock(EngineRig::CapturedBlock(k), out, offlineWindow);
            const std::vector<std::byte> expected = EngineRig::Bytes(out);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + k * 8192))
                << "played block " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingTest,
                         ::testing::Values(RingCase{16, {8191, 16383}, 3}, RingCase{24, {8191, 16383, 24575}, 5},
                                           RingCase{32, {8191, 16383, 24575, 32767}, 7}),
                         [](const auto& info) { return "KiB" + std::to_string(info.param.sizeKiB); });

// The offline output of captured blocks 0..last, as the engine's
// processor would have made it.
SampleBlock OfflineBlock(const EngineRig& rig, int last, const std::vector<bool>& gateShut = {},
                         const VirtualSoundCard::Signal& signal = TestSignal)
{
    BufMathCalls bufmath;
    ProgramState state = rig.t.state;
    ProcessingState offline(state, bufmath);
    PrepareCore(offline, state);
    RecordingWindow w;
    SampleBlock out{};
    for (int k = 0; k <= last; ++k) {
        w.gateEnabled = k < static_cast<int>(gateShut.size()) && gateShut[k];
        w.gateValue = 100;
        offline.ProcessBlock(EngineRig::CapturedBlock(k, signal), out, w);
    }
    return out;
}

// The ring block's bytes, played back from its start.
std::vector<std::byte> RingBlock(EngineRig& rig, int block)
{
    rig.Engine().dsb->SetPlayPosition(block * 8192);
    rig.sound.card->ClearPlayed();
    rig.sound.card->Advance(2048);
    auto played = rig.sound.card->Played(TestSoundPlatform::PlaybackId);
    played.resize(8192);
    return played;
}

// With 16 KiB the block after the prefill goes to ring block 3, bytes
// 24576..32767. A cursor on its first or last frame collides; before
// Windows 6 the play cursor counts too. The block is written first, then
// play moves to its start.
TEST(BlockHandlerTest, CursorCollisionWritesTheBlockThenPlaysItFromItsStart)
{
    struct Case {
        int os;
        std::int32_t lead; // write cursor = play cursor + lead
        std::int32_t play; // play cursor when the block is written
        bool collides;
    };
    const Case cases[] = {
        {5, 0, 24576, true},                             // both cursors at WriteOffset
        {6, 0, 24576, true},     {5, 0, 32764, true},    // both on the block's last frame
        {6, 0, 32764, true},     {6, 8192, 16384, true}, // write cursor at WriteOffset, play before the block
        {5, 4096, 16384, false},                         // both cursors before the block
        {6, 4096, 16384, false}, {5, 8192, 28672, true}, // play inside the block, write past its end
        {6, 8192, 28672, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "os " << c.os << " lead " << c.lead << " play " << c.play);
        EngineRig rig(c.os, 16);
        rig.sound.card->SetPlaybackLead(c.lead);
        ASSERT_TRUE(rig.Start());
        SoundEngine& engine = rig.Engine();
        for (int k = 0; k < 3; ++k)
            rig.Block();
        ASSERT_TRUE(engine.dsb->Playing());
        engine.dsb->SetPlayPosition(c.play - 8192);
        rig.Block(); // plays 8192 bytes up to c.play, then handles block 3
        EXPECT_EQ(engine.Blocks().PlaybackCursors.play, c.play);
        EXPECT_EQ(engine.Blocks().PlaybackCursors.write, (c.play + c.lead) % 32768);
        EXPECT_EQ(engine.dsb->GetPlaybackCursors().play == 24576, c.collides);
        EXPECT_EQ(engine.Blocks().CursorCollision, 0);
        EXPECT_TRUE(RingBlock(rig, 3) == EngineRig::Bytes(OfflineBlock(rig, 3)));
    }
}

// Playback that has run through every block written (the UI thread stalled
// for three blocks) reaches the block about to be written: the collision.
// Playback goes on from the block just written, and no block it has played
// comes again, on either path, with the write cursor on the play cursor or
// half a block ahead of it.
TEST(BlockHandlerTest, NoBlockPlayedIsPlayedAgainAfterACollision)
{
    for (int os : {5, 6}) {
        for (std::int32_t lead : {0, 4096}) {
            SCOPED_TRACE(testing::Message() << "os " << os << " lead " << lead);
            EngineRig rig(os, 16);
            rig.sound.card->SetPlaybackLead(lead);
            ASSERT_TRUE(rig.Start());
            const BlockPath& blocks = rig.Engine().Blocks();
            // Each handling below writes one block: the blocks written, in order.
            std::vector<std::vector<std::byte>> written;
            auto run = [&](std::int64_t frames) {
                rig.sound.card->Advance(frames);
                rig.sound.poster->RunPending();
                written.push_back(EngineRig::Bytes(blocks.OutputBlock));
            };
            for (int k = 0; k < 7; ++k)
                run(2048);
            ASSERT_EQ(blocks.WriteBlockIndex, 3);
            run(3 * 2048); // plays ring blocks 0 to 2, then writes ring block 3
            EXPECT_EQ(blocks.LateBlocks(), 2);
            EXPECT_EQ(rig.Engine().dsb->GetPlaybackCursors().play, 24576);
            for (int k = 0; k < 6; ++k)
                run(2048);

            // Every block played is one written, later than the one before.
            const std::vector<std::byte> played = rig.sound.card->Played(TestSoundPlatform::PlaybackId);
            ASSERT_EQ(played.size() % 8192, 0u);
            ASSERT_GE(played.size(), 8u * 8192);
            std::ptrdiff_t before = -1;
            for (std::size_t at = 0; at < played.size(); at += 8192) {
                const std::vector<std::byte> chunk(played.begin() + static_cast<std::ptrdiff_t>(at),
                                                   played.begin() + static_cast<std::ptrdiff_t>(at + 8192));
                const auto found = std::find(written.begin(), written.end(), chunk);
                ASSERT_NE(found, written.end()) << "played block " << at / 8192;
                EXPECT_GT(found - written.begin(), before) << "played block " << at / 8192;
                before = found - written.begin();
            }
            EXPECT_EQ(before, static_cast<std::ptrdiff_t>(written.size()) - 2);
        }
    }
}

// While the gate is closed the Windows 6 handler writes silence, whatever
// the processor made (here the tail of the block before).
TEST(BlockHandlerTest, ClosedGateWritesSilenceOnlyFromWindows6)
{
    for (int os : {5, 6}) {
        SCOPED_TRACE(os);
        EngineRig rig(os, 16);
        // Loud for one block, then far below the gate level.
        const VirtualSoundCard::Signal signal = [](std::int64_t frame, int channel) {
            return static_cast<std::int16_t>(frame < 2048 ? TestSignal(frame, channel)
                                                          : TestSignal(frame, channel) / 500);
        };
        rig.sound.card->SetCaptureSignal(TestSoundPlatform::CaptureId, signal);
        ASSERT_TRUE(rig.Start());
        rig.Block();
        rig.processorWindow.gateEnabled = true;
        rig.processorWindow.gateValue = 100; // every block lies below it
        rig.Block();
        ASSERT_TRUE(rig.t.state.GateClosed);
        const SampleBlock processed = OfflineBlock(rig, 1, {false, true}, signal);
        ASSERT_NE(processed, SampleBlock{});
        rig.Block(); // the prefill ends: playback runs
        const std::vector<std::byte> written = RingBlock(rig, 1);
        if (os >= 6)
            EXPECT_TRUE(written == std::vector<std::byte>(8192));
        else
            EXPECT_TRUE(written == EngineRig::Bytes(processed));
    }
}

TEST(BlockHandlerTest, UnknownEventIdReadsProcessesAndWritesNothing)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    SoundEngine& engine = rig.Engine();
    rig.Block();
    const SampleBlock captured = engine.Blocks().CaptureBlock;
    const std::size_t calls = rig.processorWindow.calls.size();
    const std::int32_t writeIndex = engine.Blocks().WriteBlockIndex;
    engine.DirectXEvent8_DXCallback(engine.Blocks().EventIds.back() + 100);
    engine.DirectXEvent8_DXCallback(0);
    EXPECT_EQ(engine.Blocks().CaptureBlock, captured);
    EXPECT_EQ(rig.processorWindow.calls.size(), calls);
    EXPECT_EQ(engine.Blocks().WriteBlockIndex, writeIndex);
    EXPECT_EQ(engine.Blocks().PrefillCount, 1);
}

// A block whose buffer fails ends its own handling only; nothing escapes.
// A block read but never written into the playback ring is late; one that
// cannot be read is the lost stream's.
TEST(BlockHandlerTest, FailingStepEndsOnlyThatNotification)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    SoundEngine& engine = rig.Engine();
    rig.sound.card->InjectFailure(SoundOperation::WritePlaybackBlock, SoundResult::BufferLost);
    EXPECT_NO_THROW(rig.Block());
    EXPECT_EQ(engine.Blocks().WriteBlockIndex, 0);
    EXPECT_EQ(engine.Blocks().LateBlocks(), 1);
    rig.Block();
    EXPECT_EQ(engine.Blocks().WriteBlockIndex, 1);
    // The device goes away: every later block fails quietly.
    rig.sound.card->RemoveDevice(TestSoundPlatform::CaptureId);
    for (int k = 0; k < 3; ++k)
        EXPECT_NO_THROW(rig.Block());
    EXPECT_EQ(engine.Blocks().LateBlocks(), 1);
    EXPECT_EQ(rig.t.boxes.Count(), 0);
}

TEST(BlockHandlerTest, FailedRegistrationIsLoggedAndLeavesTheTable)
{
    EngineRig rig(6, 24);
    SoundEngine& engine = rig.Engine();
    ASSERT_TRUE(engine.CreateDevices());
    rig.sound.card->InjectFailure(SoundOperation::SetCaptureNotifications, SoundResult::InvalidParam);
    rig.t.boxes.Answer({MsgResult::Ok, MsgResult::No});
    EXPECT_FALSE(engine.SetEvents());
    EXPECT_FALSE(rig.t.state.DevicesReady);
    EXPECT_EQ(engine.Blocks().EventIds.size(), 3u);
    ASSERT_EQ(rig.t.boxes.Count(), 2);
    EXPECT_TRUE(rig.t.boxes.Shown()[0].prompt.startsWith(QStringLiteral(
        "Unable to set DirectX events or invalid sound card or sound card in use.\r\rProram will teminate.\r\r")));
    EXPECT_EQ(rig.t.boxes.Shown()[0].style, 16400);
    EXPECT_EQ(rig.t.boxes.Shown()[0].topic, 300);
}

TEST(BlockHandlerTest, StartLoopingLeavesRunningCaptureAlone)
{
    EngineRig rig(6, 16);
    SoundEngine& engine = rig.Engine();
    engine.StartLooping(); // no capture buffer: nothing
    ASSERT_TRUE(rig.Start());
    rig.Block();
    rig.Block();
    engine.StartLooping();
    EXPECT_EQ(engine.Blocks().PrefillCount, 2);
    EXPECT_EQ(engine.Blocks().WriteBlockIndex, 2);
}

} // namespace
} // namespace tonquill::test

namespace tonquill::test {
namespace {

// A UI thread that stalls finds every notification of the stall queued.
// Each counts once: no captured block is processed twice, out of order or
// mixed from two laps, and the blocks never processed (lapped by capture, or
// being overwritten when their notification is handled) are exactly the
// late count, on either path and at every size. A stall shorter than a lap
// loses nothing.
TEST(BlockHandlerTest, StallCountsExactlyTheBlocksNeverPlayedAndPlaysNoneTwice)
{
    struct Stall {
        int laps;
        std::int64_t frames; // beyond the laps
    };
    const Stall stalls[] = {{0, 2048}, {1, 1000}, {2, 1000}, {3, 2048 + 700}};
    for (int sizeKiB : {16, 24, 32}) {
        for (int os : {5, 6}) {
            for (const Stall& stall : stalls) {
                SCOPED_TRACE(testing::Message() << sizeKiB << " KiB, path " << os << ", stall " << stall.laps
                                                << " laps + " << stall.frames);
                EngineRig rig(os, sizeKiB);
                rig.sound.card->SetCaptureSignal(TestSoundPlatform::CaptureId, CountingSignal);
                ASSERT_TRUE(rig.Start());
                const BlockPath& blocks = rig.Engine().Blocks();
                HandledBlocks handled;
                handled.Watch(rig.processorWindow, blocks.CaptureBlock);
                for (int k = 0; k < 10; ++k)
                    rig.Block();
                ASSERT_EQ(handled.starts.size(), 10u);
                ASSERT_EQ(blocks.LateBlocks(), 0);

                const std::int64_t lap = sizeKiB * 1024 / 4;
                rig.sound.card->Advance(stall.laps * lap + stall.frames);
                rig.sound.poster->RunPending();
                for (int k = 0; k < 10; ++k)
                    rig.Block();

                EXPECT_EQ(handled.FirstRepeat(), std::nullopt) << ::testing::PrintToString(handled.starts);
                EXPECT_EQ(handled.mixed, 0);
                ASSERT_EQ(handled.starts.front(), 0);
                // Every block captured up to the last one processed was
                // processed or counted, never both.
                const std::int64_t captured = handled.starts.back() / 2048 + 1;
                EXPECT_EQ(static_cast<std::int64_t>(handled.starts.size()) + blocks.LateBlocks(), captured);
                EXPECT_EQ(blocks.LateBlocks() > 0, stall.laps > 0);
                // Streaming goes on block by block after the stall.
                EXPECT_EQ(handled.starts.back() - handled.starts[handled.starts.size() - 2], 2048);
            }
        }
    }
}

// A lost stream is told once, on standard error and in the sound device
// report, with the late blocks and the xruns.
TEST(BlockHandlerTest, LostStreamAndLateBlocksAreToldInTheReport)
{
    EngineRig rig(6, 16);
    ASSERT_TRUE(rig.Start());
    SoundEngine& engine = rig.Engine();
    for (int k = 0; k < 4; ++k)
        rig.Block();
    // Blocks 4 and 5 are lapped and block 6 is being overwritten when the
    // notifications are handled; block 7 is played.
    rig.sound.card->Advance(2 * 4096 + 500);
    rig.sound.poster->RunPending();
    ASSERT_EQ(engine.Blocks().LateBlocks(), 3);

    testing::internal::CaptureStderr();
    rig.sound.card->RemoveDevice(TestSoundPlatform::CaptureId);
    rig.sound.card->RemoveDevice(TestSoundPlatform::PlaybackId);
    for (int k = 0; k < 3; ++k)
        rig.Block();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told,
              "tonquill: a sound stream was lost: The capture device \"test_line_in\" is no longer available\n"
              "tonquill: a sound stream was lost: The playback device \"test_speakers\" is no longer available\n");

    QString why;
    ASSERT_TRUE(engine.WriteDiagnosticReport(why)) << why.toStdString();
    QFile file(engine.DiagnosticReportFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("Real-time path:\r\n"
                                               "  Late blocks: 3\r\n"
                                               "  Lost blocks: 0\r\n"
                                               "  Xruns: 0\r\n"
                                               "  Lost streams: 2\r\n"
                                               "  Last lost stream: The playback device \"test_speakers\" is no "
                                               "longer available\r\n")))
        << report.toStdString();
    EXPECT_EQ(rig.t.boxes.Count(), 0);
}

} // namespace
} // namespace tonquill::test
