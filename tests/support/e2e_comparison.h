// The program's output compared with the block processor run offline on the
// same input, for the end-to-end tests of both sound paths.
//
// With a flat equalizer, manual gain and no AGC the processor is nearly a
// fixed filter (a 2048-tap band-pass applied by overlap-add): the reference
// finds where the program's capture cut the blocks by trying every cut on a
// short stretch, then processes the whole input with that cut. Silence
// inserted in the output (the program falling behind) is counted and
// reported; any other difference fails, so a block lost, repeated or
// reordered is caught.
#ifndef TONQUILL_TESTS_SUPPORT_E2E_COMPARISON_H
#define TONQUILL_TESTS_SUPPORT_E2E_COMPARISON_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tonquill::test {

struct SignalTiming {
    int leadInSeconds;  // silence while the program starts
    int signalSeconds;  // tone and sweep
    int compareSeconds; // compared after the pipeline's delay
    // The input reaches the source in bursts this long, each handed over
    // when its last frame is due (none: 2048 frames at a time).
    std::chrono::milliseconds burst{0};
};

struct Match {
    bool ok = false;
    std::int64_t insertedSilence = 0; // frames
    std::int64_t compared = 0;        // frames
    std::int64_t delay = 0;           // frames, from input to output
    std::string problem;
};

// Interleaved stereo: the lead-in's silence, then a tone plus a sweep over
// the pass band, starting at full size so that no block is half below the
// gate.
std::vector<std::int16_t> MakeInput(int rate, const SignalTiming& timing);

// Finds the reference's signal in the output (2 s past the lead-in) and the
// program's block cut, then walks both over compareSeconds; runs of silence
// in the output are passed over and counted. The program's settings must
// leave the processor flat: 50 Hz corner, no AGC, manual gain 1.
Match Compare(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& input, int rate,
              const SignalTiming& timing);

// What a long run's output held, in frames, from 2 s past the lead-in to the
// end of the input less `tailSeconds`: frames equal to the reference, frames
// of the input never played (the output jumped forward), frames played again
// (it jumped back), silence inserted, and other frames (where the output
// rejoins the reference after a jump the block processor's overlap spoils
// the first block). Unlike Compare it goes on after a difference: it finds
// the output's place again within `searchFrames` either way, and the
// program's block cut again when that changed.
struct Tally {
    bool ok = false; // false: the signal never appeared or was lost for good
    std::string problem;
    std::int64_t matched = 0;
    std::int64_t lost = 0;
    std::int64_t repeated = 0;
    std::int64_t silence = 0;
    std::int64_t other = 0;
    std::int64_t jumps = 0;          // places where the output left the reference
    std::vector<std::string> events; // the first of them, described
};

Tally TallyOutput(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& input, int rate,
                  const SignalTiming& timing, int tailSeconds, std::int64_t searchFrames);

} // namespace tonquill::test

#endif
