// The real program streaming for minutes on a private PulseAudio server (or
// a private PipeWire with its PulseAudio service), on either sound path or
// both at once, with optional stalls and CPU load:
//   - server path: the program records the server's feed (PulseAudio's pipe
//     source, PipeWire's steady line source) and plays into its pipe sink;
//   - legacy path: the program finds no sound server at its own address and
//     streams through ALSA, on a card of ALSA's own `pulse` plugins that
//     reach the same kind of private server.
// A tone and a slow sweep are fed in real time; what the pipe sink played is
// walked against the block processor run offline (tests/support's
// TallyOutput) and the run is told as blocks of 2048 frames matched, lost,
// played again and silence inserted, with the program's CPU time per second
// of audio and its resident memory.
//
//   soak [--path server|legacy|both] [--server pulseaudio|pipewire]
//        [--minutes M] [--rate 22050|44100] [--size 16|24|32] [--load N]
//        [--ui-stall S] [--server-stall S] [--stall-every T]
//
// --load N runs N busy loops beside the program. --ui-stall holds the
// program's UI thread alone (ptrace) for S seconds, --server-stall stops the
// server (SIGSTOP) for S seconds, each every T seconds (default 60), the
// server's half a period after the UI's. With --path both (the default) the
// two paths run at the same time, each with its own server.
#include "e2e_comparison.h"
#include "e2e_program.h"
#include "private_alsa_config.h"
#include "private_pipewire_server.h"
#include "private_pulse_server.h"
#include "process_stats.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tonquill {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Options {
    std::string path = "both";
    std::string server = "pulseaudio";
    double minutes = 1.0;
    int rate = 22050;
    int sizeKiB = 16;
    int load = 0;
    double uiStall = 0.0;
    double serverStall = 0.0;
    double stallEvery = 60.0;
};

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--path")
            o.path = value;
        else if (arg == "--server")
            o.server = value;
        else if (arg == "--minutes")
            o.minutes = std::atof(value);
        else if (arg == "--rate")
            o.rate = std::atoi(value);
        else if (arg == "--size")
            o.sizeKiB = std::atoi(value);
        else if (arg == "--load")
            o.load = std::atoi(value);
        else if (arg == "--ui-stall")
            o.uiStall = std::atof(value);
        else if (arg == "--server-stall")
            o.serverStall = std::atof(value);
        else if (arg == "--stall-every")
            o.stallEvery = std::atof(value);
        else
            return false;
    }
    return (o.path == "server" || o.path == "legacy" || o.path == "both") &&
           (o.server == "pulseaudio" || o.server == "pipewire") && o.minutes > 0 &&
           (o.rate == 22050 || o.rate == 44100) && (o.sizeKiB == 16 || o.sizeKiB == 24 || o.sizeKiB == 32) &&
           o.load >= 0 && o.uiStall >= 0 && o.serverStall >= 0 && o.stallEvery > 0;
}

// Resident memory of a process in MiB, from /proc; negative when it cannot
// be read.
double RssMiB(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1.0;
}

// Holds the UI thread of a process (its main thread) for a while, leaving
// its other threads running: the thread is attached with ptrace, stopped,
// and let go. False when the system refuses.
bool HoldMainThread(pid_t pid, Seconds hold)
{
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0)
        return false;
    bool held = ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0;
    int status = 0;
    held = held && waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
    if (held)
        std::this_thread::sleep_for(hold);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return held;
}

struct Stalls {
    int ui = 0;
    int server = 0;
    int refused = 0;
};

// Stalls at every period until told to stop.
class Staller {
public:
    Staller(const Options& o, pid_t program, test::PrivateSoundServer& server)
        : thread_([this, o, program, &server] {
              const auto period = std::chrono::duration_cast<Clock::duration>(Seconds(o.stallEvery));
              auto next = Clock::now() + period / 2;
              while (Sleep(next)) {
                  if (o.uiStall > 0) {
                      if (HoldMainThread(program, Seconds(o.uiStall)))
                          ++counts_.ui;
                      else
                          ++counts_.refused;
                  }
                  if (o.serverStall > 0 && Sleep(next + period / 2)) {
                      server.Freeze();
                      std::this_thread::sleep_for(Seconds(o.serverStall));
                      server.Thaw();
                      ++counts_.server;
                  }
                  next += period;
              }
          })
    {
    }
    ~Staller() { Stop(); }

    Stalls Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return counts_;
    }

private:
    // Sleeps until `until` in short steps; false once told to stop.
    bool Sleep(Clock::time_point until)
    {
        while (!stop_ && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !stop_;
    }

    std::atomic<bool> stop_{false};
    Stalls counts_;
    std::thread thread_;
};

std::string Blocks(std::int64_t frames)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%lld frames)", static_cast<double>(frames) / 2048.0,
                  static_cast<long long>(frames));
    return text;
}

// One path's run; returns 0 when the output could be walked to its end.
// `fedFd` gets a byte once the feed has ended (the load can stop then).
int RunPath(const Options& o, bool legacy, int fedFd)
{
    const bool pipewire = o.server == "pipewire";
    const std::string name =
        std::string(legacy ? "legacy path (ALSA's pulse plugins)" : "server path (PulseAudio streams)") +
        (pipewire ? " on PipeWire" : "");
    std::unique_ptr<test::PrivateSoundServer> owned;
    const char* source = test::PrivatePulseServer::FeedSource;
    const char* sink = test::PrivatePulseServer::CollectSink;
    if (pipewire) {
        test::PrivatePipeWireServerOptions serverOptions;
        serverOptions.rate = static_cast<unsigned>(o.rate);
        owned = std::make_unique<test::PrivatePipeWireServer>(serverOptions);
        source = test::PrivatePipeWireServer::LineSource;
        sink = test::PrivatePipeWireServer::CollectSink;
    } else {
        test::PrivatePulseServerOptions serverOptions;
        serverOptions.rate = static_cast<unsigned>(o.rate);
        owned = std::make_unique<test::PrivatePulseServer>(serverOptions);
    }
    test::PrivateSoundServer& server = *owned;
    if (!server.Start()) {
        std::cout << name << ": the server did not start: " << server.Error() << "\n";
        return 1;
    }
    test::PrivateAlsaConfig alsa;
    QTemporaryDir config;
    test::EndToEndSettings settings{QString::fromLatin1(source), QString::fromLatin1(sink),
                                    o.rate == 44100 ? QStringLiteral("0") : QStringLiteral("2"), o.sizeKiB};
    auto environment = server.ClientEnvironment();
    if (legacy) {
        constexpr const char* Card = "tq_pulse";
        alsa.AddPulseCard(Card, "Tonquill Soak Card", server.ServerAddress(), sink, source);
        if (!alsa.Start()) {
            std::cout << name << ": " << alsa.Error() << "\n";
            return 1;
        }
        settings.input = settings.output = QString::fromLatin1(Card);
        environment = alsa.Environment();
        environment.emplace_back("PULSE_SERVER", "unix:" + config.filePath(QStringLiteral("no-server")).toStdString());
    }
    test::WriteEndToEndSettings(config, settings);
    QProcess program;
    if (!test::StartProgram(program, config, environment) || !test::WaitUntilRecording(server, program)) {
        std::cout << name << ": the program did not start recording\n";
        return 1;
    }
    const auto pid = static_cast<pid_t>(program.processId());

    const int signalSeconds = static_cast<int>(o.minutes * 60.0 + 0.5);
    const test::SignalTiming timing{3, signalSeconds, 0};
    const std::vector<std::int16_t> input = test::MakeInput(o.rate, timing);
    double rssFirst = -1.0, rssMax = 0.0, rssLast = 0.0;
    const double cpu0 = bench::ProcessCpuSeconds(pid);
    const auto t0 = Clock::now();
    auto lastSample = t0;
    Staller staller(o, pid, server);
    const bool fed = server.FeedInRealTime(input, o.rate, [&] {
        const auto now = Clock::now();
        if (now - lastSample >= std::chrono::seconds(1)) {
            lastSample = now;
            rssLast = RssMiB(pid);
            rssMax = std::max(rssMax, rssLast);
            if (rssFirst < 0 && now - t0 >= std::chrono::seconds(10))
                rssFirst = rssLast;
        }
        return program.state() == QProcess::Running;
    });
    const Stalls stalls = staller.Stop();
    [[maybe_unused]] auto told = ::write(fedFd, "x", 1);
    const double cpu = bench::ProcessCpuSeconds(pid) - cpu0;
    const double wall = Seconds(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool running = program.state() == QProcess::Running;
    const std::vector<std::uint8_t> bytes = server.Collected();
    program.kill();
    program.waitForFinished(10000);

    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    const test::Tally t = test::TallyOutput(out, input, o.rate, timing, 1, std::int64_t{8} * o.rate);

    std::ostringstream report;
    report << name << ", " << o.rate << " Hz, " << o.sizeKiB << " KiB, " << o.minutes << " min of audio in "
           << static_cast<int>(wall) << " s, " << o.load << " busy loops";
    if (o.uiStall > 0 || o.serverStall > 0)
        report << ", stalls every " << o.stallEvery << " s: UI thread " << o.uiStall << " s x " << stalls.ui
               << (stalls.refused > 0 ? " (" + std::to_string(stalls.refused) + " refused)" : std::string())
               << ", server " << o.serverStall << " s x " << stalls.server;
    report << "\n";
    if (!fed || !running)
        report << "  " << (fed ? "the program ended early" : "the pipe source took no more input") << "\n";
    report << "  blocks matched " << Blocks(t.matched) << ", lost " << Blocks(t.lost) << ", repeated "
           << Blocks(t.repeated) << ", silence inserted " << Blocks(t.silence) << ", other " << Blocks(t.other)
           << ", jumps " << t.jumps << "\n";
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "  CPU %.1f ms per second of audio; RSS %.1f MiB after 10 s, %.1f MiB at most, %.1f MiB at the end\n",
                  1000.0 * cpu / (static_cast<double>(input.size() / 2) / o.rate), rssFirst, rssMax, rssLast);
    report << figures;
    if (!t.ok)
        report << "  walk stopped: " << t.problem << "\n";
    for (const std::string& event : t.events)
        report << "    " << event << "\n";
    std::cout << report.str() << std::flush;
    return t.ok && fed && running ? 0 : 1;
}

int RunInChild(const Options& o, bool legacy, int fedFd, int argc, char** argv)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    QCoreApplication app(argc, argv);
    std::_Exit(RunPath(o, legacy, fedFd));
}

} // namespace
} // namespace tonquill

int main(int argc, char** argv)
{
    using namespace tonquill;
    Options o;
    if (!Parse(argc, argv, o)) {
        std::cerr << "usage: soak [--path server|legacy|both] [--server pulseaudio|pipewire] [--minutes M]\n"
                     "            [--rate 22050|44100] [--size 16|24|32] [--load N] [--ui-stall S] [--server-stall S]\n"
                     "            [--stall-every T]\n";
        return 2;
    }
    std::vector<pid_t> busy;
    for (int i = 0; i < o.load; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned spin = 0;
            for (;;)
                spin = spin + 1u;
        }
        if (pid > 0)
            busy.push_back(pid);
    }
    int fed[2] = {-1, -1};
    if (pipe(fed) != 0) {
        std::cerr << "soak: cannot make a pipe\n";
        return 1;
    }
    std::vector<pid_t> runs;
    if (o.path != "legacy")
        runs.push_back(RunInChild(o, false, fed[1], argc, argv));
    if (o.path != "server")
        runs.push_back(RunInChild(o, true, fed[1], argc, argv));
    close(fed[1]);
    // The load ends once every run has fed its input (or ended), before
    // the runs walk their output.
    char byte = 0;
    for (std::size_t told = 0; told < runs.size() && read(fed[0], &byte, 1) == 1;)
        ++told;
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    int result = 0;
    for (pid_t run : runs) {
        int status = 0;
        if (run < 0 || waitpid(run, &status, 0) != run || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = 1;
    }
    return result;
}
