// No exception leaves libcardctl.so: with every allocation of the process
// failing, each export still returns, with the failure its callers handle.
// Its own executable: it replaces the global operator new.
#include "cardctl_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<bool> failAllocations{false};

void* Allocate(std::size_t size)
{
    if (failAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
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

namespace tonquill {
namespace {

// Allocations fail while one of these lives.
class OutOfMemory {
public:
    OutOfMemory() { failAllocations = true; }
    ~OutOfMemory() { failAllocations = false; }
};

TEST(CardCtlFaults, NoExceptionLeavesAnExport)
{
    setenv("TONQUILL_CARDCTL_FIXTURE", CARDCTL_FIXTURE, 1);
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    LateFunction<decltype(::GetNumberPlayDevices)> numberPlayDevices(card.Library(), "GetNumberPlayDevices");
    LateFunction<decltype(::GetNumberRecordDevices)> numberRecordDevices(card.Library(), "GetNumberRecordDevices");
    LateFunction<decltype(::GetPlayBackDevice)> playBackDevice(card.Library(), "GetPlayBackDevice");
    LateFunction<decltype(::GetRecordDevice)> recordDevice(card.Library(), "GetRecordDevice");
    card.Library().Bind("OpenSoundCard"); // loads the library while memory lasts

    // The fixture reader runs out of memory: both asked-for roles failed.
    {
        OutOfMemory out;
        EXPECT_EQ(card.OpenSoundCard("aaaa-1111", "cccc", ""), 1 ^ 3);
    }
    // The read is tried again once memory is back.
    ASSERT_EQ(card.OpenSoundCard("aaaa-1111", "cccc", ""), 0);

    char name[CARDCTL_TEXT_BUFFER] = "-", id[CARDCTL_TEXT_BUFFER] = "-";
    int32_t count = -7;
    {
        OutOfMemory out;
        EXPECT_EQ(card.OpenSoundCard("aaaa-1111", "", "dddd"), 1 ^ 6);
        EXPECT_EQ(playBackDevice(0, name, id), -1);
        EXPECT_EQ(recordDevice(0, name, id), -1);
        EXPECT_EQ(numberPlayDevices(&count), 1);
        EXPECT_EQ(numberRecordDevices(&count), 1);
        EXPECT_EQ(card.OpenDefaultDevices(), 1);
    }
    EXPECT_STREQ(name, "-");
    EXPECT_STREQ(id, "-");
    EXPECT_EQ(count, -7);

    // The library goes on working afterwards.
    ASSERT_EQ(card.OpenSoundCard("aaaa-1111", "", ""), 0);
    int32_t status = -1;
    EXPECT_EQ(card.GetMasterVolume(&status), 31);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card.CloseSoundCard(), 0);
}

} // namespace
} // namespace tonquill
