// The block processor beside its peer: the chain a station would script
// offline with sox (high-pass, low-pass, ten equalizers, bass, treble, and
// compand for the AGC or vol for the manual gain), run on the same generated
// audio in the same run. Prints microseconds per 2048-frame block of both,
// min and median over the rounds, and how many times faster the block
// processor is (sox's median over its median).
//
//   bench_sox_peer [--seconds=S] [--rounds=N]
//
// Without sox on the PATH only the block processor's figures are printed.
#include "dsp_rig.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment handed to posix_spawn, so sox sees the same PATH and settings as this program.
extern char** environ;

namespace tonquill {
namespace {

using Clock = std::chrono::steady_clock;

// The curve both chains apply: band i at 2 x ((i % 5) - 2) dB, bass +6 dB,
// treble -6 dB (the block processor's benchmark set-up).
double BandDb(int i)
{
    // Cycles every five bands: bands 0..4 get -4, -2, 0, +2, +4 dB, and bands 5..9 repeat them.
    return 2.0 * ((i % 5) - 2);
}
constexpr double BassDb = 6.0;
constexpr double TrebleDb = -6.0;
// The same number serves as the block processor's manual gain and as the argument of sox's vol
// effect.
constexpr int ManualGain = 10;

class QuietWindow : public BlockProcessorWindow {
public:
    // Accumulates the progress values so the window calls leave a result that is read later.
    double sink = 0.0;
    bool GateEnabled() override { return true; }
    int GateValue() override { return 5; }
    void SetInputLamp(LampColour) override {}
    int ManualGain() override { return tonquill::ManualGain; }
    void SetProgress(double level, double AvgLevel) override { sink += level + AvgLevel; }
};

// Stereo noise and tones whose level drifts, so the AGC keeps moving.
std::vector<SampleBlock> Audio(int rate, double seconds)
{
    // Frames are rounded and the block count rounded up: 120 s at 44100 Hz is 5292000 frames,
    // which needs 2584 blocks; the last block is filled to its full 2048 frames.
    const long frames = std::lround(seconds * rate);
    std::vector<SampleBlock> blocks(static_cast<std::size_t>((frames + 2047) / 2048));
    // A xorshift generator with a fixed seed, so every run and both chains get identical audio.
    std::uint64_t noise = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        // The top 53 bits divided by 2^52 lie in [0, 2), so after subtracting 1 each value lies in
        // [-1, 1).
        return static_cast<double>(noise >> 11) / static_cast<double>(1ull << 52) - 1.0;
    };
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (int k = 0; k < 2048; ++k) {
            const double t = static_cast<double>(b * 2048 + k) / rate;
            // A gain between 0.1 and 1.0 that completes a cycle every 10 seconds.
            const double level = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 0.1 * t);
            // Peaks reach at most 3000 + 9000 + 4000 = 16000 on the left and 15000 on the right,
            // so the scaled values fit a 16-bit sample.
            const double left = 3000 * next() + 9000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                4000 * std::sin(2 * std::numbers::pi * 1700 * t);
            const double right = 3000 * next() + 8000 * std::sin(2 * std::numbers::pi * 700 * t) +
                                 4000 * std::sin(2 * std::numbers::pi * 2900 * t);
            blocks[b][2 * k] = static_cast<std::int16_t>(std::lround(level * left));
            blocks[b][2 * k + 1] = static_cast<std::int16_t>(std::lround(level * right));
        }
    }
    return blocks;
}

// Microseconds per block of ProcessBlock over all blocks.
double TimeBlockProcessor(const std::vector<SampleBlock>& blocks, int rate, bool agc)
{
    test::DspRig rig(rate, 50);
    for (int i = 0; i < 10; ++i)
        rig.dsp.EqBandGain[i] = std::pow(10.0, BandDb(i) / 20.0);
    rig.dsp.BassGain = std::pow(10.0, BassDb / 20.0);
    rig.dsp.TrebleGain = std::pow(10.0, TrebleDb / 20.0);
    // The curve is built after all gains are set, so it takes them into account.
    rig.dsp.BuildEqCurve();
    rig.dsp.AgcOn = agc ? 1 : 0;
    rig.dsp.AgcHangBlocks = 12;
    rig.dsp.AgcRampSamples = 88;
    QuietWindow window;
    SampleBlock out{};
    long checksum = 0;
    const auto start = Clock::now();
    for (const SampleBlock& in : blocks) {
        rig.dsp.ProcessBlock(in, out, window);
        // The index depends on the running checksum, so each block's output is read and the reads
        // chain from one block to the next; 2 x (checksum & 1023) always lands on a left sample of
        // the first 1024 frames.
        checksum += out[2 * (checksum & 1023)];
    }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    // The condition is there only so the checksum and the progress sink are used; nothing
    // meaningful is printed.
    if (checksum == 42 && window.sink == 42.0)
        std::puts("");
    return elapsed.count() / static_cast<double>(blocks.size());
}

std::optional<std::string> FindOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::nullopt;
    std::string rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        // An empty PATH entry stands for the current directory: with "/usr/bin::/bin" the checks
        // are /usr/bin/sox, ./sox and /bin/sox, in that order.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            break;
        rest.erase(0, colon + 1);
    }
    return std::nullopt;
}

std::string Number(double v)
{
    char text[32];
    // %g prints whole dB values without decimals, so -4.0 becomes "-4".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The sox chain's arguments, reading raw 16-bit stereo from `input` and
// writing nowhere (sox's null output still runs every effect).
std::vector<std::string> SoxArguments(const std::string& input, int rate, bool agc)
{
    // -n is the null output and -V1 keeps sox to error messages; the low-pass sits 300 Hz below
    // Nyquist: 21750 Hz at 44100 Hz and 10725 Hz at 22050 Hz.
    std::vector<std::string> args = {"sox",
                                     "-q",
                                     "-V1",
                                     "-t",
                                     "raw",
                                     "-r",
                                     std::to_string(rate),
                                     "-e",
                                     "signed-integer",
                                     "-b",
                                     "16",
                                     "-c",
                                     "2",
                                     input,
                                     "-n",
                                     "highpass",
                                     "50",
                                     "lowpass",
                                     std::to_string(rate / 2 - 300)};
    const std::int16_t(&bands)[10][3] = test::DefaultBands;
    for (int i = 0; i < 10; ++i) {
        // Column 0 of each band gives the frequency and columns 2 minus 1 the width, passed in Hz
        // by the "h" suffix.
        args.insert(args.end(), {"equalizer", std::to_string(bands[i][0]),
                                 std::to_string(bands[i][2] - bands[i][1]) + "h", Number(BandDb(i))});
    }
    args.insert(args.end(), {"bass", Number(BassDb), "200", "treble", Number(TrebleDb), "2000"});
    if (agc)
        args.insert(args.end(), {"compand", "0.002,0.3", "6:-70,-60,-6", "-3", "-90"});
    else
        args.insert(args.end(), {"vol", std::to_string(ManualGain)});
    return args;
}

// Microseconds per block of the sox chain, or nothing when it failed. sox
// may report a failed effect and still exit with 0, so anything it writes
// to its error output counts as a failure.
std::optional<double> TimeSox(const std::string& sox, const std::vector<std::string>& args, std::size_t blocks)
{
    std::vector<char*> argv;
    // The pointers point into args, which must outlive the spawn; posix_spawn takes non-const char
    // pointers, hence the cast.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // sox's error output goes to a temporary file so it can be checked and echoed after the run.
    posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), STDERR_FILENO);
    // The time includes starting the process and reading the input file, not only the effects.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, sox.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    std::fseek(errors, 0, SEEK_END);
    const long written = std::ftell(errors);
    if (written > 0) {
        std::rewind(errors);
        char line[256];
        while (std::fgets(line, sizeof line, errors) != nullptr)
            std::fprintf(stderr, "sox: %s", line);
    }
    std::fclose(errors);
    // A failed spawn, an abnormal end, a nonzero exit and any error output all count as failure.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || written > 0)
        return std::nullopt;
    return elapsed.count() / static_cast<double>(blocks);
}

struct Figures {
    double min, median;
};

Figures Summary(std::vector<double> values)
{
    // The vector is a copy, so sorting leaves the caller's order alone; it must hold at least one
    // value. For {3, 1, 4, 2} the median is (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

int Run(double seconds, int rounds)
{
    const std::optional<std::string> sox = FindOnPath("sox");
    std::printf("%g s of stereo noise and tones per round, %d rounds; microseconds per 2048-frame block\n", seconds,
                rounds);
    if (!sox)
        std::printf("sox is not on the PATH: the peer chain is left out\n");
    std::printf("%-6s %-7s %22s %22s %8s\n", "rate", "gain", "ProcessBlock min/med", "sox chain min/med", "ratio");

    for (const int rate : {44100, 22050}) {
        const std::vector<SampleBlock> blocks = Audio(rate, seconds);
        // mkstemp replaces the six X's in place, so the template must be a writable array.
        char path[] = "/tmp/tonquill-sox-peer-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) {
            std::perror("mkstemp");
            return 1;
        }
        // Whole blocks are written, the padding of the last block included, so sox processes
        // exactly the frames ProcessBlock does and the per-block figures compare.
        for (const SampleBlock& block : blocks) {
            if (::write(fd, block.data(), 4096 * sizeof(std::int16_t)) !=
                static_cast<ssize_t>(4096 * sizeof(std::int16_t))) {
                std::perror("write");
                ::close(fd);
                ::unlink(path);
                return 1;
            }
        }
        ::close(fd);

        for (const bool agc : {true, false}) {
            std::vector<double> ours, theirs;
            bool soxFailed = false;
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(TimeBlockProcessor(blocks, rate, agc));
                // After one failure sox is not run again for this gain mode, and its column shows
                // "sox failed".
                if (sox && !soxFailed) {
                    if (const std::optional<double> t = TimeSox(*sox, SoxArguments(path, rate, agc), blocks.size()))
                        theirs.push_back(*t);
                    else
                        soxFailed = true;
                }
            }
            const Figures o = Summary(ours);
            std::printf("%-6d %-7s %10.1f / %9.1f", rate, agc ? "AGC" : "manual", o.min, o.median);
            if (!theirs.empty() && !soxFailed) {
                const Figures t = Summary(theirs);
                // The ratio is sox's median over ProcessBlock's median: 300 against 30
                // microseconds prints 10.0x.
                std::printf(" %10.1f / %9.1f %7.1fx\n", t.min, t.median, t.median / o.median);
            } else {
                std::printf(" %22s %8s\n", soxFailed ? "sox failed" : "-", "-");
            }
            // Each row is flushed as it is finished, so progress shows during long runs.
            std::fflush(stdout);
        }
        ::unlink(path);
    }
    return 0;
}

} // namespace
} // namespace tonquill

int main(int argc, char** argv)
{
    double seconds = 120.0;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        // atof and atoi give 0 for text that is not a number, which the range check then rejects.
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);
        else {
            std::fprintf(stderr, "usage: %s [--seconds=S] [--rounds=N]\n", argv[0]);
            return 2;
        }
    }
    // The negated comparison also rejects a NaN seconds value.
    if (!(seconds > 0.0) || seconds > 3600.0 || rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "seconds must lie in (0, 3600] and rounds in 1..100\n");
        return 2;
    }
    return tonquill::Run(seconds, rounds);
}
