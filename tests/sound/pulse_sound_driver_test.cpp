// The PulseAudio backend against a private server started by the test.
#include "private_pulse_server.h"
#include "pulse_sound_driver.h"
#include "sound_test_support.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <sstream>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t Rate = 44100;
constexpr std::int32_t BlockBytes = 8192;
constexpr std::size_t BlockSamples = BlockBytes / 2;

// Runs the UI event loop until done() or the timeout; returns done().
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds timeout = 10s)
{
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::int16_t> CollectedSamples(const PrivatePulseServer& server)
{
    auto bytes = server.Collected();
    return Samples(std::as_bytes(std::span(bytes)));
}

// Expects samples to be the counter ramp from first on, naming the first
// sample that differs.
void ExpectRamp(const std::vector<std::int16_t>& samples, std::int64_t first)
{
    auto expected = Ramp(first, samples.size());
    auto mismatch = std::mismatch(samples.begin(), samples.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == samples.end())
        << "the ramp breaks at sample " << (mismatch.first - samples.begin()) << " of " << samples.size() << ": "
        << *mismatch.first << " instead of " << *mismatch.second;
}

// Samples 1 to 32767, counting up and starting again.
std::vector<std::int16_t> PositiveRamp(std::size_t first, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(1 + (first + i) % 32767);
    return samples;
}

std::vector<std::string> Ids(const DeviceList& list)
{
    std::vector<std::string> ids;
    for (std::int32_t i = 2; i <= list.DeviceCount(); ++i)
        ids.push_back(list.DeviceId(i));
    return ids;
}

class PulseDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivatePulseServerOptions options;
        options.rate = Rate;
        server = std::make_unique<PrivatePulseServer>(options);
        ASSERT_TRUE(server->Start()) << server->Error();
        server->ExportEnvironment();
        driver = std::make_shared<PulseSoundDriver>(poster, server->ServerAddress(), 3000ms);
        root = driver->CreateRoot();
    }

    void TearDown() override
    {
        root.reset();
        server.reset();
    }

    std::shared_ptr<UiPoster> poster = std::make_shared<QtUiPoster>();
    std::unique_ptr<PrivatePulseServer> server;
    std::shared_ptr<PulseSoundDriver> driver;
    std::unique_ptr<DirectX8> root;
};

TEST_F(PulseDriverTest, DeviceListsNameTheServersDevicesAfterTheDefaultEntry)
{
    DeviceList playback = root->GetPlaybackDeviceList();
    ASSERT_EQ(playback.DeviceCount(), 4);
    EXPECT_EQ(playback.DeviceId(1), "");
    EXPECT_EQ(playback.DeviceDescription(1), DefaultPlaybackDescription);
    std::vector<std::string> ids, descriptions;
    for (std::int32_t i = 2; i <= playback.DeviceCount(); ++i) {
        ids.push_back(playback.DeviceId(i));
        descriptions.push_back(playback.DeviceDescription(i));
        EXPECT_FALSE(playback.DeviceModule(i).empty());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{PrivatePulseServer::NullSinkA, PrivatePulseServer::NullSinkB,
                                             PrivatePulseServer::CollectSink}));
    EXPECT_EQ(descriptions[0], PrivatePulseServer::NullSinkADescription);
    EXPECT_EQ(descriptions[2], PrivatePulseServer::CollectSinkDescription);

    DeviceList capture = root->GetCaptureDeviceList();
    EXPECT_EQ(capture.DeviceId(1), "");
    // Monitors count as capture devices. The server lists the null sinks'
    // monitors before the pipe source; the list puts every monitor after it.
    const std::string a = PrivatePulseServer::NullSinkA, b = PrivatePulseServer::NullSinkB,
                      collect = PrivatePulseServer::CollectSink;
    EXPECT_EQ(Ids(capture), (std::vector<std::string>{PrivatePulseServer::FeedSource, a + ".monitor", b + ".monitor",
                                                      collect + ".monitor"}));
    // A monitor names the sink it records; the default entry records what
    // the server's default source records.
    EXPECT_EQ(capture.DeviceMonitorOf(1), "");
    EXPECT_EQ(capture.DeviceMonitorOf(2), "");
    EXPECT_EQ(capture.DeviceMonitorOf(3), a);
    EXPECT_EQ(capture.DeviceMonitorOf(5), collect);

    // The server's default device comes first.
    ASSERT_TRUE(server->Pactl({"set-default-sink", b}));
    EXPECT_EQ(Ids(root->GetPlaybackDeviceList()), (std::vector<std::string>{b, a, collect}));
    ASSERT_TRUE(server->Pactl({"set-default-source", a + ".monitor"}));
    capture = root->GetCaptureDeviceList();
    EXPECT_EQ(Ids(capture), (std::vector<std::string>{PrivatePulseServer::FeedSource, a + ".monitor", b + ".monitor",
                                                      collect + ".monitor"}));
    EXPECT_EQ(capture.DeviceMonitorOf(1), a);
}

// A server that restarts on the same address: the root lists the new
// server's devices and opens streams on it.
TEST_F(PulseDriverTest, RootReconnectsToARestartedServer)
{
    auto capture =
        root->CreateCaptureDevice(PrivatePulseServer::FeedSource)->CreateCaptureBuffer(StereoDescription(16384, Rate));
    capture->StartCapture(LoopingFlag);
    ASSERT_TRUE(server->Restart()) << server->Error();
    EXPECT_TRUE(PumpUntil(
        [&] {
            try {
                capture->GetCaptureStatus();
                return false;
            } catch (const SoundError&) {
                return true;
            }
        },
        5s))
        << "the old stream still works";

    EXPECT_EQ(root->GetPlaybackDeviceList().DeviceCount(), 4);
    EXPECT_EQ(root->GetCaptureDeviceList().DeviceId(2), PrivatePulseServer::FeedSource);
    auto again =
        root->CreateCaptureDevice(PrivatePulseServer::FeedSource)->CreateCaptureBuffer(StereoDescription(16384, Rate));
    auto playback = root->CreatePlaybackDevice("")->CreatePlaybackBuffer(StereoDescription(32768, Rate));
    again->StartCapture(LoopingFlag);
    EXPECT_EQ(again->GetCaptureStatus(), 3);
    std::string outputs;
    ASSERT_TRUE(server->Pactl({"list", "short", "source-outputs"}, &outputs));
    EXPECT_FALSE(outputs.empty());
    EXPECT_NO_THROW(driver->ServerFacts());
}

// A stream whose creation the frozen server did not answer in time is gone
// from the server once it answers again, for capture and for playback.
TEST_F(PulseDriverTest, TimedOutStreamCreationLeavesNoStreamBehind)
{
    auto quick = std::make_shared<PulseSoundDriver>(poster, server->ServerAddress(), 1000ms);
    auto quickRoot = quick->CreateRoot();
    auto captureDevice = quickRoot->CreateCaptureDevice(PrivatePulseServer::FeedSource);
    auto playbackDevice = quickRoot->CreatePlaybackDevice(PrivatePulseServer::CollectSink);

    for (const char* kind : {"source-outputs", "sink-inputs"}) {
        SCOPED_TRACE(kind);
        const bool capture = std::string(kind) == "source-outputs";
        ASSERT_TRUE(server->Freeze());
        try {
            if (capture)
                captureDevice->CreateCaptureBuffer(StereoDescription(16384, Rate));
            else
                playbackDevice->CreatePlaybackBuffer(StereoDescription(32768, Rate));
            ADD_FAILURE() << "a frozen server opened a stream";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), SoundResult::NoDriver) << e.Description();
        }
        ASSERT_TRUE(server->Thaw());
        // Past the client's silent spell, one exchange on the same
        // connection: the server has handled the creation by then.
        std::this_thread::sleep_for(1100ms);
        ASSERT_NO_THROW(quickRoot->GetCaptureDeviceList());
        std::string streams = "?";
        const auto until = Clock::now() + 3s;
        while (Clock::now() < until && !streams.empty()) {
            ASSERT_TRUE(server->Pactl({"list", "short", kind}, &streams));
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(streams, "");
    }
}

TEST_F(PulseDriverTest, UnknownDeviceIdsRaiseNoDriver)
{
    for (bool capture : {true, false}) {
        try {
            if (capture)
                root->CreateCaptureDevice("tonquill_no_such_device");
            else
                root->CreatePlaybackDevice("tonquill_no_such_device");
            ADD_FAILURE() << "no error raised";
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), SoundResult::NoDriver);
            EXPECT_NE(e.Description().find("tonquill_no_such_device"), std::string::npos);
        }
    }
    // The default entry and real ids open.
    EXPECT_NO_THROW(root->CreatePlaybackDevice(""));
    EXPECT_NO_THROW(root->CreateCaptureDevice(PrivatePulseServer::FeedSource));
}

// Captures a ramp fed into the pipe source, block by block, handling each
// notification as the program does: read the block the event names.
class RampCapture : public DirectXEvent8 {
public:
    RampCapture(DirectX8& root, CaptureBuffer& buffer) : buffer_(buffer)
    {
        std::int32_t size = buffer.GetCaptureBufferCaps().Field(BufferBytesField);
        std::vector<NotifyPosition> table;
        for (std::int32_t offset = BlockBytes - 1; offset < size; offset += BlockBytes) {
            ids_.push_back(root.CreateNotifyEvent(this));
            table.push_back({offset, ids_.back()});
        }
        buffer.SetCaptureNotifications(static_cast<std::int32_t>(table.size()), table);
    }

    void DXCallback(std::int32_t eventid) override
    {
        onUiThread = onUiThread && std::this_thread::get_id() == uiThread_;
        auto k = std::find(ids_.begin(), ids_.end(), eventid) - ids_.begin();
        // Events arrive in ring order, one per block.
        EXPECT_EQ(static_cast<std::size_t>(k), blocks % ids_.size());
        std::vector<std::byte> block(BlockBytes);
        buffer_.ReadCaptureBlock(static_cast<std::int32_t>(k) * BlockBytes, BlockBytes, block, 0);
        auto samples = Samples(block);
        received.insert(received.end(), samples.begin(), samples.end());
        ++blocks;
    }

    // Feeds ramp blocks, at most `ahead` blocks before what was handled,
    // until `total` blocks were handled.
    bool Run(PrivatePulseServer& server, std::size_t total, std::size_t ahead = 2)
    {
        return PumpUntil([&] {
                   while (fed < total && fed < blocks + ahead) {
                       auto bytes = Bytes(Ramp(static_cast<std::int64_t>(fed * BlockSamples), BlockSamples));
                       if (!server.Feed(bytes.data(), bytes.size()))
                           return true; // the check below fails
                       ++fed;
                   }
                   return blocks >= total;
               }) &&
               blocks == total;
    }

    std::vector<std::int16_t> received;
    std::size_t blocks = 0;
    std::size_t fed = 0;
    bool onUiThread = true;

private:
    CaptureBuffer& buffer_;
    std::vector<std::int32_t> ids_;
    std::thread::id uiThread_ = std::this_thread::get_id();
};

TEST_F(PulseDriverTest, FedRampArrivesInTheCaptureRingBlockByBlock)
{
    auto device = root->CreateCaptureDevice(PrivatePulseServer::FeedSource);
    auto buffer = device->CreateCaptureBuffer(StereoDescription(32768, Rate));
    RampCapture capture(*root, *buffer);
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    buffer->StartCapture(LoopingFlag);
    EXPECT_EQ(buffer->GetCaptureStatus(), 3);

    // Without data nothing is notified: events come from what the server delivers.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(capture.blocks, 0u);

    ASSERT_TRUE(capture.Run(*server, 30)) << capture.blocks << " blocks";
    // Stop on a block boundary: everything fed was handled.
    buffer->StopCapture();
    EXPECT_EQ(buffer->GetCaptureStatus(), 0);
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(capture.blocks, 30u);

    buffer->StartCapture(LoopingFlag);
    ASSERT_TRUE(capture.Run(*server, 60)) << capture.blocks << " blocks";
    EXPECT_TRUE(capture.onUiThread);
    // The ring wrapped many times; the slices join up without a gap.
    ASSERT_EQ(capture.received.size(), 60 * BlockSamples);
    ExpectRamp(capture.received, 0);
}

TEST_F(PulseDriverTest, NotificationsOfAReleasedBufferOrDestroyedEventAreDropped)
{
    // A poster the test drains itself, so notifications can wait in it.
    auto manual = std::make_shared<ManualPoster>();
    auto ownRoot = PulseSoundDriver(manual, server->ServerAddress(), 3000ms).CreateRoot();
    auto buffer = ownRoot->CreateCaptureDevice(PrivatePulseServer::FeedSource)
                      ->CreateCaptureBuffer(StereoDescription(16384, Rate));
    RecordingSink sink;
    std::int32_t first = ownRoot->CreateNotifyEvent(&sink);
    std::int32_t second = ownRoot->CreateNotifyEvent(&sink);
    std::vector<NotifyPosition> table = {{8191, first}, {16383, second}};
    buffer->SetCaptureNotifications(2, table);
    buffer->StartCapture(LoopingFlag);
    auto ramp = Bytes(Ramp(0, 2 * BlockSamples));
    auto posted = [&](std::size_t count) {
        auto deadline = Clock::now() + 10s;
        while (manual->Pending() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return manual->Pending() == count;
    };

    ASSERT_TRUE(server->Feed(ramp.data(), ramp.size()));
    ASSERT_TRUE(posted(2));
    ownRoot->DestroyNotifyEvent(first);
    manual->RunPending();
    EXPECT_EQ(sink.received, std::vector<std::int32_t>{second});

    sink.received.clear();
    ASSERT_TRUE(server->Feed(ramp.data(), ramp.size()));
    ASSERT_TRUE(posted(2));
    buffer.reset();
    manual->RunPending();
    EXPECT_TRUE(sink.received.empty());
}

TEST_F(PulseDriverTest, LoopingPlaybackComesOutOfThePipeSinkBitExact)
{
    auto device = root->CreatePlaybackDevice(PrivatePulseServer::CollectSink);
    device->SetCooperation(0, CooperationPriority);
    EXPECT_EQ(device->GetPlaybackCaps().Field(FreeHardwareBuffersField), 0);
    constexpr std::int32_t RingBlocks = 8;
    auto buffer = device->CreatePlaybackBuffer(StereoDescription(RingBlocks * BlockBytes, Rate));
    // A ramp that never holds 0, so that silence cannot be mistaken for it.
    auto block = [&](std::size_t n) { return Bytes(PositiveRamp(n * BlockSamples, BlockSamples)); };
    for (std::size_t n = 0; n < RingBlocks; ++n)
        buffer->WritePlaybackBlock(static_cast<std::int32_t>(n) * BlockBytes, BlockBytes, block(n), 0);
    buffer->SetPlayPosition(0);
    buffer->StartPlayback(LoopingFlag);

    // Each ring block taken by the stream is refilled with the next one.
    constexpr std::size_t Total = 56;
    std::size_t replaced = 0;
    std::int64_t taken = 0;
    std::int32_t lastWrite = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            PlaybackCursors c = buffer->GetPlaybackCursors();
            EXPECT_GE(c.play, 0);
            EXPECT_LT(c.write, RingBlocks * BlockBytes);
            taken += (c.write - lastWrite + RingBlocks * BlockBytes) % (RingBlocks * BlockBytes);
            lastWrite = c.write;
            while (taken >= static_cast<std::int64_t>(replaced + 1) * BlockBytes && replaced + RingBlocks < Total) {
                buffer->WritePlaybackBlock(static_cast<std::int32_t>(replaced % RingBlocks) * BlockBytes, BlockBytes,
                                           block(replaced + RingBlocks), 0);
                ++replaced;
            }
            return replaced + RingBlocks >= Total;
        },
        20s));

    // Wait until everything written has come out (but the last frame, which
    // the stream takes only once something follows it), then stop. The sink
    // plays silence before the stream starts, and wherever a loaded machine
    // let the stream run dry; the stream then goes on where it was, so the
    // sound itself, without the silence, must be the blocks in order,
    // bit-exact.
    const std::size_t expectedSamples = Total * BlockSamples - 2;
    std::vector<std::int16_t> sound;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::this_thread::sleep_for(50ms);
            sound = CollectedSamples(*server);
            std::erase(sound, std::int16_t{0});
            return sound.size() >= expectedSamples;
        },
        20s));
    buffer->StopPlayback();
    sound.resize(expectedSamples);
    EXPECT_TRUE(sound == PositiveRamp(0, expectedSamples)) << "playback was not bit-exact";
}

// The play cursor follows the sound that comes out of the sink. The stream
// is timed from the server's answers only now and then, with the clock run
// on in between, so the check spans several seconds of looping playback.
// Every few milliseconds the cursor's distance played is noted with how
// much the sink had given by then; the sound given by a moment can never
// be ahead of the cursor, and the collector, which may only lag, must meet
// the cursor closely at some moment. A cursor left on stale timing falls
// behind the sound; one that counts played sound as pending runs ahead.
TEST_F(PulseDriverTest, PlayCursorFollowsTheSoundThatComesOut)
{
    constexpr std::int32_t RingBlocks = 8;
    constexpr std::int64_t RingBytes = RingBlocks * BlockBytes;
    // The pipe sink writes whole chunks of about half a block.
    constexpr std::int64_t Slack = BlockBytes;
    auto buffer = root->CreatePlaybackDevice(PrivatePulseServer::CollectSink)
                      ->CreatePlaybackBuffer(StereoDescription(RingBlocks * BlockBytes, Rate));
    auto block = [&](std::int64_t n) { return Bytes(PositiveRamp(n * BlockSamples, BlockSamples)); };
    for (std::int32_t n = 0; n < RingBlocks; ++n)
        buffer->WritePlaybackBlock(n * BlockBytes, BlockBytes, block(n), 0);
    buffer->SetPlayPosition(0);
    buffer->StartPlayback(LoopingFlag);

    struct Moment {
        std::int64_t played;   // by the cursor, in bytes
        std::size_t collected; // bytes from the sink by then, silence included
    };
    std::vector<Moment> moments;
    std::int64_t played = 0, taken = 0, refilled = 0;
    PlaybackCursors last{};
    const auto end = Clock::now() + 4s;
    PumpUntil(
        [&] {
            PlaybackCursors c = buffer->GetPlaybackCursors();
            played += (c.play - last.play + RingBytes) % RingBytes;
            taken += (c.write - last.write + RingBytes) % RingBytes;
            last = c;
            moments.push_back({played, server->CollectedSize()});
            for (; taken >= (refilled + 1) * BlockBytes; ++refilled)
                buffer->WritePlaybackBlock(static_cast<std::int32_t>(refilled % RingBlocks) * BlockBytes, BlockBytes,
                                           block(refilled + RingBlocks), 0);
            return Clock::now() >= end;
        },
        5s);
    buffer->StopPlayback();
    ASSERT_GT(played, 2 * RingBytes) << "the play cursor hardly moved";

    // The sound given by each moment: its samples but the silence before
    // the stream started and wherever it ran dry.
    const auto sound = server->Collected();
    std::int64_t closest = std::numeric_limits<std::int64_t>::max();
    std::size_t at = 0;
    std::int64_t given = 0;
    for (const Moment& m : moments) {
        for (; at + 1 < m.collected && at + 1 < sound.size(); at += 2)
            given += (sound[at] | sound[at + 1]) != 0 ? 2 : 0;
        ASSERT_LE(given, m.played + Slack) << "the sink gave sound the play cursor had not reached";
        closest = std::min(closest, m.played - given);
    }
    EXPECT_LE(closest, Slack) << "the play cursor ran ahead of the sound throughout";
}

// The engine's pattern on the smallest ring: three blocks written, playback
// started at 0, the fourth block late. The server would take the whole ring
// at once if it were let; the stream must take only what was written, so
// the write cursor stays short of the block written next, the play cursor
// moves forward only and never passes it, and the ring's old data (here a
// marker from before the blocks) never plays.
TEST_F(PulseDriverTest, PlaybackTakesOnlyWrittenDataWithCursorsInStep)
{
    constexpr std::int32_t RingBytes = 4 * BlockBytes;
    constexpr std::int16_t Marker = -12345;
    auto buffer = root->CreatePlaybackDevice(PrivatePulseServer::CollectSink)
                      ->CreatePlaybackBuffer(StereoDescription(RingBytes, Rate));
    buffer->WritePlaybackBlock(0, RingBytes, Bytes(std::vector<std::int16_t>(RingBytes / 2, Marker)), EntireBufferFlag);
    auto block = [&](std::size_t n) { return Bytes(PositiveRamp(n * BlockSamples, BlockSamples)); };
    for (std::size_t n = 0; n < 3; ++n)
        buffer->WritePlaybackBlock(static_cast<std::int32_t>(n) * BlockBytes, BlockBytes, block(n), 0);
    buffer->SetPlayPosition(0);
    buffer->StartPlayback(LoopingFlag);

    // Everything written but the last frame can be taken before the fourth
    // block comes; wait until it has played and the sink went on in silence
    // for a while longer than the ring.
    const std::size_t writtenSamples = 3 * BlockSamples - 2;
    std::int32_t lastPlay = 0;
    std::size_t soundAt = 0;
    auto watchCursors = [&] {
        PlaybackCursors c = buffer->GetPlaybackCursors();
        EXPECT_GE(c.play, lastPlay) << "the play cursor moved back";
        EXPECT_LE(c.play, c.write) << "the play cursor passed the write cursor";
        EXPECT_LT(c.write, 3 * BlockBytes) << "the stream took data that was not written";
        lastPlay = c.play;
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            watchCursors();
            auto sound = CollectedSamples(*server);
            std::erase(sound, std::int16_t{0});
            if (sound.size() >= writtenSamples && soundAt == 0)
                soundAt = server->Collected().size();
            return soundAt > 0 && server->Collected().size() >= soundAt + RingBytes * 2;
        },
        20s));
    watchCursors();
    auto sound = CollectedSamples(*server);
    std::erase(sound, std::int16_t{0});
    EXPECT_TRUE(sound == PositiveRamp(0, writtenSamples)) << "the stream played data that was not written";

    // The late block follows without a gap in the sound.
    buffer->WritePlaybackBlock(3 * BlockBytes, BlockBytes, block(3), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            sound = CollectedSamples(*server);
            std::erase(sound, std::int16_t{0});
            return sound.size() >= 4 * BlockSamples - 2;
        },
        20s));
    buffer->StopPlayback();
    sound.resize(4 * BlockSamples - 2);
    EXPECT_TRUE(sound == PositiveRamp(0, 4 * BlockSamples - 2)) << "the late block did not follow in order";
}

TEST_F(PulseDriverTest, StoppedPlaybackKeepsItsPlaceAndCursorsStayInTheRing)
{
    auto buffer =
        root->CreatePlaybackDevice(PrivatePulseServer::NullSinkA)->CreatePlaybackBuffer(StereoDescription(32768, Rate));
    buffer->WritePlaybackBlock(0, 32768, Bytes(Ramp(0, 16384)), EntireBufferFlag);
    PlaybackCursors c = buffer->GetPlaybackCursors();
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.write, 0);
    buffer->StartPlayback(LoopingFlag);
    PumpUntil([] { return false; }, 250ms);
    buffer->StopPlayback();
    c = buffer->GetPlaybackCursors();
    EXPECT_EQ(c.play, c.write); // nothing is held by the stream once stopped
    EXPECT_EQ(c.play % 4, 0);
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(buffer->GetPlaybackCursors().play, c.play);
    buffer->SetPlayPosition(8192);
    EXPECT_EQ(buffer->GetPlaybackCursors().play, 8192);
}

TEST_F(PulseDriverTest, RemovedDeviceMakesItsBuffersFail)
{
    auto capture = root->CreateCaptureDevice(std::string(PrivatePulseServer::NullSinkB) + ".monitor")
                       ->CreateCaptureBuffer(StereoDescription(16384, Rate));
    auto playback =
        root->CreatePlaybackDevice(PrivatePulseServer::NullSinkB)->CreatePlaybackBuffer(StereoDescription(32768, Rate));
    capture->StartCapture(LoopingFlag);
    playback->StartPlayback(LoopingFlag);

    std::string modules;
    ASSERT_TRUE(server->Pactl({"list", "short", "modules"}, &modules));
    std::string index;
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);)
        if (line.find(std::string("sink_name=") + PrivatePulseServer::NullSinkB) != std::string::npos)
            index = line.substr(0, line.find('\t'));
    ASSERT_FALSE(index.empty()) << modules;
    ASSERT_TRUE(server->Pactl({"unload-module", index}));

    auto fails = [](auto call) {
        try {
            call();
            return false;
        } catch (const SoundError& e) {
            return e.Number() == SoundResult::BufferLost;
        }
    };
    EXPECT_TRUE(PumpUntil([&] { return fails([&] { capture->GetCaptureStatus(); }); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return fails([&] { playback->GetPlaybackCursors(); }); }, 5s));
    EXPECT_THROW(root->CreatePlaybackDevice(PrivatePulseServer::NullSinkB), SoundError);
}

TEST_F(PulseDriverTest, ServerLossBecomesErrorsWithoutHanging)
{
    auto capture = root->CreateCaptureDevice("")->CreateCaptureBuffer(StereoDescription(16384, Rate));
    auto playback = root->CreatePlaybackDevice("")->CreatePlaybackBuffer(StereoDescription(32768, Rate));
    capture->StartCapture(LoopingFlag);
    playback->StartPlayback(LoopingFlag);
    std::string address = server->ServerAddress();
    server->Stop();

    auto lost = [](auto call) {
        try {
            call();
            return false;
        } catch (const SoundError&) {
            return true;
        }
    };
    EXPECT_TRUE(PumpUntil([&] { return lost([&] { capture->GetCaptureStatus(); }); }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return lost([&] { playback->StartPlayback(1); }); }, 5s));
    EXPECT_THROW(root->GetCaptureDeviceList(), SoundError);
    EXPECT_THROW(root->CreatePlaybackDevice(""), SoundError);

    PulseSoundDriver gone(poster, address, 2000ms);
    EXPECT_FALSE(gone.ServerAnswers());
    try {
        gone.CreateRoot();
        ADD_FAILURE() << "no error raised";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::NoDriver);
    }
    capture.reset();
    playback.reset();
}

TEST_F(PulseDriverTest, BadDescriptionsAreRefused)
{
    auto device = root->CreateCaptureDevice("");
    for (std::int32_t bytes : {0, 16383, -4}) {
        try {
            device->CreateCaptureBuffer(StereoDescription(bytes, Rate));
            ADD_FAILURE() << bytes;
        } catch (const SoundError& e) {
            EXPECT_EQ(e.Number(), SoundResult::InvalidParam);
        }
    }
    try {
        root->CreatePlaybackDevice("")->CreatePlaybackBuffer(StereoDescription(32768, 500));
        ADD_FAILURE() << "500 Hz accepted";
    } catch (const SoundError& e) {
        EXPECT_EQ(e.Number(), SoundResult::BadFormat);
    }
}

} // namespace
} // namespace tonquill::test
