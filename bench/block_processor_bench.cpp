// Cost of the signal core: ProcessBlock per block (time per block and the
// real-time factor, block duration / processing time), InitHighPass and
// BuildEqCurve.
#include "dsp_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace tonquill {
namespace {

// Fixed answers (gate on at 5, manual gain 10), so every run takes the same branches;
// DoNotOptimize keeps the lamp and progress values from being optimised away.
class BenchWindow : public BlockProcessorWindow {
public:
    bool GateEnabled() override { return true; }
    int GateValue() override { return 5; }
    void SetInputLamp(LampColour colour) override { benchmark::DoNotOptimize(colour); }
    int ManualGain() override { return 10; }
    void SetProgress(double level, double AvgLevel) override
    {
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(AvgLevel);
    }
};

// A core as the start-up leaves it, with a non-flat curve.
struct Core : test::DspRig {
    explicit Core(int sampleRateHz) : DspRig(sampleRateHz, 50)
    {
        // The exponent (i % 5 − 2)/10 runs −0.2 … 0.2, so the gains go 0.631, 0.794, 1, 1.259,
        // 1.585 and repeat for bands 5–9.
        for (int i = 0; i < 10; ++i)
            dsp.EqBandGain[i] = std::pow(10.0, ((i % 5) - 2) / 10.0);
        dsp.BassGain = 2.0;
        dsp.TrebleGain = 0.5;
        dsp.BuildEqCurve();
        dsp.AgcHangBlocks = 12;
        dsp.AgcRampSamples = 88;
    }
};

// Speech-band noise-like content: a few tones per channel with a slow drift,
// so the AGC keeps changing its gain.
SampleBlock Block(int index, int sampleRateHz)
{
    SampleBlock block{};
    // 2048 stereo frames, interleaved: left at 2k, right at 2k + 1.
    for (int k = 0; k < 2048; ++k) {
        // Time counts on from index × 2048, so the tones carry on across blocks.
        const double t = static_cast<double>(index * 2048 + k) / sampleRateHz;
        // The level drifts from block to block between 1000 and 5000. Peaks reach at most 5000 ×
        // 1.5 = 7500, within int16.
        const double level = 3000.0 + 2000.0 * std::sin(0.7 * index);
        block[2 * k] = static_cast<std::int16_t>(
            level * (std::sin(2 * std::numbers::pi * 440 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1700 * t)));
        block[2 * k + 1] = static_cast<std::int16_t>(
            level * (std::sin(2 * std::numbers::pi * 700 * t) + 0.4 * std::sin(2 * std::numbers::pi * 2900 * t)));
    }
    return block;
}

void BM_ProcessBlock(benchmark::State& state)
{
    const int sampleRateHz = static_cast<int>(state.range(0));
    Core core(sampleRateHz);
    core.dsp.AgcOn = static_cast<std::int32_t>(state.range(1));
    BenchWindow window;
    // Sixteen blocks are built before timing starts and used in turn (i % 16), so building them
    // costs nothing inside the loop.
    SampleBlock blocks[16];
    for (int b = 0; b < 16; ++b)
        blocks[b] = Block(b, sampleRateHz);
    SampleBlock out{};
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        core.dsp.ProcessBlock(blocks[i++ % 16], out, window);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // At 44100 Hz a block lasts 2048/44100 ≈ 46.4 ms; if processing one takes 0.1 ms, the
    // real-time factor is about 464.
    const double blockSeconds = 2048.0 / sampleRateHz;
    // This wall time covers the whole loop, framework overhead included.
    const double perBlockSeconds = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["block_ms"] = blockSeconds * 1e3;
    state.counters["realtime_factor"] = blockSeconds / perBlockSeconds;
    state.SetLabel(core.dsp.AgcOn ? "AGC" : "manual gain");
}
BENCHMARK(BM_ProcessBlock)
    ->ArgNames({"rate", "agc"})
    ->Args({44100, 1})
    ->Args({44100, 0})
    ->Args({22050, 1})
    ->Args({22050, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_InitHighPass(benchmark::State& state)
{
    Core core(static_cast<int>(state.range(0)));
    int corner = 25;
    for (auto _ : state) {
        // The upper limit is rate/2 − 300, as a restart uses.
        core.dsp.InitHighPass(corner, core.program.SampleRateHz / 2 - 300);
        // The corner steps 25, 30 … 250 and then wraps to 25, so each iteration recomputes a
        // different corner.
        corner = corner >= 250 ? 25 : corner + 5;
        benchmark::DoNotOptimize(core.dsp.HighPassMag.data());
    }
}
BENCHMARK(BM_InitHighPass)->ArgName("rate")->Arg(44100)->Arg(22050)->Unit(benchmark::kMicrosecond);

void BM_BuildEqCurve(benchmark::State& state)
{
    Core core(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        core.dsp.BuildEqCurve();
        benchmark::DoNotOptimize(core.dsp.EqCurve.data());
    }
}
BENCHMARK(BM_BuildEqCurve)->ArgName("rate")->Arg(44100)->Arg(22050)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tonquill

// Supplies main, which runs the three registered benchmarks.
BENCHMARK_MAIN();
