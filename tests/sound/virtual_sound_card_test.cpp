/*
 * Drives a VirtualSoundCard through the root it hands out, checking device lists, capture and
 * playback buffers, notifications and error numbers. Time moves only when a test calls
 * card->Advance(frames). Capture buffers then fill from the signal set for their device, and
 * playback buffers feed what card->Played records. Notification events wait in the ManualPoster
 * until poster->RunPending() hands them to the RecordingSink, so each test decides when callbacks
 * run. Most tests cut buffers into 8192-byte blocks of 16-bit stereo with an event on each block's
 * last byte.
 */
#include "sound_test_support.h"
#include "virtual_sound_card.h"

#include <gtest/gtest.h>

namespace tonquill::test {
namespace {

// Offsets are counted in bytes and the clock in frames; a 16-bit stereo frame is 4 bytes, so 8192
// bytes are 2048 frames.
constexpr std::int32_t BlockBytes = 8192;
constexpr std::int64_t BlockFrames = 2048;

// The interleaved stereo stream is a counter: frame f holds 2f and 2f + 1.
std::int16_t RampSignal(std::int64_t frame, int channel)
{
    // Interleaved sample index 2f + c holds the value 2f + c, so the samples of any run starting
    // at frame f equal Ramp(2f, n), which is how whole blocks are checked later. The cast through
    // uint16_t keeps the low 16 bits, so the counter wraps.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(2 * frame + channel));
}

class VirtualCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root already exists when these devices are added; the lists it returns still include
        // them, as the empty card below also shows.
        card->AddCaptureDevice({"line-in", "Line In (Virtual Card)", "virtual.c"});
        card->AddCaptureDevice({"mic", "Microphone (Virtual Card)", "virtual.c"});
        card->AddPlaybackDevice({"speakers", "Speakers (Virtual Card)", "virtual.c"});
        // Only line-in gets a signal here; the mic gets its own in the format test.
        card->SetCaptureSignal("line-in", RampSignal);
    }

    // A looping capture buffer with one notification at the end of each block.
    std::unique_ptr<CaptureBuffer> CaptureWithBlockEvents(std::int32_t bytes, std::vector<std::int32_t>& ids)
    {
        auto device = root->CreateCaptureDevice("line-in");
        auto buffer = device->CreateCaptureBuffer(StereoDescription(bytes));
        std::vector<NotifyPosition> table;
        // Each offset is the last byte of a block, so its event fires only once the whole block is
        // captured. A 16384-byte buffer gets offsets 8191 and 16383, so kib / 8 events in all.
        for (std::int32_t offset = BlockBytes - 1; offset < bytes; offset += BlockBytes) {
            // Each position gets its own event id, all reporting to the fixture's sink. ids keeps
            // them in block order so a callback's id can be mapped back to its block.
            ids.push_back(root->CreateNotifyEvent(&sink));
            table.push_back({offset, ids.back()});
        }
        buffer->SetCaptureNotifications(static_cast<std::int32_t>(table.size()), table);
        return buffer;
    }

    // Members are built in declaration order: the card takes the poster and the root comes from
    // the card, so reordering these lines would use a member before it is constructed.
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    std::shared_ptr<VirtualSoundCard> card = std::make_shared<VirtualSoundCard>(poster);
    std::unique_ptr<DirectX8> root = card->CreateRoot();
    RecordingSink sink;
};

TEST_F(VirtualCardTest, DeviceListsStartWithTheDefaultEntry)
{
    DeviceList capture = root->GetCaptureDeviceList();
    // The default entry comes first at index 1, then line-in and mic in the order added. Indexes
    // are 1-based, so 0, 4 and -1 raise.
    ASSERT_EQ(capture.DeviceCount(), 3);
    EXPECT_EQ(capture.DeviceId(1), "");
    EXPECT_EQ(capture.DeviceId(2), "line-in");
    EXPECT_EQ(capture.DeviceDescription(3), "Microphone (Virtual Card)");
    EXPECT_EQ(capture.DeviceModule(2), "virtual.c");
    // The default entry plus speakers.
    EXPECT_EQ(root->GetPlaybackDeviceList().DeviceCount(), 2);
    for (std::int32_t item : {0, 4, -1})
        EXPECT_THROW(capture.DeviceId(item), SoundError) << item;

    // A card without devices lists only the default entry; a device may have
    // an empty id.
    auto empty = std::make_shared<VirtualSoundCard>(poster);
    auto emptyRoot = empty->CreateRoot();
    // Even with no devices, each list still has its default entry.
    EXPECT_EQ(emptyRoot->GetPlaybackDeviceList().DeviceCount(), 1);
    EXPECT_EQ(emptyRoot->GetCaptureDeviceList().DeviceCount(), 1);
    empty->AddCaptureDevice({"", "Nameless", ""});
    EXPECT_EQ(emptyRoot->GetCaptureDeviceList().DeviceId(2), "");
    EXPECT_NO_THROW(emptyRoot->CreateCaptureDevice(""));
}

TEST_F(VirtualCardTest, UnknownDeviceIdRaisesNoDriver)
{
    // The error carries NoDriver and names the missing id in its description.
    try {
        root->CreateCaptureDevice("no-such-device");
        FAIL() << "no error raised";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::NoDriver);
        EXPECT_NE(e.Description().find("no-such-device"), std::string::npos);
    }
    // Ids are looked up per direction, so a capture id is not found among playback devices. On a
    // card with no playback devices, even the default id "" has nothing to open.
    EXPECT_THROW(root->CreatePlaybackDevice("line-in"), SoundError);
    auto empty = std::make_shared<VirtualSoundCard>(poster);
    EXPECT_THROW(empty->CreateRoot()->CreatePlaybackDevice(""), SoundError);
}

TEST_F(VirtualCardTest, NotificationsFollowTheBlocksForEachBufferSize)
{
    // Rings of 2, 3 and 4 blocks, so the same steps wrap at different points.
    for (std::int32_t kib : {16, 24, 32}) {
        SCOPED_TRACE(kib);
        std::vector<std::int32_t> ids;
        // The sink is shared by every size, so its record starts empty each round.
        sink.received.clear();
        const std::int32_t bytes = kib * 1024;
        auto buffer = CaptureWithBlockEvents(bytes, ids);
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(kib / 8));
        buffer->StartCapture(LoopingFlag);
        // Looping capture reports 3 here; after StopCapture the status reads 0.
        EXPECT_EQ(buffer->GetCaptureStatus(), 3);

        // Uneven steps: an event fires exactly when its offset's byte
        // arrives, and an event that fires again before it was delivered
        // (a step of a lap or more) is delivered once, in the order the
        // events first fired.
        std::int64_t frames = 0;
        std::vector<std::int32_t> expected;
        // The steps add up to 45056 frames, exactly 22 blocks, so the checks after the loop start
        // on a block boundary. The 20000- and 8192-frame steps cross 9 and 4 blocks, at least a
        // full lap for every size.
        for (std::int64_t step : {2047, 1, 5000, 3, 1234, 20000, 8192, 2048, 6144, 387}) {
            // expected mirrors the card: the blocks this step completes start at firstBlock, and
            // at most one lap of them counts, because a repeated id is delivered once. With two
            // blocks, the 5000-frame step goes from frame 2048 (block 1) to 7048 (block 3),
            // crossing 2 blocks, so ids[1] then ids[0] are expected.
            const std::int64_t firstBlock = frames / BlockFrames;
            card->Advance(step);
            frames += step;
            const std::int64_t blocks = frames / BlockFrames - firstBlock;
            for (std::int64_t k = firstBlock; k < firstBlock + std::min<std::int64_t>(blocks, ids.size()); ++k)
                expected.push_back(ids[static_cast<std::size_t>(k) % ids.size()]);
            // Nothing reaches the sink before RunPending, so each comparison sees all deliveries
            // of this step together.
            poster->RunPending();
            EXPECT_EQ(sink.received, expected) << "after a step of " << step;
        }
        // Coalescing leaves fewer deliveries than the 22 blocks crossed.
        EXPECT_LT(sink.received.size(), static_cast<std::size_t>(frames / BlockFrames));

        // Block by block (the steps above end on a block boundary), each
        // callback finds its whole block in the ring.
        std::int64_t blockStart = card->Clock();
        sink.onCallback = [&](std::int32_t id) {
            // The block comes from the event's id rather than a counter. After 22 blocks the ring
            // stands at block 1 for three blocks and block 2 for four, not at block 0.
            auto k = std::find(ids.begin(), ids.end(), id) - ids.begin();
            std::vector<std::byte> block(BlockBytes);
            buffer->ReadCaptureBlock(static_cast<std::int32_t>(k) * BlockBytes, BlockBytes, block, 0);
            EXPECT_EQ(Samples(block), Ramp(2 * blockStart, BlockBytes / 2));
        };
        // Two laps, one block per Advance, so each step posts exactly one event.
        for (std::size_t i = 0; i < 2 * ids.size(); ++i) {
            card->Advance(BlockFrames);
            EXPECT_EQ(poster->RunPending(), 1);
            // blockStart moves only after RunPending, so the callback still sees the start of the
            // block it checks.
            blockStart += BlockFrames;
        }
        // Stopping and destroying the events, and clearing the callback, keeps the next size from
        // seeing this round's ids or checks.
        buffer->StopCapture();
        for (auto id : ids)
            root->DestroyNotifyEvent(id);
        sink.onCallback = nullptr;
    }
}

// A read tells, from the same step, where its data ends in the captured
// stream and whether capture has begun to write over it again.
TEST_F(VirtualCardTest, ReadsTellWhereTheirDataEndsAndWhetherCaptureIsInside)
{
    std::vector<std::int32_t> ids;
    auto buffer = CaptureWithBlockEvents(2 * BlockBytes, ids);
    buffer->StartCapture(LoopingFlag);
    struct Case {
        std::int64_t clock; // frames captured before the read
        // Block index in the two-block ring.
        std::int32_t block;
        // Captured-stream byte where the block's last complete fill ended; 0 if it has not been
        // filled yet.
        std::int64_t end;
        bool overwritten;
    };
    std::vector<std::byte> data(BlockBytes);
    // The ring holds 4096 frames: frames 0-2047 fill block 0 and 2048-4095 fill block 1. At clock
    // 3048, capture is inside the not-yet-filled block 1, so its end stays 0 while overwritten is
    // set. At 5096 capture is back in block 0 on the second lap. At 20480 frames, five whole laps
    // or 81920 bytes, block 1 ended at 81920 and block 0 one block earlier at 73728.
    for (const Case& c : {Case{2048, 0, 8192, false}, Case{2048, 1, 0, false}, Case{3048, 0, 8192, false},
                          Case{3048, 1, 0, true}, Case{5096, 0, 8192, true}, Case{5096, 1, 16384, false},
                          Case{20480, 0, 73728, false}, Case{20480, 1, 81920, false}}) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", block " << c.block);
        // Advancing by the difference keeps one capture running; a repeated clock advances by 0.
        card->Advance(c.clock - card->Clock());
        const CaptureRead read = buffer->ReadCaptureBlock(c.block * BlockBytes, BlockBytes, data, 0);
        EXPECT_EQ(read.end, c.end);
        EXPECT_EQ(read.overwritten, c.overwritten);
    }
}

TEST_F(VirtualCardTest, CaptureStopKeepsThePositionAndRestartGoesOn)
{
    std::vector<std::int32_t> ids;
    auto buffer = CaptureWithBlockEvents(16384, ids);
    buffer->StartCapture(LoopingFlag);
    // 3000 frames are 12000 bytes, inside block 1, so only block 0's event has fired.
    card->Advance(3000);
    buffer->StopCapture();
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    EXPECT_EQ(buffer->CapturePosition(), 12000);
    card->Advance(10000); // nothing is captured while stopped
    poster->RunPending();
    // The 10000 stopped frames finish no block, so still only ids[0].
    EXPECT_EQ(sink.received, std::vector<std::int32_t>{ids[0]});
    EXPECT_EQ(buffer->CapturePosition(), 12000);

    buffer->StartCapture(LoopingFlag);
    card->Advance(1096); // to the end of block 1
    poster->RunPending();
    EXPECT_EQ(sink.received, (std::vector<std::int32_t>{ids[0], ids[1]}));
    std::vector<std::byte> block(BlockBytes);
    buffer->ReadCaptureBlock(BlockBytes, BlockBytes, block, 0);
    auto samples = Samples(block);
    // Block 1 holds frames 2048..2999 from before the stop, then the frames
    // the signal had when capture went on.
    EXPECT_EQ(samples[2 * 951 + 1], RampSignal(2999, 1));
    // The buffer goes on at its frame 3000, but the signal is read at the card clock, 3000 + 10000
    // = 13000, so the stop leaves a jump in the data. The last sample is frame 13000 + 1095 =
    // 14095.
    EXPECT_EQ(samples[2 * 952], RampSignal(13000, 0));
    EXPECT_EQ(samples.back(), RampSignal(14095, 1));
}

TEST_F(VirtualCardTest, NonLoopingCaptureStopsAtTheEnd)
{
    auto buffer = root->CreateCaptureDevice("line-in")->CreateCaptureBuffer(StereoDescription(16384));
    // Without LoopingFlag the buffer is filled once.
    buffer->StartCapture(0);
    EXPECT_EQ(buffer->GetCaptureStatus(), CaptureStatusCapturing);
    // 5000 frames exceed the 4096 that 16384 bytes hold, so capture stops at the end, and the
    // position then reads 0.
    card->Advance(5000);
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    EXPECT_EQ(buffer->CapturePosition(), 0);
}

TEST_F(VirtualCardTest, NotificationsAreDroppedOnceTheirEventOrBufferIsGone)
{
    std::vector<std::int32_t> ids;
    auto buffer = CaptureWithBlockEvents(16384, ids);
    buffer->StartCapture(LoopingFlag);
    card->Advance(4096); // both posted, none delivered yet
    EXPECT_EQ(poster->Pending(), 2u);
    // Destroying an event also drops its queued delivery, so only ids[1] arrives.
    root->DestroyNotifyEvent(ids[0]);
    poster->RunPending();
    EXPECT_EQ(sink.received, std::vector<std::int32_t>{ids[1]});

    card->Advance(4096);
    buffer.reset(); // released with notifications in flight
    poster->RunPending();
    // Both events posted on the second lap go with the buffer, so the count stays 1.
    EXPECT_EQ(sink.received.size(), 1u);

    // Releasing the root destroys its events.
    ids.clear();
    // root is still alive here, so these new events belong to it.
    buffer = CaptureWithBlockEvents(16384, ids);
    buffer->StartCapture(LoopingFlag);
    // 2048 frames complete block 0 and post its event before the root is released.
    card->Advance(2048);
    root.reset();
    poster->RunPending();
    EXPECT_EQ(sink.received.size(), 1u);
    // The buffer outlives its root and keeps capturing.
    card->Advance(2048);
    // 4096 frames in all wrap the 16384-byte ring back to 0.
    EXPECT_EQ(buffer->CapturePosition(), 0);
    EXPECT_EQ(buffer->GetCaptureStatus(), 3);
}

TEST_F(VirtualCardTest, PlaybackLoopsWithWrappingCursors)
{
    // While playing, the write cursor runs this many bytes ahead of the play cursor.
    card->SetPlaybackLead(1024);
    auto buffer = root->CreatePlaybackDevice("speakers")->CreatePlaybackBuffer(StereoDescription(32768));
    auto content = Bytes(Ramp(0, 16384));
    // The whole 32768-byte ring gets samples 0..16383, so played sample i should equal i mod
    // 16384.
    buffer->WritePlaybackBlock(0, 32768, content, EntireBufferFlag);
    // Before start both cursors are 0; the lead appears only once playing.
    EXPECT_EQ(buffer->GetPlaybackCursors().play, 0);
    EXPECT_EQ(buffer->GetPlaybackCursors().write, 0);

    buffer->StartPlayback(LoopingFlag);
    PlaybackCursors c = buffer->GetPlaybackCursors();
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.write, 1024);
    card->Advance(8000); // 32000 bytes: near the end
    c = buffer->GetPlaybackCursors();
    EXPECT_EQ(c.play, 32000);
    EXPECT_EQ(c.write, (32000 + 1024) % 32768); // the write cursor has wrapped
    // 400 more frames make 8400 frames, 33600 bytes, which wraps to 832.
    card->Advance(400);
    c = buffer->GetPlaybackCursors();
    EXPECT_EQ(c.play, (32000 + 1600) % 32768);
    EXPECT_EQ(c.write, (c.play + 1024) % 32768);

    // What was played is the ring, lap after lap.
    auto played = Samples(card->Played("speakers"));
    // 8400 frames are 16800 samples.
    ASSERT_EQ(played.size(), 8400u * 2);
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], static_cast<std::int16_t>(i % 16384)) << i;
}

TEST_F(VirtualCardTest, PlaybackStopAndPositionChanges)
{
    card->SetPlaybackLead(2048);
    // The default id "" opens speakers, the only playback device, which is why its output is read
    // under "speakers".
    auto buffer = root->CreatePlaybackDevice("")->CreatePlaybackBuffer(StereoDescription(32768));
    buffer->WritePlaybackBlock(0, 32768, Bytes(Ramp(0, 16384)), 1);
    buffer->StartPlayback(LoopingFlag);
    // 1000 frames are 4000 bytes.
    card->Advance(1000);
    buffer->StopPlayback();
    // What the stream had read ahead but not played is played after the restart.
    EXPECT_EQ(buffer->GetPlaybackCursors().play, 4000);
    // On stop, the write cursor falls back onto the play cursor and the lead is gone.
    EXPECT_EQ(buffer->GetPlaybackCursors().write, 4000);
    // Frames advanced while stopped play nothing. The 4000 samples are the 1000 frames before the
    // stop and the 1000 after the restart, with no gap.
    card->Advance(1000);
    buffer->StartPlayback(LoopingFlag);
    card->Advance(1000);
    auto played = Samples(card->Played("speakers"));
    ASSERT_EQ(played.size(), 4000u);
    EXPECT_EQ(played, Ramp(0, 4000));

    // A new play position takes effect at once, playing or not.
    buffer->SetPlayPosition(0);
    // Clearing the record makes the next check start at the new position.
    card->ClearPlayed();
    card->Advance(10);
    EXPECT_EQ(Samples(card->Played("speakers")), Ramp(0, 20));
    buffer->StopPlayback();
    buffer->SetPlayPosition(16384);
    EXPECT_EQ(buffer->GetPlaybackCursors().play, 16384);
    buffer->StartPlayback(0); // once, to the end
    card->ClearPlayed();
    // From position 16384, 16384 bytes are left, 4096 frames, fewer than 5000. Play stops at the
    // end after samples 8192..16383.
    card->Advance(5000);
    EXPECT_EQ(Samples(card->Played("speakers")), Ramp(8192, 8192));
    EXPECT_FALSE(buffer->Playing());
}

TEST_F(VirtualCardTest, BlocksWrapAroundTheRingEnd)
{
    auto capture = root->CreateCaptureDevice("line-in")->CreateCaptureBuffer(StereoDescription(16384));
    auto block = Bytes(Ramp(100, 4096));
    // At offset 12288, the 8192-byte block runs past the 16384-byte ring end. Its first 4096 bytes
    // land at 12288 and the rest at 0.
    capture->ClearCaptureBuffer(12288, 8192, block, 0);
    std::vector<std::byte> back(8192);
    capture->ReadCaptureBlock(12288, 8192, back, 0);
    EXPECT_EQ(back, block);
    // Bytes 0..4095 hold the block's second half, from sample 2048 of Ramp(100, ...), so they
    // start at 2148.
    capture->ReadCaptureBlock(0, 4096, back, 0);
    EXPECT_EQ(Samples(std::span(back).first(4096)), Ramp(2148, 2048));
}

TEST_F(VirtualCardTest, BadArgumentsRaiseClearErrors)
{
    auto playbackDevice = root->CreatePlaybackDevice("speakers");
    auto captureDevice = root->CreateCaptureDevice("line-in");
    struct Case {
        const char* name;
        BufferDescription description;
        std::int32_t number;
    };
    // Sizes must be positive and whole frames; the other cases break the format.
    std::vector<Case> descriptions = {
        {"zero size", StereoDescription(0), SoundResult::InvalidParam},
        {"negative size", StereoDescription(-8192), SoundResult::InvalidParam},
        {"odd size", StereoDescription(16383), SoundResult::InvalidParam},
        {"zero rate", StereoDescription(16384, 0), SoundResult::BadFormat},
    };
    // Each case below changes one field of an otherwise valid description.
    descriptions.push_back({"not PCM", StereoDescription(16384), SoundResult::BadFormat});
    descriptions.back().description.format.formatTag = 3;
    descriptions.push_back({"block align", StereoDescription(16384), SoundResult::BadFormat});
    // blockAlign 2 disagrees with two 16-bit channels.
    descriptions.back().description.format.blockAlign = 2;
    descriptions.push_back({"six channels", StereoDescription(16384), SoundResult::BadFormat});
    descriptions.back().description.format.channels = 6;
    for (const Case& c : descriptions) {
        SCOPED_TRACE(c.name);
        try {
            captureDevice->CreateCaptureBuffer(c.description);
            ADD_FAILURE() << "capture buffer created";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), c.number);
        }
        // Playback must refuse the same descriptions; only the capture error number is checked.
        EXPECT_THROW(playbackDevice->CreatePlaybackBuffer(c.description), SoundError);
    }

    auto capture = captureDevice->CreateCaptureBuffer(StereoDescription(16384));
    auto playback = playbackDevice->CreatePlaybackBuffer(StereoDescription(32768));
    std::vector<std::byte> array(8192);
    struct Range {
        std::int32_t offset, bytes;
    };
    // Refused: an offset at the ring end, a negative offset, a zero or negative length, and an
    // offset or length that is not whole 4-byte frames. 8196 bytes fit the 16384-byte ring but not
    // the 8192-byte array.
    for (Range r : std::vector<Range>{{16384, 4}, {-4, 4}, {0, 0}, {0, -4}, {2, 8}, {0, 6}, {0, 8196}}) {
        SCOPED_TRACE(testing::Message() << r.offset << "/" << r.bytes);
        EXPECT_THROW(capture->ReadCaptureBlock(r.offset, r.bytes, array, 0), SoundError);
        EXPECT_THROW(capture->ClearCaptureBuffer(r.offset, r.bytes, array, 0), SoundError);
    }
    // The 8192-byte array is too short to fill the whole ring.
    EXPECT_THROW(playback->WritePlaybackBlock(0, 32768, array, EntireBufferFlag), SoundError);
    EXPECT_THROW(playback->WritePlaybackBlock(32768, 4, array, 0), SoundError);
    EXPECT_THROW(playback->SetPlayPosition(32768), SoundError);
    // The test expects play positions at the ring end or off a 4-byte frame boundary to raise.
    EXPECT_THROW(playback->SetPlayPosition(3), SoundError);
    EXPECT_THROW(playback->StartPlayback(4), SoundError);
    EXPECT_THROW(playbackDevice->SetCooperation(0, 0), SoundError);
    EXPECT_NO_THROW(playbackDevice->SetCooperation(0, CooperationPriority));

    std::int32_t id = root->CreateNotifyEvent(&sink);
    std::vector<NotifyPosition> table = {{16384, id}};
    // A table needs an offset inside the ring and a known event id, and its count must not exceed
    // its entries.
    EXPECT_THROW(capture->SetCaptureNotifications(1, table), SoundError);
    table = {{8191, id + 100}};
    EXPECT_THROW(capture->SetCaptureNotifications(1, table), SoundError);
    table = {{8191, id}};
    EXPECT_THROW(capture->SetCaptureNotifications(2, table), SoundError);
    // The same valid table is then refused while capturing, with InvalidCall rather than
    // InvalidParam.
    capture->StartCapture(LoopingFlag);
    try {
        capture->SetCaptureNotifications(1, table);
        ADD_FAILURE() << "notifications set while capturing";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::InvalidCall);
    }
    EXPECT_THROW(root->DestroyNotifyEvent(id + 100), SoundError);
    EXPECT_THROW(root->CreateNotifyEvent(nullptr), SoundError);
}

TEST_F(VirtualCardTest, ReleasedObjectsRaiseAndTheRootComesBack)
{
    // Using an unset reference raises ObjectNotSet.
    SoundRef<PlaybackBuffer> dsb;
    try {
        dsb->StopPlayback();
        FAIL() << "no error raised";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::ObjectNotSet);
    }
    dsb = root->CreatePlaybackDevice("speakers")->CreatePlaybackBuffer(StereoDescription(32768));
    EXPECT_NO_THROW(dsb->StopPlayback()); // stopping a stopped buffer is fine
    dsb.Release();
    EXPECT_THROW(dsb->GetPlaybackCursors(), SoundError);

    // DirectXRoot makes its root on first use through ->, so Exists turns true only after the
    // first call.
    DirectXRoot dx(card);
    EXPECT_FALSE(dx.Exists());
    std::int32_t first = dx->CreateNotifyEvent(&sink);
    EXPECT_TRUE(dx.Exists());
    dx.Release();
    EXPECT_FALSE(dx.Exists());
    // Using it after Release builds a fresh root, which lists the devices again but knows none of
    // the old events.
    EXPECT_EQ(dx->GetCaptureDeviceList().DeviceCount(), 3);  // created again
    EXPECT_THROW(dx->DestroyNotifyEvent(first), SoundError); // its events went with it
}

TEST_F(VirtualCardTest, InjectedFailuresRaiseTheirNumbers)
{
    auto capture = root->CreateCaptureDevice("line-in")->CreateCaptureBuffer(StereoDescription(16384));
    auto device = root->CreatePlaybackDevice("speakers");
    auto playback = device->CreatePlaybackBuffer(StereoDescription(32768));
    std::vector<std::byte> array(32768);
    std::int32_t id = root->CreateNotifyEvent(&sink);
    // spare exists to be destroyed by the retry. The injected failure must leave it alone, or the
    // retry would raise.
    std::int32_t spare = root->CreateNotifyEvent(&sink);
    std::vector<NotifyPosition> table = {{8191, id}};
    struct Case {
        SoundOperation operation;
        std::int32_t number;
        std::function<void()> call;
    };
    // Cases run in order on shared objects, and each retry really runs. So StartCapture leaves
    // capture running until the StopCapture case, which must come before SetCaptureNotifications,
    // refused while capturing.
    std::vector<Case> cases = {
        {SoundOperation::CreateRoot, SoundResult::NoDriver, [&] { card->CreateRoot(); }},
        {SoundOperation::GetPlaybackDeviceList, SoundResult::Generic, [&] { root->GetPlaybackDeviceList(); }},
        {SoundOperation::GetCaptureDeviceList, SoundResult::OutOfMemory, [&] { root->GetCaptureDeviceList(); }},
        {SoundOperation::CreatePlaybackDevice, SoundResult::Allocated, [&] { root->CreatePlaybackDevice("speakers"); }},
        {SoundOperation::CreateCaptureDevice, SoundResult::NoDriver, [&] { root->CreateCaptureDevice("mic"); }},
        {SoundOperation::CreateNotifyEvent, SoundResult::OutOfMemory, [&] { root->CreateNotifyEvent(&sink); }},
        {SoundOperation::DestroyNotifyEvent, SoundResult::InvalidParam, [&] { root->DestroyNotifyEvent(spare); }},
        {SoundOperation::SetCooperation, SoundResult::PrioLevelNeeded, [&] { device->SetCooperation(1, 2); }},
        {SoundOperation::GetPlaybackCaps, SoundResult::Generic, [&] { device->GetPlaybackCaps(); }},
        {SoundOperation::CreatePlaybackBuffer, SoundResult::BadFormat,
         [&] { device->CreatePlaybackBuffer(StereoDescription(32768)); }},
        {SoundOperation::CreateCaptureBuffer, SoundResult::Allocated,
         [&] { root->CreateCaptureDevice("")->CreateCaptureBuffer(StereoDescription(16384)); }},
        {SoundOperation::GetCaptureBufferCaps, SoundResult::BufferLost, [&] { capture->GetCaptureBufferCaps(); }},
        {SoundOperation::GetCaptureStatus, SoundResult::BufferLost, [&] { capture->GetCaptureStatus(); }},
        {SoundOperation::StartCapture, SoundResult::InvalidCall, [&] { capture->StartCapture(1); }},
        {SoundOperation::StopCapture, SoundResult::Generic, [&] { capture->StopCapture(); }},
        {SoundOperation::ReadCaptureBlock, SoundResult::InvalidCall,
         [&] { capture->ReadCaptureBlock(0, 8192, array, 0); }},
        {SoundOperation::ClearCaptureBuffer, SoundResult::InvalidCall,
         [&] { capture->ClearCaptureBuffer(0, 16384, array, 1); }},
        {SoundOperation::SetCaptureNotifications, SoundResult::InvalidParam,
         [&] { capture->SetCaptureNotifications(1, table); }},
        {SoundOperation::GetPlaybackBufferCaps, SoundResult::BufferLost, [&] { playback->GetPlaybackBufferCaps(); }},
        {SoundOperation::GetPlaybackCursors, SoundResult::BufferLost, [&] { playback->GetPlaybackCursors(); }},
        {SoundOperation::WritePlaybackBlock, SoundResult::BufferLost,
         [&] { playback->WritePlaybackBlock(0, 8192, array, 0); }},
        {SoundOperation::StartPlayback, SoundResult::PrioLevelNeeded, [&] { playback->StartPlayback(1); }},
        {SoundOperation::SetPlayPosition, SoundResult::InvalidParam, [&] { playback->SetPlayPosition(0); }},
        {SoundOperation::StopPlayback, SoundResult::Generic, [&] { playback->StopPlayback(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        // With no count, the failure hits one call only; the retry shows it is used up.
        card->InjectFailure(c.operation, c.number);
        try {
            c.call();
            ADD_FAILURE() << "no error raised";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), c.number);
        }
        EXPECT_NO_THROW(c.call()); // a single failure
    }
    // A lasting failure stays until cleared.
    card->InjectFailure(SoundOperation::GetPlaybackCursors, SoundResult::BufferLost, -1);
    EXPECT_THROW(playback->GetPlaybackCursors(), SoundError);
    EXPECT_THROW(playback->GetPlaybackCursors(), SoundError);
    card->ClearFailures();
    EXPECT_NO_THROW(playback->GetPlaybackCursors());
    // Free hardware buffers read 0 until the card is told otherwise.
    EXPECT_EQ(device->GetPlaybackCaps().Field(FreeHardwareBuffersField), 0);
    card->SetFreeHardwareBuffers(4);
    EXPECT_EQ(device->GetPlaybackCaps().Field(FreeHardwareBuffersField), 4);
}

TEST_F(VirtualCardTest, RemovedDeviceMakesItsBuffersFail)
{
    auto capture = root->CreateCaptureDevice("line-in")->CreateCaptureBuffer(StereoDescription(16384));
    auto other = root->CreateCaptureDevice("mic")->CreateCaptureBuffer(StereoDescription(16384));
    auto captureDevice = root->CreateCaptureDevice("line-in");
    capture->StartCapture(LoopingFlag);
    // Removing a device makes its buffers raise BufferLost; the mic's buffer keeps working.
    card->RemoveDevice("line-in");
    try {
        capture->GetCaptureStatus();
        FAIL() << "no error raised";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::BufferLost);
    }
    EXPECT_THROW(capture->StartCapture(LoopingFlag), SoundError);
    EXPECT_NO_THROW(other->GetCaptureStatus());
    // A device object opened before the removal can no longer create buffers.
    EXPECT_THROW(captureDevice->CreateCaptureBuffer(StereoDescription(16384)), SoundError);
    EXPECT_THROW(root->CreateCaptureDevice("line-in"), SoundError);
    card->Advance(5000); // no crash, nothing captured
    // The list falls back to the default entry plus mic.
    EXPECT_EQ(root->GetCaptureDeviceList().DeviceCount(), 2);
}

TEST_F(VirtualCardTest, EightBitAndMonoFormats)
{
    // 8-bit mono: one byte per frame at 8000 frames a second.
    BufferDescription mono = StereoDescription(4096, 8000);
    mono.format.channels = 1;
    mono.format.bitsPerSample = 8;
    mono.format.blockAlign = 1;
    mono.format.averageBytesPerSecond = 8000;
    // The mic's signal rises by 256 per frame from -32768.
    card->SetCaptureSignal("mic",
                           [](std::int64_t frame, int) { return static_cast<std::int16_t>(frame * 256 - 32768); });
    auto capture = root->CreateCaptureDevice("mic")->CreateCaptureBuffer(mono);
    capture->StartCapture(LoopingFlag);
    card->Advance(3);
    std::vector<std::byte> bytes(3);
    capture->ReadCaptureBlock(0, 3, bytes, 0);
    // Each 8-bit byte is the signal's high byte plus 128. Frame 1 gives -32512, whose high byte is
    // -127, stored as 1.
    EXPECT_EQ(bytes, (std::vector<std::byte>{std::byte{0}, std::byte{1}, std::byte{2}}));
}

} // namespace
} // namespace tonquill::test
