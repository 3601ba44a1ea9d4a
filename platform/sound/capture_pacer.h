// Evens out a capture source that delivers in bursts (a network, Bluetooth
// or remote-station source, a loaded or stalled server) so that the capture
// ring receives it at the pace of a steady device.
//
// A steady device hands over a little at a time; a burst of more than a ring
// lap would overwrite blocks before the program could read them. The pacer
// passes data on at once while the source keeps its pace (a credit that
// grows at the stream's byte rate, up to `burstBytes`), and holds what comes
// early until the credit allows it, so a burst delays blocks but loses none.
// Credit that a late timer would forfeit while data waits is made up, so
// what is held goes on at the stream's rate however the timer wakes.
// What is held is bounded: beyond `holdBytes` the oldest audio is dropped a
// `dropBytes` unit at a time and counted, so latency never keeps growing
// after a long stall. Units are the stream's own blocks (their boundaries
// where the stream offset given at the restart says), so a drop takes whole
// blocks out and never splices two stretches of audio inside one.
//
// Pure bookkeeping: the caller gives the time and runs the timer that
// NextRelease() asks for. Not thread-safe; its owner serialises the calls.
#ifndef TONQUILL_PLATFORM_SOUND_CAPTURE_PACER_H
#define TONQUILL_PLATFORM_SOUND_CAPTURE_PACER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tonquill {

class CapturePacer {
public:
    using Time = std::chrono::microseconds; // on a monotonic clock
    using Sink = std::function<void(std::span<const std::byte>)>;

    struct Limits {
        std::int64_t bytesPerSecond = 0;
        std::int32_t frameBytes = 4;
        std::int64_t burstBytes = 0; // passed on at once after a pause
        std::int64_t holdBytes = 0;  // most held back (whole drop units)
        std::int64_t dropBytes = 0;  // the unit dropped, and the grain released by the timer
    };

    explicit CapturePacer(const Limits& limits);

    // Empties what is held and gives full credit, as after a start.
    // streamOffset: where the next byte lies in the stream's blocks.
    void Restart(Time now, std::int64_t streamOffset = 0);
    // New data from the source: passes on what the credit allows (held data
    // first, so the order stays), holds the rest.
    void Arrive(std::span<const std::byte> data, Time now, const Sink& sink);
    // Passes on as much held data as the credit allows by now.
    void Release(Time now, const Sink& sink);
    // When the next grain of held data may go on; none when nothing is held.
    std::optional<Time> NextRelease() const;

    std::int64_t HeldBytes() const { return held_; }
    // Drop units discarded since the last call.
    std::int64_t TakeDroppedUnits();

private:
    void Earn(Time now);
    // Whole frames the credit allows, at most `bytes`.
    std::int64_t Allowed(std::int64_t bytes) const;
    void Spend(std::int64_t bytes);
    void Hold(std::span<const std::byte> data);
    void DropOldestUnit();
    void PassHeld(std::int64_t bytes, const Sink& sink);

    Limits limits_;
    // Credit in bytes times a million, so that each microsecond earns a
    // whole number (bytesPerSecond) and nothing is lost to rounding.
    std::int64_t credit_ = 0;
    std::int64_t owed_ = 0; // credit a late release forfeited, same scale
    Time earned_{0};
    std::int64_t passed_ = 0; // stream offset of the next byte to pass on

    std::vector<std::byte> store_; // ring of held bytes
    std::size_t head_ = 0;         // oldest held byte
    std::int64_t held_ = 0;
    std::int64_t dropped_ = 0;
};

} // namespace tonquill

#endif
