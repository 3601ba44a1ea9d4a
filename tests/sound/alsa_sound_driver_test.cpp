// The ALSA backend on real ALSA calls, against the test PCM devices of a
// private ALSA configuration (no sound card needed).
#include "alsa_mixer_map.h"
#include "alsa_sound_driver.h"
#include "mixer_control.h"
#include "private_alsa_config.h"
#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A low rate gives the test thread a long ring lap to keep up on a loaded
// machine.
constexpr std::int32_t Rate = 22050;
constexpr std::int32_t BlockBytes = 4096;
constexpr std::size_t BlockSamples = BlockBytes / 2;
constexpr std::int32_t RingBlocks = 16;
constexpr std::int32_t RingBytes = RingBlocks * BlockBytes;

constexpr const char* Card = "tq_card";
constexpr const char* CardName = "Tonquill Test Card";
constexpr const char* SlowCard = "tq_slow"; // up to 16000 Hz

// Samples 1 to 32767, counting up and starting again: never silence.
std::vector<std::int16_t> PositiveRamp(std::size_t first, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(1 + (first + i) % 32767);
    return samples;
}

// Runs the UI tasks until done() or the timeout; returns done().
template <typename Done>
bool RunUntil(ManualPoster& poster, Done done, std::chrono::milliseconds timeout = 20s)
{
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        poster.RunPending();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Notifications at the last frame of every block; each one reads the block
// that just filled, as the program does.
class BlockReader : public DirectXEvent8 {
public:
    BlockReader(DirectX8& root, CaptureBuffer& buffer) : buffer_(buffer)
    {
        std::vector<NotifyPosition> table;
        for (std::int32_t offset = BlockBytes - 4; offset < RingBytes; offset += BlockBytes) {
            ids_.push_back(root.CreateNotifyEvent(this));
            table.push_back({offset, ids_.back()});
        }
        buffer.SetCaptureNotifications(static_cast<std::int32_t>(table.size()), table);
    }

    void DXCallback(std::int32_t eventid) override
    {
        auto k = std::find(ids_.begin(), ids_.end(), eventid) - ids_.begin();
        EXPECT_EQ(static_cast<std::size_t>(k), next_ % ids_.size()) << "events out of ring order";
        next_ = static_cast<std::size_t>(k) + 1;
        std::vector<std::byte> block(BlockBytes);
        buffer_.ReadCaptureBlock(static_cast<std::int32_t>(k) * BlockBytes, BlockBytes, block, 0);
        auto samples = Samples(block);
        received.insert(received.end(), samples.begin(), samples.end());
        ++blocks;
    }

    std::vector<std::int16_t> received;
    std::size_t blocks = 0;

private:
    CaptureBuffer& buffer_;
    std::vector<std::int32_t> ids_;
    std::size_t next_ = 0;
};

class AlsaDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alsa.AddPcm(Card);
        alsa.AddPcm(SlowCard, 8000, 16000);
        alsa.SetDefault(Card);
        ASSERT_TRUE(alsa.Start()) << alsa.Error();
        driver = std::make_shared<AlsaSoundDriver>(poster, [](bool capture) {
            std::vector<DeviceEntry> devices = {{Card, CardName, "tonquill_test"}};
            if (!capture)
                devices.push_back({SlowCard, "Tonquill Slow Card", "tonquill_test"});
            return devices;
        });
        root = driver->CreateRoot();
    }

    void FeedRamp(std::size_t firstBlock, std::size_t blocks)
    {
        auto bytes = Bytes(PositiveRamp(firstBlock * BlockSamples, blocks * BlockSamples));
        ASSERT_TRUE(alsa.WriteCapture(Card, bytes.data(), bytes.size()));
    }

    std::vector<std::int16_t> PlayedSamples()
    {
        auto bytes = alsa.Played(Card);
        return Samples(std::as_bytes(std::span(bytes)));
    }

    PrivateAlsaConfig alsa;
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    std::shared_ptr<AlsaSoundDriver> driver;
    std::unique_ptr<DirectX8> root;
};

TEST(AlsaDeviceEntriesTest, FirstDeviceOfACardBearsTheCardNameFurtherOnesAreTold)
{
    auto entries = AlsaDeviceEntries({
        {"plughw:CARD=PCH,DEV=0", "PCH", "HDA Intel PCH", "HDA-Intel", 0, "ALC892 Analog"},
        {"plughw:CARD=PCH,DEV=1", "PCH", "HDA Intel PCH", "HDA-Intel", 1, "ALC892 Digital"},
        {"plughw:CARD=CODEC,DEV=0", "CODEC", "USB Audio CODEC", "USB-Audio", 0, "USB Audio"},
        {"plughw:CARD=PCH,DEV=3", "PCH", "HDA Intel PCH", "HDA-Intel", 3, ""},
    });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].id, "plughw:CARD=PCH,DEV=0");
    EXPECT_EQ(entries[0].description, "HDA Intel PCH");
    EXPECT_EQ(entries[0].module, "HDA-Intel");
    EXPECT_EQ(entries[1].id, "plughw:CARD=PCH,DEV=1");
    EXPECT_EQ(entries[1].description, "HDA Intel PCH (ALC892 Digital, device 1)");
    EXPECT_EQ(entries[2].id, "plughw:CARD=CODEC,DEV=0");
    EXPECT_EQ(entries[2].description, "USB Audio CODEC");
    EXPECT_EQ(entries[3].description, "HDA Intel PCH (device 3)");
}

TEST(AlsaDeviceEntriesTest, SystemListStartsWithTheDefaultEntry)
{
    // Whatever cards this machine has: item 1 is the default entry, and
    // every card device is named by an id that opens it again.
    auto root = AlsaSoundDriver(std::make_shared<ManualPoster>()).CreateRoot();
    for (bool capture : {false, true}) {
        DeviceList list = capture ? root->GetCaptureDeviceList() : root->GetPlaybackDeviceList();
        ASSERT_GE(list.DeviceCount(), 1);
        EXPECT_EQ(list.DeviceId(1), "");
        EXPECT_EQ(list.DeviceDescription(1), capture ? DefaultCaptureDescription : DefaultPlaybackDescription);
        for (std::int32_t i = 2; i <= list.DeviceCount(); ++i)
            EXPECT_EQ(list.DeviceId(i).rfind("plughw:CARD=", 0), 0u) << list.DeviceId(i);
    }
}

TEST(AlsaConfiguredCardTest, ListedByItsCardNameWhichNamesItsMixerDeviceToo)
{
    PrivateAlsaConfig alsa;
    alsa.AddPcm("tq_radio", 8000, 48000, "Radio interface");
    alsa.AddCard("tq_radio", "Tonquill Radio", TypicalCardElements());
    alsa.AddPcm("tq_plain", 8000, 48000, "A PCM without a mixer");
    alsa.AddCard("tq_mixer_only", "Tonquill Mixer Only", TypicalCardElements());
    ASSERT_TRUE(alsa.Start()) << alsa.Error();

    auto root = AlsaSoundDriver(std::make_shared<ManualPoster>()).CreateRoot();
    DeviceList capture = root->GetCaptureDeviceList();
    ASSERT_EQ(capture.DeviceCount(), 2);
    EXPECT_EQ(capture.DeviceId(2), "tq_radio");
    EXPECT_EQ(capture.DeviceDescription(2), "Tonquill Radio");
    EXPECT_EQ(capture.DeviceModule(2), "tonquill_test");
    ASSERT_EQ(root->GetPlaybackDeviceList().DeviceCount(), 2);
    EXPECT_NO_THROW(
        root->CreateCaptureDevice(capture.DeviceId(2))->CreateCaptureBuffer(StereoDescription(RingBytes, Rate)));

    // Device creation on the legacy path binds the mixer device whose name
    // equals the device's description.
    AlsaMixerBackend backend;
    MixerControl mixer(backend);
    std::vector<std::string> names;
    for (int16_t i = 0; i < mixer.MixerDeviceCount(); ++i) {
        mixer.SetMixerDeviceIndex(i);
        names.push_back(mixer.MixerDeviceName());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Tonquill Radio"});
}

TEST_F(AlsaDriverTest, DeviceListsPutTheDefaultEntryFirst)
{
    DeviceList playback = root->GetPlaybackDeviceList();
    ASSERT_EQ(playback.DeviceCount(), 3);
    EXPECT_EQ(playback.DeviceId(1), "");
    EXPECT_EQ(playback.DeviceDescription(1), DefaultPlaybackDescription);
    EXPECT_EQ(playback.DeviceId(2), Card);
    EXPECT_EQ(playback.DeviceDescription(2), CardName);
    DeviceList capture = root->GetCaptureDeviceList();
    ASSERT_EQ(capture.DeviceCount(), 2);
    EXPECT_EQ(capture.DeviceDescription(1), DefaultCaptureDescription);
    EXPECT_THROW(capture.DeviceId(3), SoundError);
}

TEST_F(AlsaDriverTest, FedRampArrivesInTheCaptureRingBlockByBlockAcrossStopAndStart)
{
    constexpr std::size_t Total = 60;
    FeedRamp(0, Total);
    auto buffer = root->CreateCaptureDevice(Card)->CreateCaptureBuffer(StereoDescription(RingBytes, Rate));
    BlockReader reader(*root, *buffer);
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    buffer->StartCapture(LoopingFlag);
    EXPECT_EQ(buffer->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
    ASSERT_TRUE(RunUntil(*poster, [&] { return reader.blocks >= 20; })) << reader.blocks;

    // Stopped, the ring keeps still; started again, the sound goes on where
    // it stopped.
    buffer->StopCapture();
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    poster->RunPending();
    std::int32_t stoppedAt = buffer->CapturePosition();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(buffer->CapturePosition(), stoppedAt);
    buffer->StartCapture(LoopingFlag);
    ASSERT_TRUE(RunUntil(*poster, [&] { return reader.blocks >= 50; })) << reader.blocks;
    buffer->StopCapture();

    // Every notification came after its block had arrived, and the test
    // device records only what is read: the slices join into the ramp,
    // across the stop too.
    ASSERT_GE(reader.received.size(), 50 * BlockSamples);
    auto expected = PositiveRamp(0, reader.received.size());
    auto mismatch = std::mismatch(reader.received.begin(), reader.received.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == reader.received.end())
        << "the ramp breaks at sample " << (mismatch.first - reader.received.begin());
}

TEST_F(AlsaDriverTest, LoopingPlaybackPlaysWrittenBlocksInOrderBitExactAcrossStopAndStart)
{
    auto device = root->CreatePlaybackDevice(Card);
    device->SetCooperation(0, CooperationPriority);
    EXPECT_EQ(device->GetPlaybackCaps().Field(FreeHardwareBuffersField), 0);
    auto buffer = device->CreatePlaybackBuffer(StereoDescription(RingBytes, Rate));
    auto block = [&](std::size_t n) { return Bytes(PositiveRamp(n * BlockSamples, BlockSamples)); };
    for (std::int32_t n = 0; n < RingBlocks; ++n)
        buffer->WritePlaybackBlock(n * BlockBytes, BlockBytes, block(static_cast<std::size_t>(n)), 0);
    buffer->SetPlayPosition(0);
    buffer->StartPlayback(LoopingFlag);
    EXPECT_TRUE(buffer->Playing());

    // Each ring block the device has played is refilled with the next one;
    // halfway the stream stops and starts again.
    constexpr std::size_t Total = 56;
    std::size_t written = RingBlocks;
    std::int64_t played = 0;
    std::int32_t lastPlay = 0;
    bool restarted = false;
    auto track = [&] {
        PlaybackCursors c = buffer->GetPlaybackCursors();
        EXPECT_GE(c.play, 0);
        EXPECT_LT(c.write, RingBytes);
        played += (c.play - lastPlay + RingBytes) % RingBytes;
        lastPlay = c.play;
        while (written < Total && played >= static_cast<std::int64_t>(written - RingBlocks + 1) * BlockBytes) {
            buffer->WritePlaybackBlock(static_cast<std::int32_t>(written % RingBlocks) * BlockBytes, BlockBytes,
                                       block(written), 0);
            ++written;
        }
    };
    ASSERT_TRUE(RunUntil(*poster, [&] {
        track();
        if (!restarted && written >= Total / 2) {
            // What the device held but had not played yet is played after
            // the start: both cursors stand where the sound stopped.
            buffer->StopPlayback();
            EXPECT_FALSE(buffer->Playing());
            PlaybackCursors stopped = buffer->GetPlaybackCursors();
            EXPECT_EQ(stopped.play, stopped.write);
            EXPECT_EQ(static_cast<std::size_t>(stopped.play), alsa.Played(Card).size() % RingBytes);
            buffer->StartPlayback(LoopingFlag);
            restarted = true;
        }
        return written >= Total;
    }));

    // The device takes only what was written and keeps the last frame of
    // the latest write back (it cannot know the write ends there).
    const std::size_t expectedBytes = Total * BlockBytes - 4;
    ASSERT_TRUE(RunUntil(*poster, [&] {
        track();
        return alsa.Played(Card).size() >= expectedBytes;
    }));
    buffer->StopPlayback();
    auto sound = PlayedSamples();
    sound.resize(expectedBytes / 2);
    auto expected = PositiveRamp(0, sound.size());
    auto mismatch = std::mismatch(sound.begin(), sound.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == sound.end())
        << "playback was not bit-exact from sample " << (mismatch.first - sound.begin()) << ": " << *mismatch.first
        << " instead of " << *mismatch.second;
}

// The engine's pattern on the smallest ring: three blocks written, playback
// started at 0, the fourth block late. The device must take only what was
// written: the write cursor stays short of the block written next, the play
// cursor never moves back nor passes it, the ring's old data (a marker from
// before the blocks) never plays, and the late block follows in order.
TEST_F(AlsaDriverTest, PlaybackTakesOnlyWrittenDataAndALateBlockFollowsInOrder)
{
    constexpr std::int32_t EngineBlock = 8192;
    constexpr std::int32_t EngineRing = 4 * EngineBlock;
    constexpr std::size_t EngineBlockSamples = EngineBlock / 2;
    constexpr std::int16_t Marker = -12345;
    auto buffer = root->CreatePlaybackDevice(Card)->CreatePlaybackBuffer(StereoDescription(EngineRing, Rate));
    buffer->WritePlaybackBlock(0, EngineRing, Bytes(std::vector<std::int16_t>(EngineRing / 2, Marker)),
                               EntireBufferFlag);
    auto block = [&](std::size_t n) { return Bytes(PositiveRamp(n * EngineBlockSamples, EngineBlockSamples)); };
    for (std::size_t n = 0; n < 3; ++n)
        buffer->WritePlaybackBlock(static_cast<std::int32_t>(n) * EngineBlock, EngineBlock, block(n), 0);
    buffer->SetPlayPosition(0);
    buffer->StartPlayback(LoopingFlag);

    std::int32_t lastPlay = 0;
    auto watchCursors = [&](std::int32_t writtenEnd) {
        PlaybackCursors c = buffer->GetPlaybackCursors();
        EXPECT_GE(c.play, lastPlay) << "the play cursor moved back";
        EXPECT_LE(c.play, c.write) << "the play cursor passed the write cursor";
        EXPECT_LT(c.write, writtenEnd) << "the device took data that was not written";
        lastPlay = c.play;
    };
    // Everything written but its last frame is played; then the device
    // stands (a sound card would play the marker here) for longer than the
    // ring lasts.
    const std::size_t writtenSamples = 3 * EngineBlockSamples - 2;
    ASSERT_TRUE(RunUntil(*poster, [&] {
        watchCursors(3 * EngineBlock);
        return alsa.Played(Card).size() >= writtenSamples * 2;
    }));
    const auto ringLasts = std::chrono::milliseconds(1000 * EngineRing / 4 / Rate);
    RunUntil(
        *poster, [&] { return false; }, ringLasts + 100ms);
    watchCursors(3 * EngineBlock);
    EXPECT_EQ(PlayedSamples(), PositiveRamp(0, writtenSamples)) << "the device played data that was not written";

    buffer->WritePlaybackBlock(3 * EngineBlock, EngineBlock, block(3), 0);
    ASSERT_TRUE(RunUntil(*poster, [&] { return alsa.Played(Card).size() >= (4 * EngineBlockSamples - 2) * 2; }));
    buffer->StopPlayback();
    auto sound = PlayedSamples();
    sound.resize(4 * EngineBlockSamples - 2);
    EXPECT_EQ(sound, PositiveRamp(0, 4 * EngineBlockSamples - 2)) << "the late block did not follow in order";
}

TEST_F(AlsaDriverTest, XrunsAreRecoveredAndCounted)
{
    FeedRamp(0, 40);
    auto capture = root->CreateCaptureDevice(Card)->CreateCaptureBuffer(StereoDescription(RingBytes, Rate));
    BlockReader reader(*root, *capture);
    auto playback = root->CreatePlaybackDevice(Card)->CreatePlaybackBuffer(StereoDescription(RingBytes, Rate));
    playback->WritePlaybackBlock(0, RingBytes, Bytes(PositiveRamp(0, RingBytes / 2)), EntireBufferFlag);
    capture->StartCapture(LoopingFlag);
    playback->StartPlayback(LoopingFlag);
    ASSERT_TRUE(RunUntil(*poster, [&] { return reader.blocks >= 2; }));

    // The test device reports an xrun to whichever of the two streams asks
    // first; then once more for the other. (A loaded machine may add xruns
    // of its own, hence "more than before".)
    for (int xrun = 0; xrun < 2; ++xrun) {
        std::int64_t before = driver->XrunCount();
        alsa.TriggerXrun(Card);
        ASSERT_TRUE(RunUntil(*poster, [&] { return !alsa.XrunPending(Card) && driver->XrunCount() > before; }));
    }

    // Both streams go on.
    std::size_t before = reader.blocks;
    std::size_t playedBefore = alsa.Played(Card).size();
    ASSERT_TRUE(RunUntil(*poster, [&] {
        return reader.blocks >= before + 2 && alsa.Played(Card).size() >= playedBefore + 2 * BlockBytes;
    }));
    EXPECT_EQ(capture->GetCaptureStatus(), CaptureStatusCapturing | CaptureStatusLooping);
    EXPECT_TRUE(playback->Playing());
}

TEST_F(AlsaDriverTest, TheDefaultEntryOpensAlsasDefaultDevice)
{
    FeedRamp(0, 4);
    auto buffer = root->CreateCaptureDevice("")->CreateCaptureBuffer(StereoDescription(RingBytes, Rate));
    BlockReader reader(*root, *buffer);
    buffer->StartCapture(LoopingFlag);
    ASSERT_TRUE(RunUntil(*poster, [&] { return reader.blocks >= 2; }));
    reader.received.resize(2 * BlockSamples);
    EXPECT_TRUE(reader.received == PositiveRamp(0, 2 * BlockSamples));
}

TEST_F(AlsaDriverTest, UnknownBusyAndMissingDevicesRaiseErrors)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::int32_t number;
    };
    auto expect = [](const Case& c) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), c.number) << e.what();
            EXPECT_FALSE(e.Description().empty());
        }
    };
    expect({"unknown playback name", [&] { root->CreatePlaybackDevice("no_such_device"); }, SoundResult::NoDriver});
    expect(
        {"unknown capture name", [&] { root->CreateCaptureDevice("hw:CARD=Nothing,DEV=9"); }, SoundResult::NoDriver});

    alsa.SetBusy(Card, true);
    expect({"busy device", [&] { root->CreatePlaybackDevice(Card); }, SoundResult::Allocated});
    alsa.SetBusy(Card, false);
    auto device = root->CreateCaptureDevice(Card);
    alsa.SetBusy(Card, true);
    expect({"busy at buffer creation", [&] { device->CreateCaptureBuffer(StereoDescription(RingBytes, Rate)); },
            SoundResult::Allocated});
    alsa.SetBusy(Card, false);

    alsa.SetGone(Card, true);
    expect({"missing device", [&] { root->CreateCaptureDevice(Card); }, SoundResult::NoDriver});
    alsa.SetGone(Card, false);

    auto slow = root->CreatePlaybackDevice(SlowCard);
    expect({"refused rate", [&] { slow->CreatePlaybackBuffer(StereoDescription(RingBytes, 44100)); },
            SoundResult::BadFormat});
    EXPECT_NO_THROW(slow->CreatePlaybackBuffer(StereoDescription(RingBytes, 11025)));
}

TEST_F(AlsaDriverTest, ADeviceThatGoesAwayMakesItsBuffersFail)
{
    FeedRamp(0, 40);
    auto capture = root->CreateCaptureDevice(Card)->CreateCaptureBuffer(StereoDescription(RingBytes, Rate));
    BlockReader reader(*root, *capture);
    auto playback = root->CreatePlaybackDevice(Card)->CreatePlaybackBuffer(StereoDescription(RingBytes, Rate));
    capture->StartCapture(LoopingFlag);
    playback->StartPlayback(LoopingFlag);
    ASSERT_TRUE(RunUntil(*poster, [&] { return reader.blocks >= 1; }));

    alsa.SetGone(Card, true);
    auto lost = [](auto call) {
        try {
            call();
            return false;
        } catch (const SoundError& e) {
            return e.Number() == SoundResult::BufferLost;
        }
    };
    EXPECT_TRUE(RunUntil(*poster, [&] { return lost([&] { capture->GetCaptureStatus(); }); }));
    EXPECT_TRUE(RunUntil(*poster, [&] { return lost([&] { playback->GetPlaybackCursors(); }); }));
    EXPECT_TRUE(lost([&] { capture->StartCapture(LoopingFlag); }));
    EXPECT_TRUE(lost([&] { playback->StartPlayback(LoopingFlag); }));
    // Released while lost: no hang, no crash.
    capture.reset();
    playback.reset();
}

} // namespace
} // namespace tonquill::test
