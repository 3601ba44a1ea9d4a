#include "capture_pacer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tonquill {

namespace {

constexpr std::int64_t CreditScale = 1'000'000; // credit units per byte: one per microsecond of rate

} // namespace

CapturePacer::CapturePacer(const Limits& limits) : limits_(limits)
{
    limits_.dropBytes = std::max<std::int64_t>(limits_.dropBytes, limits_.frameBytes);
    // Whole drop units, at least two (a partial block and a unit after it).
    const std::int64_t units =
        std::max<std::int64_t>((limits_.holdBytes + limits_.dropBytes - 1) / limits_.dropBytes, 2);
    limits_.holdBytes = units * limits_.dropBytes;
    store_.resize(static_cast<std::size_t>(limits_.holdBytes));
    Restart(Time{0});
}

void CapturePacer::Restart(Time now, std::int64_t streamOffset)
{
    credit_ = limits_.burstBytes * CreditScale;
    owed_ = 0;
    earned_ = now;
    passed_ = streamOffset % limits_.dropBytes;
    head_ = 0;
    held_ = 0;
}

void CapturePacer::Earn(Time now)
{
    if (now <= earned_)
        return;
    const std::int64_t most = limits_.burstBytes * CreditScale;
    const std::int64_t gained = (now - earned_).count() * limits_.bytesPerSecond;
    earned_ = now;
    if (held_ == 0) {
        // A pause of the source buys it no more than a burst.
        owed_ = 0;
        credit_ = gained >= most - credit_ ? most : credit_ + gained;
        return;
    }
    // Data waits: credit past the cap (the timer woke late) is owed to it
    // and paid back at up to half the rate again, so a late wake-up never
    // slows the stream below its pace, and what is held does not grow
    // until it is dropped. Never more is owed than is held.
    const std::int64_t repaid = std::min(owed_, gained / 2);
    credit_ += gained + repaid;
    owed_ -= repaid;
    if (credit_ > most) {
        owed_ += credit_ - most;
        credit_ = most;
    }
    owed_ = std::min(owed_, held_ * CreditScale);
}

std::int64_t CapturePacer::Allowed(std::int64_t bytes) const
{
    std::int64_t allowed = std::min(bytes, credit_ / CreditScale);
    return allowed - allowed % limits_.frameBytes;
}

void CapturePacer::Spend(std::int64_t bytes)
{
    credit_ -= bytes * CreditScale;
    passed_ += bytes;
}

void CapturePacer::Arrive(std::span<const std::byte> data, Time now, const Sink& sink)
{
    Release(now, sink);
    if (held_ == 0) {
        // Nothing waits: the source keeps its pace, so its data goes on
        // without a copy.
        const std::int64_t direct = Allowed(static_cast<std::int64_t>(data.size()));
        if (direct > 0) {
            sink(data.first(static_cast<std::size_t>(direct)));
            Spend(direct);
            data = data.subspan(static_cast<std::size_t>(direct));
        }
    }
    Hold(data);
}

void CapturePacer::Release(Time now, const Sink& sink)
{
    Earn(now);
    if (held_ > 0)
        PassHeld(Allowed(held_), sink);
}

void CapturePacer::Hold(std::span<const std::byte> data)
{
    const std::size_t size = store_.size();
    while (!data.empty()) {
        if (held_ == limits_.holdBytes)
            DropOldestUnit();
        const std::size_t tail = (head_ + static_cast<std::size_t>(held_)) % size;
        const std::size_t chunk =
            std::min({data.size(), static_cast<std::size_t>(limits_.holdBytes - held_), size - tail});
        std::memcpy(store_.data() + tail, data.data(), chunk);
        held_ += static_cast<std::int64_t>(chunk);
        data = data.subspan(chunk);
    }
}

// Full: the oldest whole unit goes, so what is kept stays the newest. The
// tail of a unit already begun stays and joins the unit after the one
// dropped, at a unit boundary.
void CapturePacer::DropOldestUnit()
{
    const std::size_t size = store_.size();
    const auto unit = static_cast<std::size_t>(limits_.dropBytes);
    const std::size_t restOfBegun = (unit - static_cast<std::size_t>(passed_) % unit) % unit;
    for (std::size_t k = 0; k < restOfBegun; ++k)
        store_[(head_ + unit + k) % size] = store_[(head_ + k) % size];
    head_ = (head_ + unit) % size;
    held_ -= limits_.dropBytes;
    ++dropped_;
}

void CapturePacer::PassHeld(std::int64_t bytes, const Sink& sink)
{
    const std::size_t size = store_.size();
    while (bytes > 0) {
        const std::size_t chunk = std::min(static_cast<std::size_t>(bytes), size - head_);
        sink(std::span<const std::byte>(store_.data() + head_, chunk));
        head_ = (head_ + chunk) % size;
        held_ -= static_cast<std::int64_t>(chunk);
        bytes -= static_cast<std::int64_t>(chunk);
        Spend(static_cast<std::int64_t>(chunk));
    }
}

std::optional<CapturePacer::Time> CapturePacer::NextRelease() const
{
    if (held_ == 0)
        return std::nullopt;
    // Wake once per grain of the stream rather than for every frame.
    const std::int64_t grain = limits_.dropBytes - passed_ % limits_.dropBytes;
    std::int64_t need = std::min(held_, grain);
    need += (limits_.frameBytes - need % limits_.frameBytes) % limits_.frameBytes;
    const std::int64_t missing = need * CreditScale - credit_;
    if (missing <= 0 || limits_.bytesPerSecond <= 0)
        return earned_;
    return earned_ + Time{(missing + limits_.bytesPerSecond - 1) / limits_.bytesPerSecond};
}

std::int64_t CapturePacer::TakeDroppedUnits()
{
    return std::exchange(dropped_, 0);
}

} // namespace tonquill
