// The real program on a private PipeWire with its PulseAudio service: what
// it plays must be the block processor's output for what it records, sample
// for sample (within one LSB, e2e_comparison.h), on a first run that finds
// its devices itself, and on a source that delivers in bursts.
#include "e2e_run.h"
#include "private_pipewire_server.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

namespace tonquill::test {
namespace {

constexpr SignalTiming Timing{3, 13, 10};
constexpr int Attempts = 3;

// The names of the devices that the program's streams of a kind
// ("source-outputs" or "sink-inputs") use.
std::set<std::string> DevicesOfProgram(const PrivateSoundServer& server, const QProcess& program, const char* kind)
{
    const bool recording = std::string(kind) == "source-outputs";
    std::string streams;
    if (!server.Pactl({"list", kind}, &streams))
        return {};
    // Each stream's block names its device's index ("Source: 58") and, among
    // its properties, its process.
    const std::string mark = "application.process.id = \"" + std::to_string(program.processId()) + "\"";
    const std::string field = recording ? "\tSource: " : "\tSink: ";
    std::set<std::string> indexes;
    std::size_t at = 0;
    while ((at = streams.find(field, at)) != std::string::npos) {
        at += field.size();
        const std::string index = streams.substr(at, streams.find('\n', at) - at);
        const std::size_t next = streams.find(recording ? "Source Output #" : "Sink Input #", at);
        if (streams.substr(at, next - at).find(mark) != std::string::npos)
            indexes.insert(index);
    }
    const std::map<std::string, std::string> devices = server.DeviceNames(!recording);
    std::set<std::string> names;
    for (const std::string& index : indexes)
        if (const auto device = devices.find(index); device != devices.end())
            names.insert(device->second);
    return names;
}

class PipeWireEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivatePipeWireServer::Installed())
            GTEST_SKIP() << "pipewire, wireplumber, pipewire-pulse, dbus-daemon or pacat is not installed";
    }

    static void Report(const Match& m, int rate)
    {
        std::cout << m.compared << " frames matched, delay " << m.delay << " frames (" << 1000.0 * m.delay / rate
                  << " ms), inserted silence " << m.insertedSilence << " frames\n";
    }
};

// No device stored: the program takes the server's default sink (the
// collector, listed after the feed bus) and a real source, not one of the
// monitors listed before it (one of them carries the same signal, another
// the program's own output).
TEST_F(PipeWireEndToEndTest, FirstRunRecordsTheRealSourceAndPlaysItProcessed)
{
    constexpr int Rate = 22050;
    PrivatePipeWireServerOptions options;
    options.rate = Rate;
    std::set<std::string> sources, sinks;
    const Match m = FirstGoodRun(Attempts, [&] {
        PrivatePipeWireServer server(options);
        if (!server.Start())
            return Match{false, 0, 0, 0, "the server did not start: " + server.Error()};
        return RunOnServer(server, {QString(), QString(), QStringLiteral("2"), 16}, server.ClientEnvironment(), Rate,
                           Timing, [&](const QProcess& program) {
                               sources = DevicesOfProgram(server, program, "source-outputs");
                               sinks = DevicesOfProgram(server, program, "sink-inputs");
                           });
    });
    EXPECT_EQ(sources, std::set<std::string>{PrivatePipeWireServer::LineSource});
    EXPECT_EQ(sinks, std::set<std::string>{PrivatePipeWireServer::CollectSink});
    ASSERT_TRUE(m.ok) << m.problem << " (inserted silence " << m.insertedSilence << " frames before it)";
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * Rate);
    Report(m, Rate);
}

// A graph period of 6144 frames: the source's blocks reach the program three
// at a time (24 KiB) every 279 ms, a lap and a half of a 16 KiB capture
// ring, at an average rate of real time. A burst must delay blocks, never
// lose them. Not longer: on two cores this PipeWire, without real-time
// priority, now and then skips a few periods and then hands them over at
// once, and at 8192 frames such a stall often passes the second of audio
// that the program holds before it drops the oldest, as it must.
TEST_F(PipeWireEndToEndTest, SourceDeliveringInBurstsLosesNothing)
{
    constexpr int Rate = 22050;
    PrivatePipeWireServerOptions options;
    options.rate = Rate;
    options.quantum = 6144;
    const Match m = FirstGoodRun(Attempts, [&] {
        PrivatePipeWireServer server(options);
        if (!server.Start())
            return Match{false, 0, 0, 0, "the server did not start: " + server.Error()};
        return RunOnServer(server,
                           {QString::fromLatin1(PrivatePipeWireServer::LineSource),
                            QString::fromLatin1(PrivatePipeWireServer::CollectSink), QStringLiteral("2"), 16},
                           server.ClientEnvironment(), Rate, Timing);
    });
    ASSERT_TRUE(m.ok) << m.problem << " (inserted silence " << m.insertedSilence << " frames before it)";
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * Rate);
    Report(m, Rate);
}

} // namespace
} // namespace tonquill::test
