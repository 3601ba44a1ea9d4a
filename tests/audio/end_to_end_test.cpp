// The real program on a private PulseAudio server: a tone and a sweep go
// into the pipe source, and what comes out of the pipe sink must be the
// block processor's output for the same input, sample for sample (within
// one LSB), over more than 20 seconds.
//
// With a flat equalizer, manual gain and no AGC the processor is nearly a
// fixed filter (a 2048-tap band-pass applied by overlap-add): the reference
// finds where the program's capture cut the blocks by trying every cut on a
// short stretch, then processes the whole input with that cut. Silence that the server plays when the program falls
// behind is counted and reported; any other difference fails, so a block
// lost, repeated or reordered is caught.
#include "block_processor.h"
#include "bufmath_calls.h"
#include "dsp_rig.h"
#include "late_library.h"
#include "private_pulse_server.h"
#include "program_state.h"
#include "settings_store.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace tonquill::test {
namespace {

using namespace std::chrono_literals;

constexpr int LeadInSeconds = 3;    // silence while the program starts
constexpr int SignalSeconds = 23;   // tone and sweep
constexpr int CompareSeconds = 20;  // compared after the pipeline's delay

// Tone plus a sweep over the pass band, starting at full size so that no
// block is half below the gate.
std::vector<std::int16_t> MakeInput(int rate)
{
    const std::int64_t lead = std::int64_t{LeadInSeconds} * rate;
    const std::int64_t frames = lead + std::int64_t{SignalSeconds} * rate;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
    const double top = rate / 2.0 - 600.0;
    double phase = 0.0;
    for (std::int64_t i = lead; i < frames; ++i) {
        const double t = static_cast<double>(i - lead) / rate;
        const double sweepHz = 100.0 + (top - 100.0) * t / SignalSeconds;
        phase += 2 * std::numbers::pi * sweepHz / rate;
        const double tone = std::cos(2 * std::numbers::pi * 1000.0 * t);
        samples[2 * i] = static_cast<std::int16_t>(std::lround(6000.0 * tone + 5000.0 * std::cos(phase)));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(4000.0 * tone - 6000.0 * std::sin(phase)));
    }
    return samples;
}

// The processor set up as the program's settings leave it: flat curve,
// 50 Hz corner, no AGC, manual gain 1.
class Reference {
public:
    explicit Reference(int rate) : dsp_(state_, bufmath_)
    {
        state_.SampleRateHz = rate;
        state_.HighPassHz = 50;
        dsp_.AllocateDspArrays();
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 3; ++j)
                dsp_.EqBands[i][j] = DefaultBands[i][j];
        dsp_.BinWidthHz = rate / 4096.0;
        dsp_.InitHighPass(50, rate / 2 - 300);
        dsp_.EqBandGain.fill(1.0);
        dsp_.BassGain = 1.0;
        dsp_.TrebleGain = 1.0;
        dsp_.BuildEqCurve();
        dsp_.AgcOn = 0;
        window_.manualGain = 1;
    }

    // The output for input frames [from, to), blocks cut at `cut` + 2048 k;
    // processing starts at the last cut at or before `quietFrom` (where the
    // input is silent, so that nothing before it matters).
    std::vector<std::int16_t> Process(const std::vector<std::int16_t>& input, std::int64_t cut,
                                      std::int64_t quietFrom, std::int64_t from, std::int64_t to)
    {
        std::fill(dsp_.OverlapRe.data(), dsp_.OverlapRe.data() + 2049, 0.0);
        std::fill(dsp_.OverlapIm.data(), dsp_.OverlapIm.data() + 2049, 0.0);
        const auto frames = static_cast<std::int64_t>(input.size() / 2);
        std::vector<std::int16_t> out(input.size());
        std::int64_t at = cut + (quietFrom - cut) / 2048 * 2048;
        SampleBlock in{}, processed{};
        for (; at < to && at + 2048 <= frames; at += 2048) {
            std::copy_n(input.begin() + 2 * at, 4096, in.begin());
            dsp_.ProcessBlock(in, processed, window_);
            if (at + 2048 > from)
                std::copy_n(processed.begin(), 4096, out.begin() + 2 * at);
        }
        return out;
    }

private:
    ProgramState state_;
    BufMathCalls bufmath_;
    ProcessingState dsp_;
    RecordingWindow window_;
};

struct Match {
    bool ok = false;
    std::int64_t insertedSilence = 0;  // frames
    std::int64_t compared = 0;         // frames
    std::int64_t delay = 0;            // frames, from input to output
    std::string problem;
};

bool FrameMatches(const std::vector<std::int16_t>& out, std::int64_t o, const std::vector<std::int16_t>& ref,
                  std::int64_t r, int tolerance = 1)
{
    return std::abs(out[2 * o] - ref[2 * r]) <= tolerance && std::abs(out[2 * o + 1] - ref[2 * r + 1]) <= tolerance;
}

bool RunMatches(const std::vector<std::int16_t>& out, std::int64_t o, const std::vector<std::int16_t>& ref,
                std::int64_t r, std::int64_t frames, int tolerance)
{
    for (std::int64_t k = 0; k < frames; ++k)
        if (!FrameMatches(out, o + k, ref, r + k, tolerance))
            return false;
    return true;
}

bool Silent(const std::vector<std::int16_t>& out, std::int64_t o) { return out[2 * o] == 0 && out[2 * o + 1] == 0; }

// Finds the reference's signal in the output and the program's block cut,
// then walks both; runs of silence in the output are passed over and counted.
Match Compare(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& input, int rate)
{
    Match m;
    Reference reference(rate);
    const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
    const std::int64_t lead = std::int64_t{LeadInSeconds} * rate;
    const std::int64_t start = lead + 2 * std::int64_t{rate};  // past the start-up of the streams
    const std::int64_t end = start + std::int64_t{CompareSeconds} * rate;
    constexpr std::int64_t Probe = 256;
    // Roughly (the cut moves samples by a few units): where the output holds
    // the reference's frames from `start` on.
    const std::vector<std::int16_t> rough = reference.Process(input, 0, lead - 4096, start, start + Probe);
    std::int64_t o = -1;
    for (std::int64_t c = 0; c + Probe < outFrames && o < 0; ++c)
        if (RunMatches(out, c, rough, start, Probe, 8))
            o = c;
    if (o < 0) {
        m.problem = "the reference's signal never appears in the output";
        return m;
    }
    // Exactly: the block cut that gives these frames within one unit.
    std::int64_t cut = -1;
    for (std::int64_t c = 0; c < 2048 && cut < 0; ++c)
        if (RunMatches(out, o, reference.Process(input, c, lead - 4096, start, start + Probe), start, Probe, 1))
            cut = c;
    if (cut < 0) {
        m.problem = "no block cut gives the output within one unit";
        return m;
    }
    const std::vector<std::int16_t> ref = reference.Process(input, cut, lead - 4096, start, end);
    m.delay = o - start;
    for (std::int64_t r = start; r < end; ++r, ++o) {
        if (o >= outFrames) {
            m.problem = "the output ends at reference frame " + std::to_string(r);
            return m;
        }
        if (FrameMatches(out, o, ref, r))
            continue;
        std::int64_t gap = 0;
        while (o + gap < outFrames && Silent(out, o + gap))
            ++gap;
        if (gap > 0 && o + gap < outFrames && FrameMatches(out, o + gap, ref, r)) {
            m.insertedSilence += gap;
            o += gap;
            continue;
        }
        m.problem = "reference frame " + std::to_string(r) + " (output frame " + std::to_string(o) +
                    "): output " + std::to_string(out[2 * o]) + "/" + std::to_string(out[2 * o + 1]) +
                    ", expected " + std::to_string(ref[2 * r]) + "/" + std::to_string(ref[2 * r + 1]);
        return m;
    }
    m.compared = end - start;
    m.ok = true;
    return m;
}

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

    // The program's settings: the pipe devices, the rate and size, a flat
    // preset with manual gain 1, no warnings.
    QTemporaryDir config;
    {
        SettingsStore settings(config.filePath(QStringLiteral("Tonquill/Tonquill.ini")));
        auto put = [&](const char* section, const char* name, const QString& value) {
            settings.WriteSetting(QString::fromLatin1(section), QString::fromLatin1(name), value);
        };
        put("SoundCard", "LineInput", QString::fromLatin1(PrivatePulseServer::FeedSource));
        put("SoundCard", "Output", QString::fromLatin1(PrivatePulseServer::CollectSink));
        put("SoundCard", "SampleRate", c.rate == 44100 ? QStringLiteral("0") : QStringLiteral("2"));
        put("SoundCard", "Size", QString::number(c.sizeKiB));
        put("SoundCard", "HighPass", QStringLiteral("50"));
        put("Soundcard", "OutputMixer", QStringLiteral("x"));
        put("Warnings", "NeverSeeWarn", QStringLiteral("0"));
        put("Preset", "PresetName", QStringLiteral("Preset0"));
        put("Preset0", "On", QStringLiteral("0"));
        put("Preset0", "Manual Gain", QStringLiteral("1"));
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : server.ClientEnvironment())
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromStdString(ProgramFolder() + "/tonquill"), {});
    if (!program.waitForStarted(10000)) {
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
    const std::vector<std::int16_t> input = MakeInput(c.rate);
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
    return Compare(out, input, c.rate);
}

// A machine that stalls long enough for the server to take the playback
// ring's data in a burst makes the engine move its play position back (a
// cursor collision), which repeats audio; such a run is reported and tried
// again. A fault of the engine fails every attempt.
TEST_P(EndToEndTest, PipeSinkPlaysTheProcessedPipeSource)
{
    const EndToEndCase c = GetParam();
    constexpr int Attempts = 3;
    Match m;
    for (int attempt = 1; attempt <= Attempts && !m.ok; ++attempt) {
        m = RunOnce(c);
        if (!m.ok)
            std::cout << "attempt " << attempt << ": " << m.problem << " (inserted silence "
                      << m.insertedSilence << " frames before it)\n";
    }
    ASSERT_TRUE(m.ok) << m.problem;
    EXPECT_GE(m.compared, std::int64_t{CompareSeconds} * c.rate);
    std::cout << "rate " << c.rate << " size " << c.sizeKiB << " KiB: " << m.compared
              << " frames matched, delay " << m.delay << " frames (" << 1000.0 * m.delay / c.rate
              << " ms), inserted silence " << m.insertedSilence << " frames\n";
    RecordProperty("DelayFrames", static_cast<int>(m.delay));
    RecordProperty("InsertedSilenceFrames", static_cast<int>(m.insertedSilence));
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, EndToEndTest,
                         ::testing::Values(EndToEndCase{44100, 16}, EndToEndCase{44100, 24},
                                           EndToEndCase{44100, 32}, EndToEndCase{22050, 16},
                                           EndToEndCase{22050, 24}, EndToEndCase{22050, 32}),
                         [](const auto& info) {
                             return "Hz" + std::to_string(info.param.rate) + "_KiB" +
                                    std::to_string(info.param.sizeKiB);
                         });

}  // namespace
}  // namespace tonquill::test
