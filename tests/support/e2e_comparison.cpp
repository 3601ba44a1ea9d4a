#include "e2e_comparison.h"

#include "block_processor.h"
#include "bufmath_calls.h"
#include "dsp_rig.h"
#include "program_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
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
        SetUpCore(dsp_, state_);
        dsp_.AgcOn = 0;
        window_.manualGain = 1;
    }

    // The output for input frames [from, to), blocks cut at `cut` + 2048 k;
    // processing starts at the last cut at or before `quietFrom` (where the
    // input is silent, so that nothing before it matters).
    std::vector<std::int16_t> Process(const std::vector<std::int16_t>& input, std::int64_t cut, std::int64_t quietFrom,
                                      std::int64_t from, std::int64_t to)
    {
        std::vector<std::int16_t> out(input.size());
        Run(input, cut, quietFrom, from, to, out, 0);
        return out;
    }

    // Frames [from, to) alone (out[0] is frame `from`); processing starts a
    // block before the block holding `from`, which is all the history the
    // overlap carries.
    std::vector<std::int16_t> Stretch(const std::vector<std::int16_t>& input, std::int64_t cut, std::int64_t from,
                                      std::int64_t to)
    {
        std::vector<std::int16_t> out(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)) * 2);
        Run(input, cut, std::max<std::int64_t>(from - 2048, cut), from, to, out, from);
        return out;
    }

private:
    void Run(const std::vector<std::int16_t>& input, std::int64_t cut, std::int64_t quietFrom, std::int64_t from,
             std::int64_t to, std::vector<std::int16_t>& out, std::int64_t outFirst)
    {
        std::fill(dsp_.OverlapRe.data(), dsp_.OverlapRe.data() + 2049, 0.0);
        std::fill(dsp_.OverlapIm.data(), dsp_.OverlapIm.data() + 2049, 0.0);
        const auto frames = static_cast<std::int64_t>(input.size() / 2);
        const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
        std::int64_t at = cut + (quietFrom - cut) / 2048 * 2048;
        SampleBlock in{}, processed{};
        for (; at < to && at + 2048 <= frames; at += 2048) {
            std::copy_n(input.begin() + 2 * at, 4096, in.begin());
            dsp_.ProcessBlock(in, processed, window_);
            for (std::int64_t f = std::max(at, from); f < std::min(at + 2048, to); ++f) {
                const std::int64_t o = f - outFirst;
                if (o >= 0 && o < outFrames) {
                    out[2 * o] = processed[2 * (f - at)];
                    out[2 * o + 1] = processed[2 * (f - at) + 1];
                }
            }
        }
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

// The first output frame from which `frames` frames (not the output's last)
// match ref's frames from r on within tolerance; -1 when none does.
std::int64_t FindRun(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& ref, std::int64_t r,
                     std::int64_t frames, int tolerance)
{
    const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
    for (std::int64_t c = 0; c + frames < outFrames; ++c)
        if (RunMatches(out, c, ref, r, frames, tolerance))
            return c;
    return -1;
}

bool Silent(const std::vector<std::int16_t>& out, std::int64_t o)
{
    return out[2 * o] == 0 && out[2 * o + 1] == 0;
}

// The frames of silence inserted at o: a run of silence after which the
// output goes on with reference frame r; 0 when there is none.
std::int64_t InsertedSilence(const std::vector<std::int16_t>& out, std::int64_t o, const std::vector<std::int16_t>& ref,
                             std::int64_t r)
{
    const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
    std::int64_t gap = 0;
    while (o + gap < outFrames && Silent(out, o + gap))
        ++gap;
    return gap > 0 && o + gap < outFrames && FrameMatches(out, o + gap, ref, r) ? gap : 0;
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
    std::int64_t o = FindRun(out, rough, start, Probe, 8);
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
        if (const std::int64_t gap = InsertedSilence(out, o, ref, r); gap > 0) {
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

namespace {

constexpr std::int64_t TallyProbe = 256;
constexpr std::size_t TallyEventsKept = 20;

// The reference's frames sorted by their values cut to steps of twice the
// tolerance and one more, so that an output frame within the tolerance of a
// reference frame lies in its step or a neighbouring one.
class ReferenceIndex {
public:
    ReferenceIndex(const std::vector<std::int16_t>& ref, int tolerance) : ref_(ref), tolerance_(tolerance)
    {
        const auto frames = static_cast<std::int64_t>(ref.size() / 2);
        entries_.reserve(static_cast<std::size_t>(frames));
        // Silence tells no place from another.
        for (std::int64_t r = 0; r < frames; ++r)
            if (std::abs(ref[2 * r]) > tolerance || std::abs(ref[2 * r + 1]) > tolerance)
                entries_.push_back({Key(Step(ref[2 * r]), Step(ref[2 * r + 1])), static_cast<std::int32_t>(r)});
        std::sort(entries_.begin(), entries_.end());
    }

    // The reference frame in [from, to) nearest `near` whose next TallyProbe
    // frames the output holds from o on, or -1.
    std::int64_t Find(const std::vector<std::int16_t>& out, std::int64_t o, std::int64_t from, std::int64_t to,
                      std::int64_t near) const
    {
        const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
        const auto refFrames = static_cast<std::int64_t>(ref_.size() / 2);
        if (o + TallyProbe > outFrames)
            return -1;
        to = std::min(to, refFrames - TallyProbe);
        std::int64_t best = -1;
        for (int dl = -1; dl <= 1; dl += 2)
            for (int dr = -1; dr <= 1; dr += 2) {
                const std::uint32_t key =
                    Key(Step(out[2 * o] + dl * tolerance_), Step(out[2 * o + 1] + dr * tolerance_));
                auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{key, 0});
                for (; it != entries_.end() && it->key == key; ++it) {
                    const std::int64_t r = it->frame;
                    if (r < from || r >= to || (best >= 0 && std::abs(r - near) >= std::abs(best - near)))
                        continue;
                    if (RunMatches(out, o, ref_, r, TallyProbe, tolerance_))
                        best = r;
                }
            }
        return best;
    }

private:
    struct Entry {
        std::uint32_t key;
        std::int32_t frame;
        bool operator<(const Entry& other) const
        {
            return key < other.key || (key == other.key && frame < other.frame);
        }
    };

    std::uint32_t Step(int value) const { return static_cast<std::uint32_t>((value + 65536) / (2 * tolerance_ + 1)); }
    static std::uint32_t Key(std::uint32_t left, std::uint32_t right) { return (left << 16) ^ right; }

    const std::vector<std::int16_t>& ref_;
    int tolerance_;
    std::vector<Entry> entries_;
};

// The block cut that gives the output's frames from o on as reference
// frames from r on, within one unit; -1 when none does.
std::int64_t FindCut(Reference& reference, const std::vector<std::int16_t>& out, std::int64_t o,
                     const std::vector<std::int16_t>& input, std::int64_t r)
{
    for (std::int64_t c = 0; c < 2048; ++c) {
        const std::vector<std::int16_t> stretch = reference.Stretch(input, c, r, r + TallyProbe);
        if (RunMatches(out, o, stretch, 0, TallyProbe, 1))
            return c;
    }
    return -1;
}

} // namespace

Tally TallyOutput(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& input, int rate,
                  const SignalTiming& timing, int tailSeconds, std::int64_t searchFrames)
{
    Tally t;
    Reference reference(rate);
    const auto outFrames = static_cast<std::int64_t>(out.size() / 2);
    const auto inFrames = static_cast<std::int64_t>(input.size() / 2);
    const std::int64_t lead = std::int64_t{timing.leadInSeconds} * rate;
    const std::int64_t start = lead + 2 * std::int64_t{rate};
    const std::int64_t end = inFrames - std::int64_t{tailSeconds} * rate;
    // Roughly, with any cut (the cut moves samples by a few units); exactly
    // with the program's.
    const std::vector<std::int16_t> rough = reference.Process(input, 0, lead - 4096, lead, inFrames);
    std::int64_t o = FindRun(out, rough, start, TallyProbe, 8);
    if (o < 0) {
        t.problem = "the reference's signal never appears in the output";
        return t;
    }
    std::int64_t cut = FindCut(reference, out, o, input, start);
    if (cut < 0) {
        t.problem = "no block cut gives the output within one unit";
        return t;
    }
    std::vector<std::int16_t> ref = reference.Process(input, cut, lead - 4096, lead, inFrames);
    const ReferenceIndex roughIndex(rough, 8);
    auto index = std::make_unique<ReferenceIndex>(ref, 1);
    auto note = [&](std::int64_t r, const std::string& what) {
        if (t.events.size() < TallyEventsKept)
            t.events.push_back("reference frame " + std::to_string(r) + " (" +
                               std::to_string(static_cast<double>(r - lead) / rate) + " s): " + what);
    };

    std::int64_t r = start;
    while (r < end && o < outFrames) {
        if (FrameMatches(out, o, ref, r)) {
            ++t.matched;
            ++r;
            ++o;
            continue;
        }
        if (const std::int64_t gap = InsertedSilence(out, o, ref, r); gap > 0) {
            t.silence += gap;
            o += gap;
            continue;
        }
        // The output left the reference: find where it joins it again,
        // passing over what matches nothing (silence counted apart).
        ++t.jumps;
        const std::int64_t left = o;
        std::int64_t silent = 0, other = 0, joined = -1;
        std::int64_t at = o;
        std::int64_t cutTried = -2048; // the search for a new cut is slow: once a block

        // Ten seconds that join nothing end the tally.
        const std::int64_t giveUp = std::min(outFrames, left + 10 * std::int64_t{rate});
        for (; at + TallyProbe < giveUp && joined < 0; ++at) {
            if (Silent(out, at) && (at + 1 >= outFrames || Silent(out, at + 1))) {
                ++silent;
                continue;
            }
            const std::int64_t from = r - searchFrames, to = r + searchFrames + (at - left);
            joined = index->Find(out, at, from, to, r + other);
            if (joined < 0) {
                // The cut may have moved (capture lost frames that were no
                // whole block): find the place roughly, then the cut.
                const std::int64_t near = at - cutTried < 2048 ? -1 : roughIndex.Find(out, at, from, to, r + other);
                if (near >= 0)
                    cutTried = at;
                const std::int64_t newCut = near < 0 ? -1 : FindCut(reference, out, at, input, near);
                if (newCut >= 0) {
                    note(near, "the block cut moved from " + std::to_string(cut) + " to " + std::to_string(newCut));
                    cut = newCut;
                    ref = reference.Process(input, cut, lead - 4096, lead, inFrames);
                    index = std::make_unique<ReferenceIndex>(ref, 1);
                    joined = near;
                }
            }
            if (joined < 0)
                ++other;
        }
        if (joined < 0) {
            t.problem = "the output never joins the reference again after reference frame " + std::to_string(r);
            t.silence += silent;
            t.other += other;
            return t;
        }
        --at;
        // Silence takes the place of no reference frame; other frames take
        // the place of those they should have been.
        const std::int64_t expected = r + other;
        t.silence += silent;
        t.other += other;
        std::string what =
            std::to_string(silent) + " frames of silence and " + std::to_string(other) + " other frames, then ";
        if (joined > expected) {
            t.lost += joined - expected;
            what += std::to_string(joined - expected) + " frames lost";
        } else if (joined < expected) {
            t.repeated += expected - joined;
            what += std::to_string(expected - joined) + " frames played again";
        } else {
            what += "on in step";
        }
        note(r, what);
        o = at;
        r = joined;
    }
    if (r < end)
        t.problem = "the output ends at reference frame " + std::to_string(r) + ", " + std::to_string(end - r) +
                    " frames short";
    t.ok = t.problem.empty();
    return t;
}

} // namespace tonquill::test
