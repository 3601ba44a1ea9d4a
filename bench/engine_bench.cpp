// The running engine on both paths: CPU time per second of audio (this
// process: engine, block handler, sound client threads; on the endpoint
// path less the rig's feeding and collecting) and the delay from
// input to output, for each buffer size. The endpoint path runs on a private
// PulseAudio server (pipe source to pipe sink), the legacy path on a PCM
// device of a private ALSA configuration (its capture file to its playback
// file).
//
// The audio runs in real time: 10 s of a tone, the notifications handled as
// the program's event loop would. The core passes audio through unchanged,
// so the delay is where a click fed in comes out.
//
// BM_LiveBesideSox runs the engine and then the sox live chain (PulseAudio
// source to PulseAudio sink through high-pass, equalizers and compand) on
// the same private server, round after round, and gives the CPU of each per
// second of audio, its own process alone (less the rig's feeding and
// collecting) and with the server (min and median over the rounds), sox's
// over the engine's, and the wake-ups per second of the engine's sound
// client thread. Needs sox with its PulseAudio format.
#include "alsa_mixer_map.h"
#include "alsa_sound_driver.h"
#include "engine_rig.h"
#include "private_alsa_config.h"
#include "private_pulse_server.h"
#include "process_stats.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonquill {
namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// This process's CPU less the rig's: the server's collecting thread and the
// feeding through Feed(), which sox's figures leave out too.
class EngineCpu {
public:
    explicit EngineCpu(test::PrivatePulseServer& server) : server_(server), start_(Total()) {}

    void Feed(const std::int16_t* samples, std::int64_t frames)
    {
        const double feed0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        server_.Feed(samples, static_cast<std::size_t>(frames) * 4);
        feeding_ += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - feed0;
    }

    double Seconds() { return Total() - start_ - feeding_; }

private:
    double Total() { return ProcessCpuSeconds() - server_.CollectorCpuSeconds(); }

    test::PrivatePulseServer& server_;
    double start_;
    double feeding_ = 0;
};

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
void PassThrough(test::EngineRig& rig, int rate = Rate)
{
    rig.t.state.SampleRateHz = rate;
    test::PrepareCore(rig.dsp, rig.t.state);
    rig.dsp.HighPassMag.fill(1.0);
    rig.dsp.HighPassPhase.fill(0.0);
    rig.dsp.EqCurve.fill(1.0);
    rig.processorWindow.manualGain = 1;
}

// The engine, passing audio through, from a private server's pipe source to
// its pipe sink.
struct PulseEngine {
    PulseEngine(const test::PrivatePulseServer& server, int sizeKiB, int rate = Rate)
        : rig(6, sizeKiB), prepared(Prepare(rig, rate)), mixers(server.ServerAddress()), output(mixers), input(mixers),
          engine(SoundEngine::Parts{
              rig.t.services, rig.dsp, rig.processorWindow, rig.bufmath, output, input, *rig.sound.endpoints,
              rig.window, std::make_shared<PulseSoundDriver>(poster, server.ServerAddress()), rig.sound.desktop.path()})
    {
    }

    static bool Prepare(test::EngineRig& rig, int rate)
    {
        PassThrough(rig, rate);
        rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"),
                                    QString::fromLatin1(test::PrivatePulseServer::FeedSource));
        rig.t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"),
                                    QString::fromLatin1(test::PrivatePulseServer::CollectSink));
        return true;
    }

    test::EngineRig rig;
    bool prepared;
    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    PulseMixerBackend mixers;
    MixerControl output, input;
    SoundEngine engine;
};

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
    PulseEngine run(server, sizeKiB);
    auto& engine = run.engine;
    auto& poster = run.poster;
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
        EngineCpu cpu(server);
        const auto t0 = Clock::now();
        std::int64_t clickFed = -1;
        for (std::int64_t at = 0; at < frames; at += 2048) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * 1000000 / Rate));
            if (at <= click && click < at + 2048)
                clickFed = server.Collected().size() / 4 + (click - at);
            cpu.Feed(in.data() + 2 * at, std::min<std::int64_t>(2048, frames - at));
            poster->RunPending();
        }
        const double cpuSeconds = cpu.Seconds();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        poster->RunPending();
        engine.StopPlayback();
        engine.StopCapture();

        // The click's place in the collected output, against where the
        // output stood when the click was fed.
        const std::int64_t clickOut = ClickFrame(server.Collected());
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpuSeconds / Seconds;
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

using bench::ProcessCpuSeconds;

// Voluntary context switches of this process's sound client threads
// (libpulse names its main loop's thread "threaded-ml").
long long ClientThreadWakeUps()
{
    long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "threaded-ml")
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

struct Figures {
    std::vector<double> own, withServer;
    double Min(const std::vector<double>& v) const { return *std::min_element(v.begin(), v.end()); }
    double Median(std::vector<double> v) const
    {
        std::sort(v.begin(), v.end());
        return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

// Runs the sox live chain on the server for `seconds` of fed audio; its
// CPU and the server's, in seconds. False when sox could not run.
bool RunSoxLive(test::PrivatePulseServer& server, int rate, int seconds, const std::vector<std::int16_t>& in,
                double& soxCpu, double& serverCpu)
{
    const std::string address = "PULSE_SERVER=" + server.ServerAddress();
    std::vector<std::string> environment = {address};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("PULSE_SERVER=", 0) != 0)
            environment.emplace_back(*e);
    std::vector<std::string> args = {"sox",
                                     "-q",
                                     "-V1",
                                     "-r",
                                     std::to_string(rate),
                                     "-c",
                                     "2",
                                     "-b",
                                     "16",
                                     "-t",
                                     "pulseaudio",
                                     test::PrivatePulseServer::FeedSource,
                                     "-t",
                                     "pulseaudio",
                                     test::PrivatePulseServer::CollectSink,
                                     "highpass",
                                     "50",
                                     "lowpass",
                                     std::to_string(rate / 2 - 300)};
    for (int i = 0; i < 10; ++i)
        args.insert(args.end(),
                    {"equalizer", std::to_string(200 + 300 * i), "300h", std::to_string(2 * ((i % 5) - 2))});
    args.insert(args.end(), {"bass", "6", "200", "treble", "-6", "2000"});
    args.insert(args.end(), {"compand", "0.002,0.3", "6:-70,-60,-6", "-3", "-90"});
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;
    const double server0 = ProcessCpuSeconds(server.Pid());
    const double sox0 = ProcessCpuSeconds(pid);
    const std::int64_t frames = std::int64_t{seconds} * rate;
    const auto t0 = Clock::now();
    for (std::int64_t at = 0; at < frames; at += 2048) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * 1000000 / rate));
        server.Feed(in.data() + 2 * at, static_cast<std::size_t>(std::min<std::int64_t>(2048, frames - at)) * 4);
    }
    soxCpu = ProcessCpuSeconds(pid) - sox0;
    serverCpu = ProcessCpuSeconds(server.Pid()) - server0;
    kill(pid, SIGKILL); // sox drains at SIGTERM, which can wait without end
    int status = 0;
    waitpid(pid, &status, 0);
    return soxCpu >= 0 && serverCpu >= 0 && server.Collected().size() > 0;
}

void BM_LiveBesideSox(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    constexpr int Rounds = 5;
    constexpr int RoundSeconds = 4;
    test::PrivatePulseServerOptions options;
    options.rate = rate;
    test::PrivatePulseServer server(options);
    if (!server.Start()) {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    PulseEngine run(server, 24, rate);
    auto& engine = run.engine;
    auto& poster = run.poster;
    if (!engine.CreateDevices() || !engine.SetEvents()) {
        state.SkipWithError("the devices could not be set up");
        return;
    }
    std::vector<std::int16_t> in(static_cast<std::size_t>(RoundSeconds) * rate * 2);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::int16_t>(std::lround(3000.0 * std::sin(2 * 3.14159265 * 440.0 * (i / 2) / rate)));

    Figures tonquill, sox;
    std::vector<double> wakeUps;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            server.ClearCollected();
            engine.EraseSoundBuff();
            engine.StartLooping();
            EngineCpu own(server);
            const double server0 = ProcessCpuSeconds(server.Pid());
            const long long wake0 = ClientThreadWakeUps();
            const std::int64_t frames = std::int64_t{RoundSeconds} * rate;
            const auto t0 = Clock::now();
            for (std::int64_t at = 0; at < frames; at += 2048) {
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * 1000000 / rate));
                own.Feed(in.data() + 2 * at, std::min<std::int64_t>(2048, frames - at));
                poster->RunPending();
            }
            const double ownSeconds = own.Seconds();
            const double serverCpu = ProcessCpuSeconds(server.Pid()) - server0;
            wakeUps.push_back(static_cast<double>(ClientThreadWakeUps() - wake0) / RoundSeconds);
            engine.StopPlayback();
            engine.StopCapture();
            tonquill.own.push_back(1000.0 * ownSeconds / RoundSeconds);
            tonquill.withServer.push_back(1000.0 * (ownSeconds + serverCpu) / RoundSeconds);

            double soxCpu = 0, soxServer = 0;
            server.ClearCollected();
            if (!RunSoxLive(server, rate, RoundSeconds, in, soxCpu, soxServer)) {
                state.SkipWithError("sox could not run the live chain (is libsox-fmt-pulse installed?)");
                return;
            }
            sox.own.push_back(1000.0 * soxCpu / RoundSeconds);
            sox.withServer.push_back(1000.0 * (soxCpu + soxServer) / RoundSeconds);
        }
        state.SetIterationTime(2.0 * Rounds * RoundSeconds);
    }
    const Figures f;
    state.counters["tq_own_min"] = f.Min(tonquill.own);
    state.counters["tq_own_med"] = f.Median(tonquill.own);
    state.counters["tq_srv_min"] = f.Min(tonquill.withServer);
    state.counters["tq_srv_med"] = f.Median(tonquill.withServer);
    state.counters["sox_own_min"] = f.Min(sox.own);
    state.counters["sox_own_med"] = f.Median(sox.own);
    state.counters["sox_srv_min"] = f.Min(sox.withServer);
    state.counters["sox_srv_med"] = f.Median(sox.withServer);
    state.counters["own_sox_over_tq"] = f.Median(sox.own) / f.Median(tonquill.own);
    state.counters["srv_sox_over_tq"] = f.Median(sox.withServer) / f.Median(tonquill.withServer);
    state.counters["client_wakeups_per_s"] = f.Median(wakeUps);
}

// CPU in ms per second of audio.
BENCHMARK(BM_LiveBesideSox)->Arg(44100)->Arg(22050)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
