/*
 * Implements the backend-independent half of the sound layer: argument checks, ring copying and
 * position bookkeeping for capture and playback buffers, loss handling and the lazily created
 * root. A public buffer operation runs the backend's BeforeOperation hook first, checks for a lost
 * stream and its arguments under the buffer's mutex, and calls the backend's Stream hooks with
 * that lock released. The backend's I/O thread drives the rings through Deliver on capture buffers
 * and through Take, GiveBack and MoveReadPosition on playback buffers, which share that mutex and
 * those positions with the UI-side calls.
 */
#include "direct_sound.h"

#include <algorithm>
#include <cstring>

namespace tonquill {

namespace {

std::string Text(std::int64_t value)
{
    return std::to_string(value);
}

// The byte range an operation covers: checks offset, size and the caller's
// array against the ring, in whole frames.
struct Range {
    std::size_t offset;
    std::size_t bytes;
};

// The range comes back unwrapped and the copy helpers wrap the rest: ring 1000, frames of 4,
// offset 900 and 200 bytes passes every check and covers 100 bytes at the end and 100 at the
// start.
Range CheckRange(const char* operation, std::size_t ringSize, std::int32_t blockAlign, std::int32_t offset,
                 std::int32_t bytes, std::size_t arrayBytes, std::int32_t flags)
{
    const std::string name(operation);
    if ((flags & ~EntireBufferFlag) != 0)
        throw SoundError(SoundResult::InvalidParam, name + ": unknown flags " + Text(flags));
    // EntireBufferFlag discards the caller's offset and size, but the array must still hold the
    // whole ring.
    if ((flags & EntireBufferFlag) != 0) {
        offset = 0;
        bytes = static_cast<std::int32_t>(ringSize);
    }
    if (offset < 0 || static_cast<std::size_t>(offset) >= ringSize)
        throw SoundError(SoundResult::InvalidParam, name + ": offset " + Text(offset) + " lies outside the buffer of " +
                                                        Text(static_cast<std::int64_t>(ringSize)) + " bytes");
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > ringSize)
        throw SoundError(SoundResult::InvalidParam, name + ": " + Text(bytes) + " bytes do not fit a buffer of " +
                                                        Text(static_cast<std::int64_t>(ringSize)) + " bytes");
    if (offset % blockAlign != 0 || bytes % blockAlign != 0)
        throw SoundError(SoundResult::InvalidParam,
                         name + ": offset and size must be whole frames of " + Text(blockAlign) + " bytes");
    if (static_cast<std::size_t>(bytes) > arrayBytes)
        throw SoundError(SoundResult::InvalidParam, name + ": the array holds " +
                                                        Text(static_cast<std::int64_t>(arrayBytes)) +
                                                        " bytes, fewer than " + Text(bytes));
    return {static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes)};
}

// Copies between a ring and a flat array, wrapping at the ring's end.
void CopyFromRing(const std::vector<std::byte>& ring, std::size_t offset, std::byte* out, std::size_t bytes)
{
    // first is what fits before the ring's end; the second copy takes the rest from the ring's
    // start and copies nothing when the range does not wrap. CheckRange keeps bytes at most the
    // ring size, so the rest never reaches past offset.
    std::size_t first = std::min(bytes, ring.size() - offset);
    std::memcpy(out, ring.data() + offset, first);
    std::memcpy(out + first, ring.data(), bytes - first);
}

void CopyToRing(std::vector<std::byte>& ring, std::size_t offset, const std::byte* in, std::size_t bytes)
{
    std::size_t first = std::min(bytes, ring.size() - offset);
    std::memcpy(ring.data() + offset, in, first);
    std::memcpy(ring.data(), in + first, bytes - first);
}

// Field 1 gets the byte size of the fields array, counted as int32 entries; the other two fields
// come from the description.
BufferCaps MakeCaps(const BufferDescription& description)
{
    BufferCaps caps;
    caps.SetField(1, static_cast<std::int32_t>(sizeof(std::int32_t) * caps.fields.size()));
    caps.SetField(2, description.flags);
    caps.SetField(BufferBytesField, description.bufferBytes);
    return caps;
}

// An empty text means the stream is still there; any other text is the loss reason, raised as
// BufferLost.
void ThrowLost(const std::string& lost)
{
    if (!lost.empty())
        throw SoundError(SoundResult::BufferLost, lost);
}

} // namespace

const DeviceEntry& DeviceList::At(std::int32_t item) const
{
    if (item < 1 || item > DeviceCount())
        throw SoundError(SoundResult::InvalidParam, "Device list item " + Text(item) +
                                                        " does not exist (the list has " + Text(DeviceCount()) +
                                                        " items)");
    return items_[static_cast<std::size_t>(item - 1)];
}

void CheckBufferDescription(const BufferDescription& description)
{
    const WaveFormat& f = description.format;
    if (f.formatTag != 1)
        throw SoundError(SoundResult::BadFormat,
                         "Only PCM wave data can be used (format tag " + Text(f.formatTag) + ")");
    if (f.channels < 1 || f.channels > 2)
        throw SoundError(SoundResult::BadFormat, Text(f.channels) + " channels are not supported");
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        throw SoundError(SoundResult::BadFormat, Text(f.bitsPerSample) + " bits per sample are not supported");
    if (f.samplesPerSecond < 1000 || f.samplesPerSecond > 192000)
        throw SoundError(SoundResult::BadFormat,
                         "A sample rate of " + Text(f.samplesPerSecond) + " Hz is not supported");
    // Bytes per frame: 16-bit stereo gives 2 * 2 = 4, 8-bit mono gives 1. The checks above make it
    // at least 1, so the modulo below never divides by zero.
    if (f.blockAlign != f.bitsPerSample / 8 * f.channels)
        throw SoundError(SoundResult::BadFormat, "Block align " + Text(f.blockAlign) + " does not match the format");
    if (f.averageBytesPerSecond != f.samplesPerSecond * f.blockAlign)
        throw SoundError(SoundResult::BadFormat,
                         "Bytes per second " + Text(f.averageBytesPerSecond) + " do not match the format");
    // With a whole number of frames in the ring, a frame that starts at an offset CheckRange
    // accepts never straddles the ring's end.
    if (description.bufferBytes <= 0 || description.bufferBytes % f.blockAlign != 0)
        throw SoundError(SoundResult::InvalidParam, "A buffer of " + Text(description.bufferBytes) +
                                                        " bytes is not a whole, positive number of frames");
}

namespace {

// A stream gone: it stops, keeps the first reason for every later call, and
// tells health of the first loss only.
void MarkStreamLost(std::mutex& mutex, std::string& lost, bool& running, StreamHealth* health,
                    const std::string& reason)
{
    // first is decided under the lock, so of concurrent losses exactly one finds lost empty and
    // keeps its reason.
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = lost.empty();
        if (first)
            lost = reason;
        running = false;
    }
    // health is told after the lock is released, so StreamHealth never runs under the buffer's
    // mutex.
    if (first && health != nullptr)
        health->StreamLost(reason);
}

} // namespace

// ---- CaptureBuffer ----

CaptureBuffer::CaptureBuffer(const BufferDescription& description, std::shared_ptr<NotifyEvents> events,
                             std::shared_ptr<StreamHealth> health)
    : description_(description), events_(std::move(events)), health_(std::move(health)),
      alive_(std::make_shared<int>(0)),
      ring_(static_cast<std::size_t>(description.bufferBytes))
{
}

CaptureBuffer::~CaptureBuffer() = default;

void CaptureBuffer::ThrowIfLost() const
{
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
}

BufferCaps CaptureBuffer::GetCaptureBufferCaps() const
{
    BeforeOperation(SoundOperation::GetCaptureBufferCaps);
    ThrowIfLost();
    return MakeCaps(description_);
}

std::int32_t CaptureBuffer::GetCaptureStatus() const
{
    BeforeOperation(SoundOperation::GetCaptureStatus);
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
    // Deliver also clears capturing_ when a non-looping capture reaches the ring's end, so the
    // status reads 0 then without StopCapture.
    if (!capturing_)
        return 0;
    return CaptureStatusCapturing | (looping_ ? CaptureStatusLooping : 0);
}

bool CaptureBuffer::Capturing() const
{
    std::lock_guard lock(mutex_);
    return capturing_;
}

std::int32_t CaptureBuffer::CapturePosition() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

void CaptureBuffer::StartCapture(std::int32_t flags)
{
    BeforeOperation(SoundOperation::StartCapture);
    if ((flags & ~LoopingFlag) != 0)
        throw SoundError(SoundResult::InvalidParam, "StartCapture: unknown flags " + Text(flags));
    // StreamStart runs only when capture was stopped; a second StartCapture while capturing only
    // changes looping_. It runs after the lock is released, as the backend hook expects.
    bool wasCapturing = false;
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        wasCapturing = capturing_;
        capturing_ = true;
        looping_ = (flags & LoopingFlag) != 0;
    }
    if (!wasCapturing)
        StreamStart();
}

void CaptureBuffer::StopCapture()
{
    BeforeOperation(SoundOperation::StopCapture);
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        capturing_ = false;
    }
    StreamStop();
}

CaptureRead CaptureBuffer::ReadCaptureBlock(std::int32_t offset, std::int32_t bytes, std::span<std::byte> destination,
                                            std::int32_t flags)
{
    BeforeOperation(SoundOperation::ReadCaptureBlock);
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
    Range r = CheckRange("ReadCaptureBlock", ring_.size(), description_.format.blockAlign, offset, bytes,
                         destination.size(), flags);
    CopyFromRing(ring_, r.offset, destination.data(), r.bytes);

    // The range's end was last written where the stream, taken modulo the
    // ring, last stood at it; capture overwrites the range again once it
    // has gone a lap on from the range's start.
    const auto size = static_cast<std::int64_t>(ring_.size());
    const auto length = static_cast<std::int64_t>(r.bytes);
    const std::int64_t endInRing = (static_cast<std::int64_t>(r.offset) + length) % size;
    // The inner % is negative when captured_ lies behind endInRing, so size is added and the
    // modulo taken again. Example: ring 1000, offset 200, 200 bytes, captured_ 2300: endInRing
    // 400, since 900, end 1400; capture has passed 1200, the range's start a lap on, so
    // overwritten (900 > 800).
    const std::int64_t since = ((captured_ - endInRing) % size + size) % size;
    // Before capture reaches the range's end, e.g. captured_ 50 and endInRing 300, since is 750
    // and end is -700.
    return {captured_ - since, since > size - length};
}

void CaptureBuffer::ClearCaptureBuffer(std::int32_t offset, std::int32_t bytes, std::span<const std::byte> source,
                                       std::int32_t flags)
{
    BeforeOperation(SoundOperation::ClearCaptureBuffer);
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
    Range r = CheckRange("ClearCaptureBuffer", ring_.size(), description_.format.blockAlign, offset, bytes,
                         source.size(), flags);
    // Only the ring's bytes change; the capture position and captured_ stay, so a later read
    // reports the same end for this range.
    CopyToRing(ring_, r.offset, source.data(), r.bytes);
}

void CaptureBuffer::SetCaptureNotifications(std::int32_t count, std::span<const NotifyPosition> positions)
{
    BeforeOperation(SoundOperation::SetCaptureNotifications);
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
    if (capturing_)
        throw SoundError(SoundResult::InvalidCall, "Notifications cannot be set while the buffer captures");
    if (count < 0 || static_cast<std::size_t>(count) > positions.size())
        throw SoundError(SoundResult::InvalidParam, "SetCaptureNotifications: " + Text(count) +
                                                        " entries, the table holds " +
                                                        Text(static_cast<std::int64_t>(positions.size())));
    // Every entry is checked on a copy before notifications_ is replaced, so a bad entry leaves
    // the old table in force; a count of 0 clears it.
    std::vector<NotifyPosition> table(positions.begin(), positions.begin() + count);
    for (const NotifyPosition& entry : table) {
        if (entry.offset < 0 || entry.offset >= description_.bufferBytes)
            throw SoundError(SoundResult::InvalidParam, "Notification offset " + Text(entry.offset) +
                                                            " lies outside the buffer of " +
                                                            Text(description_.bufferBytes) + " bytes");
        // An entry needs an existing event, so a table with entries implies events_ is set, which
        // Deliver relies on when it posts.
        if (!events_ || !events_->Exists(entry.eventId))
            throw SoundError(SoundResult::InvalidParam,
                             "Notification event " + Text(entry.eventId) + " does not exist");
    }
    // Sorted by offset, stable for equal offsets, so Deliver collects a chunk's events in ring
    // order and in the caller's order at one offset.
    std::stable_sort(table.begin(), table.end(),
                     [](const NotifyPosition& a, const NotifyPosition& b) { return a.offset < b.offset; });
    notifications_ = std::move(table);
}

void CaptureBuffer::Deliver(std::span<const std::byte> data)
{
    std::vector<std::int32_t> fired;
    {
        std::lock_guard lock(mutex_);
        std::size_t size = ring_.size();
        std::size_t done = 0;
        // Example, ring 1000 at position 900, 300 bytes, looping: a chunk of 100 to the end,
        // position 0, then 200 more, position 200; notifications at 950 and 100 both fire. Without
        // looping, capture stops at 0 and the last 200 bytes are dropped.
        while (done < data.size() && capturing_ && lost_.empty()) {
            auto start = static_cast<std::size_t>(position_);
            std::size_t chunk = std::min(data.size() - done, size - start);
            std::memcpy(ring_.data() + start, data.data() + done, chunk);
            for (const NotifyPosition& entry : notifications_) {
                auto at = static_cast<std::size_t>(entry.offset);
                // The half-open test fires an offset in the chunk that writes its byte; a chunk's
                // end offset belongs to the next chunk or delivery.
                if (at >= start && at < start + chunk)
                    fired.push_back(entry.eventId);
            }
            done += chunk;
            captured_ += static_cast<std::int64_t>(chunk);
            position_ = static_cast<std::int32_t>((start + chunk) % size);
            if (position_ == 0 && !looping_)
                capturing_ = false;
        }
    }
    for (std::int32_t id : fired)
        events_->Post(id, alive_);
}

void CaptureBuffer::MarkLost(const std::string& reason)
{
    MarkStreamLost(mutex_, lost_, capturing_, health_.get(), reason);
}

// ---- PlaybackBuffer ----

PlaybackBuffer::PlaybackBuffer(const BufferDescription& description, std::shared_ptr<StreamHealth> health)
    : description_(description), health_(std::move(health)), ring_(static_cast<std::size_t>(description.bufferBytes))
{
}

PlaybackBuffer::~PlaybackBuffer() = default;

void PlaybackBuffer::ThrowIfLost() const
{
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
}

BufferCaps PlaybackBuffer::GetPlaybackBufferCaps() const
{
    BeforeOperation(SoundOperation::GetPlaybackBufferCaps);
    ThrowIfLost();
    return MakeCaps(description_);
}

PlaybackCursors PlaybackBuffer::GetPlaybackCursors() const
{
    BeforeOperation(SoundOperation::GetPlaybackCursors);
    // The backend moves ring bytes to the device and counts them as pending
    // in one step under its own lock; a read position that moved while the
    // pending bytes were asked for belongs to another step, so ask again.
    // Otherwise the play cursor could run ahead and then step back.
    auto readPosition = [this] {
        std::lock_guard lock(mutex_);
        return readPosition_;
    };
    std::int64_t pending = 0;
    for (std::int32_t before = readPosition();; before = readPosition()) {
        pending = PendingBytes();
        if (readPosition() == before)
            break;
    }
    std::lock_guard lock(mutex_);
    ThrowLost(lost_);
    auto size = static_cast<std::int64_t>(ring_.size());
    std::int64_t align = description_.format.blockAlign;
    // pending is cut to whole frames and kept under a full lap, so a ring's worth pending does not
    // put play on write as if nothing were pending. Example: ring 4000, frames of 4, read position
    // 100, 302 pending: 300, play 3800.
    pending = std::clamp<std::int64_t>(pending - pending % align, 0, size - align);
    PlaybackCursors cursors;
    cursors.write = readPosition_;
    cursors.play = static_cast<std::int32_t>((readPosition_ - pending + size) % size);
    return cursors;
}

void PlaybackBuffer::WritePlaybackBlock(std::int32_t offset, std::int32_t bytes, std::span<const std::byte> source,
                                        std::int32_t flags)
{
    BeforeOperation(SoundOperation::WritePlaybackBlock);
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        Range r = CheckRange("WritePlaybackBlock", ring_.size(), description_.format.blockAlign, offset, bytes,
                             source.size(), flags);
        CopyToRing(ring_, r.offset, source.data(), r.bytes);
        auto size = static_cast<std::int64_t>(ring_.size());
        // end is unwrapped and may pass the ring size; adding 2 * size keeps the dividend
        // non-negative, and the -1 and +1 turn a distance of 0 into a full lap. Example: ring
        // 1000, read position 200, offset 100, 300 bytes: end 400, ahead 200.
        auto end = static_cast<std::int64_t>(r.offset + r.bytes);
        // A write that ends at the read position leaves a whole lap to take.
        writtenAhead_ =
            static_cast<std::int64_t>(r.bytes) >= size ? size : (end - readPosition_ - 1 + 2 * size) % size + 1;
    }
    StreamWritten();
}

void PlaybackBuffer::StartPlayback(std::int32_t flags)
{
    BeforeOperation(SoundOperation::StartPlayback);
    if ((flags & ~LoopingFlag) != 0)
        throw SoundError(SoundResult::InvalidParam, "StartPlayback: unknown flags " + Text(flags));
    bool wasPlaying = false;
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        wasPlaying = playing_;
        playing_ = true;
        looping_ = (flags & LoopingFlag) != 0;
    }
    if (!wasPlaying)
        StreamStart();
}

void PlaybackBuffer::SetPlayPosition(std::int32_t offset)
{
    BeforeOperation(SoundOperation::SetPlayPosition);
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        if (offset < 0 || offset >= description_.bufferBytes || offset % description_.format.blockAlign != 0)
            throw SoundError(SoundResult::InvalidParam, "SetPlayPosition: offset " + Text(offset) +
                                                            " is not a frame inside the buffer of " +
                                                            Text(description_.bufferBytes) + " bytes");
    }
    // StreamReposition runs with the lock released because the backend calls MoveReadPosition from
    // it, which locks mutex_, and std::mutex is not recursive.
    StreamReposition(offset);
}

void PlaybackBuffer::StopPlayback()
{
    BeforeOperation(SoundOperation::StopPlayback);
    {
        std::lock_guard lock(mutex_);
        ThrowLost(lost_);
        playing_ = false;
    }
    StreamStop();
}

bool PlaybackBuffer::Playing() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

std::int32_t PlaybackBuffer::ReadPosition() const
{
    std::lock_guard lock(mutex_);
    return readPosition_;
}

std::size_t PlaybackBuffer::Take(std::span<std::byte> destination)
{
    std::lock_guard lock(mutex_);
    std::size_t size = ring_.size();
    std::size_t wanted = destination.size();
    // One frame short of the latest write's end: writtenAhead_ 400 with frames of 4 lets at most
    // 396 bytes be taken, and less than one frame lets none.
    if (takeOnlyWritten_) {
        auto align = static_cast<std::int64_t>(description_.format.blockAlign);
        wanted = std::min(wanted, static_cast<std::size_t>(std::max<std::int64_t>(writtenAhead_ - align, 0)));
    }
    std::size_t done = 0;
    // A non-looping run stops when the read position wraps to 0, so bytes past the ring's end are
    // not taken and the return is short.
    while (done < wanted && playing_ && lost_.empty()) {
        auto start = static_cast<std::size_t>(readPosition_);
        std::size_t chunk = std::min(wanted - done, size - start);
        std::memcpy(destination.data() + done, ring_.data() + start, chunk);
        done += chunk;
        // writtenAhead_ floors at 0; it is kept up even without TakeOnlyWritten, which only
        // decides whether it limits the take.
        writtenAhead_ = std::max<std::int64_t>(writtenAhead_ - static_cast<std::int64_t>(chunk), 0);
        readPosition_ = static_cast<std::int32_t>((start + chunk) % size);
        if (readPosition_ == 0 && !looping_)
            playing_ = false;
    }
    return done;
}

void PlaybackBuffer::GiveBack(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    auto size = static_cast<std::int64_t>(ring_.size());
    std::int64_t align = description_.format.blockAlign;
    // Like the play cursor, the amount is cut to whole frames and kept under a full lap. Example:
    // ring 1000, frames of 4, read position 20, 102 given back: 100, read position 920.
    bytes = std::clamp<std::int64_t>(bytes - bytes % align, 0, size - align);
    readPosition_ = static_cast<std::int32_t>((readPosition_ - bytes + size) % size);
    // The returned bytes count as written again, up to a whole lap.
    writtenAhead_ = std::min(writtenAhead_ + bytes, size);
}

void PlaybackBuffer::MoveReadPosition(std::int32_t offset)
{
    std::lock_guard lock(mutex_);
    auto size = static_cast<std::int64_t>(ring_.size());
    // A whole lap stays whole from any offset; otherwise the latest write's end is measured again
    // from offset. Example: ring 1000, read 200, 300 ahead, end 500; offset 100 gives 400, offset
    // 500 gives 0.
    if (writtenAhead_ < size)
        writtenAhead_ = (readPosition_ + writtenAhead_ - offset + size) % size;
    readPosition_ = offset;
}

void PlaybackBuffer::TakeOnlyWritten()
{
    std::lock_guard lock(mutex_);
    takeOnlyWritten_ = true;
}

void PlaybackBuffer::MarkLost(const std::string& reason)
{
    MarkStreamLost(mutex_, lost_, playing_, health_.get(), reason);
}

// ---- devices and root ----

void PlaybackDevice::SetCooperation(std::uintptr_t /*window*/, std::int32_t level)
{
    BeforeOperation(SoundOperation::SetCooperation);
    // The window is ignored; only the level is checked and kept.
    if (level < CooperationNormal || level > CooperationWritePrimary)
        throw SoundError(SoundResult::InvalidParam, "Cooperation level " + Text(level) + " does not exist");
    cooperation_ = level;
}

DirectX8::DirectX8(std::shared_ptr<UiPoster> poster) : events_(std::make_shared<NotifyEvents>(std::move(poster))) {}

DirectX8::~DirectX8()
{
    // Only the events are destroyed; the NotifyEvents object is shared and may live on with other
    // holders of it.
    events_->DestroyAll();
}

std::int32_t DirectX8::CreateNotifyEvent(DirectXEvent8* sink)
{
    BeforeOperation(SoundOperation::CreateNotifyEvent);
    return events_->Create(sink);
}

void DirectX8::DestroyNotifyEvent(std::int32_t eventId)
{
    BeforeOperation(SoundOperation::DestroyNotifyEvent);
    events_->Destroy(eventId);
}

DirectX8& DirectXRoot::Get()
{
    // A missing driver raises NoDriver on every call; if CreateRoot throws, root_ stays empty and
    // the next Get tries again.
    if (!root_) {
        if (!driver_)
            throw SoundError(SoundResult::NoDriver, "No sound driver is available for use");
        root_ = driver_->CreateRoot();
    }
    return *root_;
}

} // namespace tonquill
