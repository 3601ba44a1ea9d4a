#include "e2e_comparison.h"

#include "block_processor.h"
#include "bufmath_calls.h"
#include "dsp_rig.h"
#include "program_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tonquill::test {

std::vector<std::int16_t> MakeInput(int rate, const SignalTiming& timing)
{
    const std::int64_t lead = std::int64_t{timing.leadInSeconds} * rate;
    const std::int64_t frames = lead + std::int64_t{timing.signalSeconds} * rate;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
    const double top = rate / 2.0 - 600.0;
    double phase = 0.0;
    for (std::int64_t i = lead; i < frames; ++i) {
        const double t = static_cast<double>(i - lead) / rate;
        const double sweepHz = 100.0 + (top - 100.0) * t / timing.signalSeconds;
        phase += 2 * std::numbers::pi * sweepHz / rate;
        const double tone = std::cos(2 * std::numbers::pi * 1000.0 * t);
        samples[2 * i] = static_cast<std::int16_t>(std::lround(6000.0 * tone + 5000.0 * std::cos(phase)));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(4000.0 * tone - 6000.0 * std::sin(phase)));
    }
    return samples;
}

namespace {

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
    std::vector<std::int16_t> Process(const std::vector<std::int16_t>& input, std::int64_t cut, std::int64_t quietFrom,
                                      std::int64_t from, std::int64_t to)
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

bool Silent(const std::vector<std::int16_t>& out, std::int64_t o)
{
    return out[2 * o] == 0 && out[2 * o + 1] == 0;
}

} // namespace

// Finds the reference's signal in the output and the program's block cut,
// then walks both; runs of silence in the output are passed over and counted.
Match Compare(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& input, int rate,
              const SignalTiming& timing)
{
    Match m;
    Reference reference(rate);
    const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
    const std::int64_t lead = std::int64_t{timing.leadInSeconds} * rate;
    const std::int64_t start = lead + 2 * std::int64_t{rate}; // past the start-up of the streams
    const std::int64_t end = start + std::int64_t{timing.compareSeconds} * rate;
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
        m.problem = "reference frame " + std::to_string(r) + " (output frame " + std::to_string(o) + "): output " +
                    std::to_string(out[2 * o]) + "/" + std::to_string(out[2 * o + 1]) + ", expected " +
                    std::to_string(ref[2 * r]) + "/" + std::to_string(ref[2 * r + 1]);
        return m;
    }
    m.compared = end - start;
    m.ok = true;
    return m;
}

} // namespace tonquill::test
