// The real program on a private PulseAudio server: a tone and a sweep go
// into the pipe source, steadily or in bursts of more than a lap of the
// capture ring, and what comes out of the pipe sink must be the block
// processor's output for the same input, sample for sample (within one LSB),
// over more than 20 seconds (e2e_comparison.h): a burst may delay blocks
// and insert silence, but loses none.
#include "e2e_run.h"
#include "private_pulse_server.h"

#include <gtest/gtest.h>

#include <iostream>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr SignalTiming Timing{3, 23, 20};

struct EndToEndCase {
    int rate;
    int sizeKiB;
    std::chrono::milliseconds burst{0};
};

class EndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

// One run of the program: its output compared with the reference.
Match RunOnce(const EndToEndCase& c)
{
    PrivatePulseServerOptions options;
    options.rate = static_cast<unsigned>(c.rate);
    PrivatePulseServer server(options);
    Match failed;
    if (!server.Start()) {
        failed.problem = "the server did not start: " + server.Error();
        return failed;
    }

    // The program's settings: the pipe devices, the rate and size.
    return RunOnServer(server,
                       {QString::fromLatin1(PrivatePulseServer::FeedSource),
                        QString::fromLatin1(PrivatePulseServer::CollectSink),
                        c.rate == 44100 ? QStringLiteral("0") : QStringLiteral("2"), c.sizeKiB},
                       server.ClientEnvironment(), c.rate,
                       {Timing.leadInSeconds, Timing.signalSeconds, Timing.compareSeconds, c.burst});
}

TEST_P(EndToEndTest, PipeSinkPlaysTheProcessedPipeSource)
{
    const EndToEndCase c = GetParam();
    const Match m = FirstGoodRun(3, [&] { return RunOnce(c); });
    ASSERT_TRUE(m.ok) << m.problem;
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * c.rate);
    std::cout << "rate " << c.rate << " size " << c.sizeKiB << " KiB: " << m.compared << " frames matched, delay "
              << m.delay << " frames (" << 1000.0 * m.delay / c.rate << " ms), inserted silence " << m.insertedSilence
              << " frames\n";
    RecordProperty("DelayFrames", static_cast<int>(m.delay));
    RecordProperty("InsertedSilenceFrames", static_cast<int>(m.insertedSilence));
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndSizes, EndToEndTest,
    ::testing::Values(EndToEndCase{44100, 16}, EndToEndCase{44100, 24}, EndToEndCase{44100, 32},
                      EndToEndCase{22050, 16}, EndToEndCase{22050, 24}, EndToEndCase{22050, 32},
                      // A ring lap of 24 KiB lasts 279 ms at 22050 Hz, of 16 KiB 93 ms at 44100 Hz.
                      EndToEndCase{22050, 24, 400ms}, EndToEndCase{22050, 24, 600ms}, EndToEndCase{44100, 16, 400ms}),
    [](const auto& info) {
        std::string name = "Hz" + std::to_string(info.param.rate) + "_KiB" + std::to_string(info.param.sizeKiB);
        if (info.param.burst.count() > 0)
            name += "_Bursts" + std::to_string(info.param.burst.count()) + "ms";
        return name;
    });

} // namespace
} // namespace tonquill::test
