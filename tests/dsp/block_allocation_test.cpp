// The block path allocates nothing: every operator new in this executable is
// counted, and many blocks in every mode must not add to the count.
#include "dsp_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Every form of operator new in this executable increments this counter, and nothing ever
// decrements it. Only its difference across a stretch of code is checked.
std::atomic<long> allocations{0};

void* Allocate(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up. For
// example, size 10 at alignment 64 gives (10 + 63) / 64 * 64 = 64.
void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
// The nothrow forms count through the same path. They turn the thrown bad_alloc into a null
// return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
// Every new above obtains memory from malloc or aligned_alloc, both of which free releases, so
// each delete form just calls free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace tonquill::test {
namespace {

// A window that answers without recording anything.
class QuietWindow : public BlockProcessorWindow {
public:
    bool gateEnabled = false;
    int gateValue = 0;
    // Counts SetProgress calls so the test can check one call per processed block.
    long progressCalls = 0;
    bool GateEnabled() override { return gateEnabled; }
    int GateValue() override { return gateValue; }
    void SetInputLamp(LampColour) override {}
    // A fixed manual gain keeps the non-AGC rounds on one setting.
    int ManualGain() override { return 7; }
    void SetProgress(double, double) override { ++progressCalls; }
};

TEST(ProcessBlockAllocation, ManyBlocksInEveryModeAllocateNothing)
{
    DspRig rig(44100, 50);
    QuietWindow window;
    SampleBlock out{};
    std::vector<SampleBlock> inputs;
    for (int b = 0; b < 8; ++b)
        inputs.push_back(ToneBlock(300 + 400 * b, 44100, 20000, b % 2 ? 0 : 15000, b));
    inputs.push_back(ConstantBlock(0, 0));
    // Peak 3 sits below the gate value of 5 set below, so this block is gated in rounds that
    // enable the gate.
    inputs.push_back(ConstantBlock(3, 3)); // gated below

    // The first block binds the library's functions, which may allocate.
    rig.dsp.ProcessBlock(inputs[0], out, window);

    // The baseline is taken after the warm-up block, so binding the library's functions there is
    // not counted.
    const long before = allocations.load();
    int blocks = 0;
    for (int round = 0; round < 50; ++round) {
        // AGC alternates every round, the hang and ramp pair cycles every three rounds, and the
        // gate turns on every fourth round. All twelve combinations occur within the 50 rounds.
        rig.dsp.AgcOn = round % 2;
        rig.dsp.AgcHangBlocks = round % 3 == 0 ? 23 : (round % 3 == 1 ? 12 : 2);
        rig.dsp.AgcRampSamples = round % 3 == 0 ? 132 : 44;
        window.gateEnabled = round % 4 == 0;
        window.gateValue = 5;
        for (const SampleBlock& in : inputs) {
            rig.dsp.ProcessBlock(in, out, window);
            ++blocks;
        }
    }
    EXPECT_EQ(allocations.load() - before, 0) << "over " << blocks << " blocks";
    // SetProgress runs once for every block, and the extra one is the warm-up block.
    EXPECT_EQ(window.progressCalls, blocks + 1);

    // The counter does see allocations.
    const long probe = allocations.load();
    // Shows that the replaced operator new is the one in use. Without this check, a zero count
    // could come from a counter that never runs.
    auto* p = new std::vector<int>(10);
    delete p;
    EXPECT_GT(allocations.load(), probe);
}

} // namespace
} // namespace tonquill::test
