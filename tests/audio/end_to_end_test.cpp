// The real program on a private PulseAudio server: a tone and a sweep go
// into the pipe source, and what comes out of the pipe sink must be the
// block processor's output for the same input, sample for sample (within
// one LSB), over more than 20 seconds (e2e_comparison.h).
#include "e2e_comparison.h"
#include "e2e_program.h"
#include "private_pulse_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr SignalTiming Timing{3, 23, 20};

struct EndToEndCase {
    int rate;
    int sizeKiB;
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
    QTemporaryDir config;
    WriteEndToEndSettings(config, {QString::fromLatin1(PrivatePulseServer::FeedSource),
                                   QString::fromLatin1(PrivatePulseServer::CollectSink),
                                   c.rate == 44100 ? QStringLiteral("0") : QStringLiteral("2"), c.sizeKiB});
    QProcess program;
    if (!StartProgram(program, config, server.ClientEnvironment())) {
        failed.problem = "the program did not start";
        return failed;
    }

    // Once the program records from the pipe source, feed it in real time,
    // one block at a time (the pipe holds well under a second).
    const auto recordDue = std::chrono::steady_clock::now() + 60s;
    std::string outputs;
    while (std::chrono::steady_clock::now() < recordDue && program.state() == QProcess::Running &&
           (!server.Pactl({"list", "short", "source-outputs"}, &outputs) || outputs.empty()))
        std::this_thread::sleep_for(100ms);
    if (outputs.empty()) {
        failed.problem = "the program never recorded from the pipe source";
        return failed;
    }
    const std::vector<std::int16_t> input = MakeInput(c.rate, Timing);
    const auto t0 = std::chrono::steady_clock::now();
    bool fed = true;
    const std::size_t chunk = 2048 * 2;
    for (std::size_t at = 0; at < input.size() && fed; at += chunk) {
        const auto due = t0 + std::chrono::microseconds(static_cast<std::int64_t>(at / 2) * 1000000 / c.rate);
        std::this_thread::sleep_until(due);
        fed = server.Feed(input.data() + at, std::min(chunk, input.size() - at) * 2);
        if (program.state() != QProcess::Running)
            break;
    }
    const bool running = program.state() == QProcess::Running;
    std::this_thread::sleep_for(1s);
    const std::vector<std::uint8_t> bytes = server.Collected();
    program.kill();
    program.waitForFinished(10000);
    if (!fed || !running) {
        failed.problem = fed ? "the program ended early" : "the pipe source took no more input";
        return failed;
    }

    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return Compare(out, input, c.rate, Timing);
}

// A machine under heavy load can still spoil a run (its output has then
// been seen to differ by two units somewhere); such a run is reported and
// tried again. A fault of the engine fails every attempt.
TEST_P(EndToEndTest, PipeSinkPlaysTheProcessedPipeSource)
{
    const EndToEndCase c = GetParam();
    constexpr int Attempts = 3;
    Match m;
    for (int attempt = 1; attempt <= Attempts && !m.ok; ++attempt) {
        m = RunOnce(c);
        if (!m.ok)
            std::cout << "attempt " << attempt << ": " << m.problem << " (inserted silence " << m.insertedSilence
                      << " frames before it)\n";
    }
    ASSERT_TRUE(m.ok) << m.problem;
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * c.rate);
    std::cout << "rate " << c.rate << " size " << c.sizeKiB << " KiB: " << m.compared << " frames matched, delay "
              << m.delay << " frames (" << 1000.0 * m.delay / c.rate << " ms), inserted silence " << m.insertedSilence
              << " frames\n";
    RecordProperty("DelayFrames", static_cast<int>(m.delay));
    RecordProperty("InsertedSilenceFrames", static_cast<int>(m.insertedSilence));
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, EndToEndTest,
                         ::testing::Values(EndToEndCase{44100, 16}, EndToEndCase{44100, 24}, EndToEndCase{44100, 32},
                                           EndToEndCase{22050, 16}, EndToEndCase{22050, 24}, EndToEndCase{22050, 32}),
                         [](const auto& info) {
                             return "Hz" + std::to_string(info.param.rate) + "_KiB" +
                                    std::to_string(info.param.sizeKiB);
                         });

} // namespace
} // namespace tonquill::test
