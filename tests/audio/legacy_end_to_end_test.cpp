// The real program on the legacy path (no sound server answers at the
// program's own address), playing through ALSA, on two cards of a private
// ALSA configuration: the project's test card, whose PCM device records a
// file and plays into another, and a card of ALSA's own `pulse` plugins on a
// private PulseAudio server, which records the server's pipe source and
// plays into its pipe sink in real time. The output must be the block
// processor's output for the same input within one LSB (e2e_comparison.h).
#include "e2e_comparison.h"
#include "e2e_program.h"
#include "e2e_run.h"
#include "private_alsa_config.h"
#include "private_pulse_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr SignalTiming Timing{1, 5, 2};
constexpr int Rate = 22050;
constexpr const char* Card = "tq_radio";
constexpr const char* CardName = "Tonquill Radio";

TEST(LegacyEndToEndTest, AlsaDevicePlaysTheProcessedCapture)
{
    PrivateAlsaConfig alsa;
    alsa.AddTypicalCard(Card, CardName);
    ASSERT_TRUE(alsa.Start()) << alsa.Error();

    // The whole input is recorded from the device's start, in real time.
    const std::vector<std::int16_t> input = MakeInput(Rate, Timing);
    ASSERT_TRUE(alsa.WriteCapture(Card, input.data(), input.size() * 2));

    // The program's settings: the card's device both ways, 22050 Hz, 16 KiB.
    // No sound server answers at this address, so the program takes the
    // legacy path.
    QTemporaryDir config;
    WriteEndToEndSettings(config, {QString::fromLatin1(Card), QString::fromLatin1(Card), QStringLiteral("2"), 16});
    auto environment = alsa.Environment();
    environment.emplace_back("PULSE_SERVER", "unix:" + config.filePath(QStringLiteral("no-server")).toStdString());
    QProcess program;
    ASSERT_TRUE(StartProgram(program, config, environment));

    // Everything up to the end of the compared stretch, with a second's room
    // for the pipeline's delay; bounded generously for a loaded machine.
    const std::size_t wanted =
        std::size_t{4} * Rate * static_cast<std::size_t>(Timing.leadInSeconds + Timing.signalSeconds);
    const bool played = alsa.WaitPlayed(Card, wanted, 60s);
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);
    ASSERT_TRUE(running) << "the program ended early";
    ASSERT_TRUE(played) << "the device played " << alsa.Played(Card).size() << " of " << wanted << " bytes";

    const std::vector<std::uint8_t> bytes = alsa.Played(Card);
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    const Match m = Compare(out, input, Rate, Timing);
    ASSERT_TRUE(m.ok) << m.problem << " (inserted silence " << m.insertedSilence << " frames before it)";
    EXPECT_GE(m.compared, std::int64_t{Timing.compareSeconds} * Rate);
    std::cout << m.compared << " frames matched, delay " << m.delay << " frames, inserted silence " << m.insertedSilence
              << " frames\n";
}

// The card that no one here wrote: ALSA's `pulse` PCM and control plugins,
// whose `server` option points at a private server. The program streams
// through them in real time, for longer than several ring laps.
TEST(LegacyEndToEndTest, AlsaPulsePluginCardPlaysTheProcessedCapture)
{
    constexpr SignalTiming PluginTiming{3, 13, 10};
    constexpr const char* PulseCard = "tq_pulse";
    constexpr const char* PulseCardName = "Tonquill Pulse Card";
    PrivatePulseServerOptions options;
    options.rate = Rate;
    PrivatePulseServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    PrivateAlsaConfig alsa;
    alsa.AddPulseCard(PulseCard, PulseCardName, server.ServerAddress(), PrivatePulseServer::CollectSink,
                      PrivatePulseServer::FeedSource);
    ASSERT_TRUE(alsa.Start()) << alsa.Error();

    // No sound server answers at the program's own address: the legacy path.
    QTemporaryDir elsewhere;
    auto environment = alsa.Environment();
    environment.emplace_back("PULSE_SERVER", "unix:" + elsewhere.filePath(QStringLiteral("no-server")).toStdString());
    const Match m =
        RunOnServer(server, {QString::fromLatin1(PulseCard), QString::fromLatin1(PulseCard), QStringLiteral("2"), 16},
                    environment, Rate, PluginTiming);
    ASSERT_TRUE(m.ok) << m.problem << " (inserted silence " << m.insertedSilence << " frames before it)";
    EXPECT_GE(m.compared, std::int64_t{PluginTiming.compareSeconds} * Rate);
    std::cout << m.compared << " frames matched, delay " << m.delay << " frames, inserted silence " << m.insertedSilence
              << " frames\n";
}

} // namespace
} // namespace tonquill::test
