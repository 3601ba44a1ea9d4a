// The running engine on a private PulseAudio server: CPU time per second of
// audio (this process: engine, block handler, sound server client threads)
// and the delay from the pipe source to the pipe sink, for each buffer size.
//
// The audio runs in real time: 10 s of a tone fed block by block, the
// notifications handled as the program's event loop would. The core passes
// audio through unchanged, so the delay is where a click fed in comes out.
#include "engine_rig.h"
#include "private_pulse_server.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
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

void BM_RunningEngine(benchmark::State& state)
{
    constexpr int Rate = 44100;
    constexpr int Seconds = 10;
    const int sizeKiB = static_cast<int>(state.range(0));

    test::PrivatePulseServerOptions options;
    options.rate = Rate;
    test::PrivatePulseServer server(options);
    if (!server.Start()) {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    test::EngineRig rig(6, sizeKiB);
    rig.t.state.SampleRateHz = Rate;
    test::PrepareCore(rig.dsp, rig.t.state);
    rig.dsp.HighPassMag.fill(1.0);
    rig.dsp.HighPassPhase.fill(0.0);
    rig.dsp.EqCurve.fill(1.0);
    rig.processorWindow.manualGain = 1;
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"),
                                QString::fromLatin1(test::PrivatePulseServer::FeedSource));
    rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"),
                                QString::fromLatin1(test::PrivatePulseServer::CollectSink));
    auto poster = std::make_shared<ManualPoster>();
    PulseMixerBackend mixers(server.ServerAddress());
    MixerControl output(mixers), input(mixers);
    SoundEngine engine(SoundEngine::Parts{
        rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, output, input, *rig.sound.endpoints,
        rig.window, std::make_shared<PulseSoundDriver>(poster, server.ServerAddress()), rig.sound.desktop.path()});
    if (!engine.CreateDevices() || !engine.SetEvents()) {
        state.SkipWithError("the devices could not be set up");
        return;
    }

    // A quiet tone with one click, half a second in.
    const std::int64_t frames = std::int64_t{Seconds} * Rate;
    const std::int64_t click = Rate / 2;
    std::vector<std::int16_t> in(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        in[2 * i] = in[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(300.0 * std::sin(2 * 3.14159265 * 440.0 * i / Rate)));
    in[2 * click] = in[2 * click + 1] = 30000;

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
        const std::vector<std::uint8_t> bytes = server.Collected();
        std::int64_t clickOut = -1;
        for (std::size_t f = 0; f + 3 < bytes.size(); f += 4) {
            const auto left = static_cast<std::int16_t>(bytes[f] | (bytes[f + 1] << 8));
            if (left > 20000) {
                clickOut = static_cast<std::int64_t>(f / 4);
                break;
            }
        }
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / Seconds;
        state.counters["delay_ms"] = clickOut < 0 || clickFed < 0 ? -1.0 : 1000.0 * (clickOut - clickFed) / Rate;
    }
}

BENCHMARK(BM_RunningEngine)->Arg(16)->Arg(24)->Arg(32)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tonquill

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
