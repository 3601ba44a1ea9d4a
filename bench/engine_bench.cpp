// The running engine on both paths: CPU time per second of audio (this
// process: engine, block handler, sound client threads) and the delay from
// input to output, for each buffer size. The endpoint path runs on a private
// PulseAudio server (pipe source to pipe sink), the legacy path on a PCM
// device of a private ALSA configuration (its capture file to its playback
// file).
//
// The audio runs in real time: 10 s of a tone, the notifications handled as
// the program's event loop would. The core passes audio through unchanged,
// so the delay is where a click fed in comes out.
#include "alsa_mixer_map.h"
#include "alsa_sound_driver.h"
#include "engine_rig.h"
#include "private_alsa_config.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <thread>

namespace tonquill {
namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr int Rate = 44100;
constexpr int Seconds = 10;

// A quiet tone with one click, half a second in.
constexpr std::int64_t Click = Rate / 2;
std::vector<std::int16_t> ClickTone()
{
    const std::int64_t frames = std::int64_t{Seconds} * Rate;
    std::vector<std::int16_t> in(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        in[2 * i] = in[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(300.0 * std::sin(2 * 3.14159265 * 440.0 * i / Rate)));
    in[2 * Click] = in[2 * Click + 1] = 30000;
    return in;
}

// The first frame of the click in interleaved 16-bit output, or -1.
std::int64_t ClickFrame(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t f = 0; f + 3 < bytes.size(); f += 4) {
        const auto left = static_cast<std::int16_t>(bytes[f] | (bytes[f + 1] << 8));
        if (left > 20000)
            return static_cast<std::int64_t>(f / 4);
    }
    return -1;
}

// The core set up to pass audio through unchanged.
void PassThrough(test::EngineRig& rig)
{
    rig.t.state.SampleRateHz = Rate;
    test::PrepareCore(rig.dsp, rig.t.state);
    rig.dsp.HighPassMag.fill(1.0);
    rig.dsp.HighPassPhase.fill(0.0);
    rig.dsp.EqCurve.fill(1.0);
    rig.processorWindow.manualGain = 1;
}

void BM_RunningEngine(benchmark::State& state)
{
    const int sizeKiB = static_cast<int>(state.range(0));

    test::PrivatePulseServerOptions options;
    options.rate = Rate;
    test::PrivatePulseServer server(options);
    if (!server.Start()) {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    test::EngineRig rig(6, sizeKiB);
    PassThrough(rig);
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"),
                                QString::fromLatin1(test::PrivatePulseServer::FeedSource));
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"),
                                QString::fromLatin1(test::PrivatePulseServer::CollectSink));
    auto poster = std::make_shared<ManualPoster>();
    PulseMixerBackend mixers(server.ServerAddress());
    MixerControl output(mixers), input(mixers);
    SoundEngine engine(SoundEngine::Parts{
        rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, output, input, *rig.sound.endpoints, rig.window,
        std::make_shared<PulseSoundDriver>(poster, server.ServerAddress()), rig.sound.desktop.path()});
    if (!engine.CreateDevices() || !engine.SetEvents()) {
        state.SkipWithError("the devices could not be set up");
        return;
    }

    const std::vector<std::int16_t> in = ClickTone();
    const std::int64_t frames = std::int64_t{Seconds} * Rate;
    const std::int64_t click = Click;

    for (auto _ : state) {
        server.ClearCollected();
        engine.EraseSoundBuff();
        engine.StartLooping();
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        std::int64_t clickFed = -1;
        for (std::int64_t at = 0; at < frames; at += 2048) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * 1000000 / Rate));
            if (at <= click && click < at + 2048)
                clickFed = server.Collected().size() / 4 + (click - at);
            server.Feed(in.data() + 2 * at, static_cast<std::size_t>(std::min<std::int64_t>(2048, frames - at)) * 4);
            poster->RunPending();
        }
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        poster->RunPending();
        engine.StopPlayback();
        engine.StopCapture();

        // The click's place in the collected output, against where the
        // output stood when the click was fed.
        const std::int64_t clickOut = ClickFrame(server.Collected());
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / Seconds;
        state.counters["delay_ms"] = clickOut < 0 || clickFed < 0 ? -1.0 : 1000.0 * (clickOut - clickFed) / Rate;
    }
}

BENCHMARK(BM_RunningEngine)->Arg(16)->Arg(24)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The legacy path: the card records the tone from its start and plays into
// a file. Its files hold the audio without the time between (the playback
// file starts with the first block played), so the delay is timed: from
// when the card recorded the click to when it played it, to within a tick
// of 512 frames.
void BM_RunningEngineLegacy(benchmark::State& state)
{
    constexpr const char* Card = "tq_bench";
    const int sizeKiB = static_cast<int>(state.range(0));

    test::PrivateAlsaConfig alsa;
    alsa.AddTypicalCard(Card, "Tonquill Bench Card");
    if (!alsa.Start()) {
        state.SkipWithError(alsa.Error().c_str());
        return;
    }
    test::EngineRig rig(5, sizeKiB);
    PassThrough(rig);
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), QString::fromLatin1(Card));
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), QString::fromLatin1(Card));
    auto poster = std::make_shared<ManualPoster>();
    AlsaMixerBackend mixers;
    MixerControl output(mixers), input(mixers);
    SoundEngine engine(SoundEngine::Parts{rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, output, input,
                                          *rig.sound.endpoints, rig.window, std::make_shared<AlsaSoundDriver>(poster),
                                          rig.sound.desktop.path()});
    if (!engine.CreateDevices() || !engine.SetEvents()) {
        state.SkipWithError("the devices could not be set up");
        return;
    }
    const std::vector<std::int16_t> in = ClickTone();

    for (auto _ : state) {
        alsa.WriteCapture(Card, in.data(), in.size() * 2);
        engine.EraseSoundBuff();
        engine.StartLooping();
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        std::optional<Clock::time_point> clickPlayed;
        for (std::int64_t at = 0; at < std::int64_t{Seconds} * Rate; at += 512) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * 1000000 / Rate));
            poster->RunPending();
            if (!clickPlayed && alsa.WaitPlayed(Card, static_cast<std::size_t>(Click + 1) * 4, {}))
                clickPlayed = Clock::now();
        }
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        engine.StopPlayback();
        engine.StopCapture();

        // The played file must hold the click where the recorded one did.
        const bool inPlace = ClickFrame(alsa.Played(Card)) == Click;
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / Seconds;
        state.counters["delay_ms"] =
            !inPlace || !clickPlayed
                ? -1.0
                : std::chrono::duration<double, std::milli>(*clickPlayed - t0).count() - 1000.0 * Click / Rate;
    }
}

BENCHMARK(BM_RunningEngineLegacy)->Arg(16)->Arg(24)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace tonquill

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
