// The capture pacer against a clock the test moves: a steady source passes
// at once, a burst goes on at the stream's pace in order, and a stall longer
// than what is held drops the oldest audio in whole units and counts them.
#include "capture_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tonquill::test {
namespace {

using Time = CapturePacer::Time;
using namespace std::chrono_literals;

constexpr std::int64_t Rate = 22050 * 4; // bytes per second
constexpr std::int64_t Unit = 8192;

CapturePacer::Limits TestLimits()
{
    return {Rate, 4, Unit + Unit / 4, 6 * Unit, Unit};
}

// A source of numbered bytes, and what the pacer passed on with when.
class PacerRun {
public:
    PacerRun() : pacer(TestLimits()) { pacer.Restart(now); }

    // The next `bytes` of the source arrive at the current time.
    void Arrive(std::int64_t bytes)
    {
        const std::size_t from = sent.size();
        for (std::int64_t k = 0; k < bytes; ++k)
            sent.push_back(static_cast<std::byte>((from + static_cast<std::size_t>(k)) % 251));
        pacer.Arrive(std::span(sent).subspan(from), now, Sink());
    }

    // Runs the pacer's timer until `until`, as the loop would, each wake-up
    // `late()` (none: on time) after the time asked for.
    void RunUntil(Time until, const std::function<Time()>& late = {})
    {
        for (auto next = pacer.NextRelease(); next; next = pacer.NextRelease()) {
            const Time wake = *next + (late ? late() : Time{0});
            if (wake > until)
                break;
            now = std::max(now, wake);
            pacer.Release(now, Sink());
        }
        now = until;
    }

    CapturePacer::Sink Sink()
    {
        return [this](std::span<const std::byte> data) {
            received.insert(received.end(), data.begin(), data.end());
            passed.push_back({now, static_cast<std::int64_t>(data.size())});
        };
    }

    // Bytes passed on by time t.
    std::int64_t PassedBy(Time t) const
    {
        std::int64_t total = 0;
        for (const auto& [when, bytes] : passed)
            if (when <= t)
                total += bytes;
        return total;
    }

    // The source's bytes from `from` to `to`.
    std::vector<std::byte> Sent(std::int64_t from, std::int64_t to) const
    {
        return {sent.begin() + from, sent.begin() + to};
    }

    CapturePacer pacer;
    Time now{1'000'000};
    std::vector<std::byte> sent;
    std::vector<std::byte> received;
    std::vector<std::pair<Time, std::int64_t>> passed;
};

Time Duration(std::int64_t bytes)
{
    return Time{bytes * 1'000'000 / Rate};
}

// Fragments at the stream's pace, early or late by up to an eighth of a
// unit (a late one then an early one come a quarter unit short of their
// pace), pass on the moment they arrive: nothing waits for a timer.
TEST(CapturePacerTest, SteadySourcePassesAtOnce)
{
    for (std::int64_t fragment : {std::int64_t{4092}, Unit}) {
        SCOPED_TRACE(fragment);
        PacerRun run;
        const Time start = run.now;
        for (int k = 0; k < 200; ++k) {
            const Time jitter = Duration(Unit / 8) * ((k * 7) % 3 - 1); // -1, 0 or +1 eighths
            run.now = start + Duration(fragment * (k + 1)) + jitter;
            run.Arrive(fragment);
            ASSERT_EQ(run.pacer.HeldBytes(), 0) << "fragment " << k;
            ASSERT_FALSE(run.pacer.NextRelease());
        }
        EXPECT_EQ(run.received, run.sent);
    }
}

// Seven blocks at once, more than a lap of every ring: a block and a
// quarter go on at once, the rest at the stream's pace, a unit per timer
// wake-up, in order and complete.
TEST(CapturePacerTest, BurstGoesOnAtTheStreamsPace)
{
    PacerRun run;
    run.now += 500ms; // a pause: full credit
    const Time burst = run.now;
    run.Arrive(7 * Unit);
    EXPECT_EQ(run.received.size(), Unit + Unit / 4);
    run.RunUntil(burst + 2s);

    EXPECT_EQ(run.received, run.sent);
    EXPECT_EQ(run.pacer.TakeDroppedUnits(), 0);
    // Never ahead of a steady device's pace, never more than a unit behind it.
    for (Time t = burst; t <= burst + 2s; t += 5ms) {
        const std::int64_t steady = Unit + Unit / 4 + Rate * (t - burst).count() / 1'000'000;
        const std::int64_t passed = run.PassedBy(t);
        ASSERT_LE(passed, steady) << (t - burst).count() << " us";
        ASSERT_GE(passed, std::min(7 * Unit, steady - Unit)) << (t - burst).count() << " us";
    }
    // One wake-up per unit of the stream, not one per frame.
    EXPECT_LE(run.passed.size(), 8u);
}

// Four units at once every four units' time (a long graph period) while a
// loaded machine wakes the timer up to 120 ms late, well past the quarter
// unit of credit beyond a unit: what waits still goes on at the stream's
// pace, so nothing piles up until it is dropped, and no wake-up passes more
// than a burst, which a capture ring of two units takes.
TEST(CapturePacerTest, LateTimerKeepsTheStreamsPace)
{
    PacerRun run;
    const Time start = run.now;
    int wakeUps = 0;
    const auto late = [&wakeUps] { return 30ms * (++wakeUps * 3 % 5); }; // 90, 30, 120, 60, 0 ms
    std::int64_t mostHeld = 0;
    for (int k = 1; k <= 60; ++k) {
        run.RunUntil(start + Duration(4 * Unit) * k, late);
        run.Arrive(4 * Unit);
        mostHeld = std::max(mostHeld, run.pacer.HeldBytes());
    }
    run.RunUntil(run.now + 2s, late);

    EXPECT_EQ(run.pacer.TakeDroppedUnits(), 0);
    EXPECT_TRUE(run.received == run.sent);
    // At most the burst and what the latest wake-up left behind.
    EXPECT_LE(mostHeld, 4 * Unit + Rate * 120 / 1000);
    for (const auto& [when, bytes] : run.passed) {
        ASSERT_LE(bytes, Unit + Unit / 4) << (when - start).count() << " us";
        ASSERT_LE(run.PassedBy(when), Unit + Unit / 4 + Rate * (when - start).count() / 1'000'000)
            << (when - start).count() << " us";
    }
}

// A stall of two seconds: the source then hands over everything at once.
// Six units are held at most; the oldest whole units go, counted, and what
// goes on is the newest audio, in order, with the one jump on a unit
// boundary of the stream.
TEST(CapturePacerTest, StallLongerThanTheBoundDropsTheOldestUnits)
{
    PacerRun run;
    run.now += 2s;
    const std::int64_t stall = 2 * Rate; // 21.5 units
    run.Arrive(stall);
    const std::int64_t first = Unit + Unit / 4;
    EXPECT_EQ(static_cast<std::int64_t>(run.received.size()), first);
    const std::int64_t held = run.pacer.HeldBytes();
    EXPECT_LE(held, 6 * Unit);
    EXPECT_GT(held, 5 * Unit);
    const std::int64_t dropped = run.pacer.TakeDroppedUnits();
    EXPECT_EQ(first + dropped * Unit + held, stall);
    EXPECT_EQ(run.pacer.TakeDroppedUnits(), 0); // counted once

    run.RunUntil(run.now + 1s);
    EXPECT_EQ(run.pacer.HeldBytes(), 0);
    const std::int64_t boundary = 2 * Unit; // the end of the unit begun by the first bytes
    std::vector<std::byte> expected = run.Sent(0, boundary);
    const std::vector<std::byte> newest = run.Sent(boundary + dropped * Unit, stall);
    expected.insert(expected.end(), newest.begin(), newest.end());
    EXPECT_EQ(run.received, expected);
}

TEST(CapturePacerTest, RestartForgetsWhatIsHeld)
{
    PacerRun run;
    run.Arrive(4 * Unit);
    ASSERT_GT(run.pacer.HeldBytes(), 0);
    run.pacer.Restart(run.now);
    EXPECT_EQ(run.pacer.HeldBytes(), 0);
    EXPECT_FALSE(run.pacer.NextRelease());
    EXPECT_EQ(run.pacer.TakeDroppedUnits(), 0);
}

} // namespace
} // namespace tonquill::test
