// The sound operations the program streams with: a root object, device lists,
// playback and capture devices, looping capture and playback buffers.
//
// Every operation throws SoundError on failure. Objects are independent once
// made: a buffer keeps working after its device or the root object was
// released. All calls come from the UI thread; a backend's I/O thread touches
// only the buffers' rings (under their lock) and posts notifications.
//
// A backend (the virtual card, PulseAudio, ...) implements SoundDriver and
// the device and buffer hooks below; the ring logic, the checks of every
// argument and the notifications are shared here.
#ifndef TONQUILL_PLATFORM_SOUND_DIRECT_SOUND_H
#define TONQUILL_PLATFORM_SOUND_DIRECT_SOUND_H

#include "notify_events.h"
#include "sound_types.h"
#include "stream_health.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tonquill {

// Every operation, for backends that check or fail operations by name.
enum class SoundOperation {
    CreateRoot,
    GetPlaybackDeviceList,
    GetCaptureDeviceList,
    CreatePlaybackDevice,
    CreateCaptureDevice,
    CreateNotifyEvent,
    DestroyNotifyEvent,
    SetCooperation,
    GetPlaybackCaps,
    CreatePlaybackBuffer,
    CreateCaptureBuffer,
    GetCaptureBufferCaps,
    GetCaptureStatus,
    StartCapture,
    StopCapture,
    ReadCaptureBlock,
    ClearCaptureBuffer,
    SetCaptureNotifications,
    GetPlaybackBufferCaps,
    GetPlaybackCursors,
    WritePlaybackBlock,
    StartPlayback,
    SetPlayPosition,
    StopPlayback,
};

// Descriptions of item 1, the system default entry, whose id is empty.
constexpr const char* DefaultPlaybackDescription = "Default Output Device";
constexpr const char* DefaultCaptureDescription = "Default Input Device";

// One device as a list names it.
struct DeviceEntry {
    std::string id;
    std::string description;
    std::string module;
    // A capture device that records a playback device's output (a monitor):
    // that playback device's id; empty for a real input.
    std::string monitorOf{};
};

// A device list: item 1 is the system default entry, items 2 to DeviceCount()
// the real devices. Items are numbered from 1; a number outside the list
// raises InvalidParam.
class DeviceList {
public:
    DeviceList() = default;
    explicit DeviceList(std::vector<DeviceEntry> items) : items_(std::move(items)) {}

    std::int32_t DeviceCount() const { return static_cast<std::int32_t>(items_.size()); }
    std::string DeviceId(std::int32_t item) const { return At(item).id; }
    std::string DeviceDescription(std::int32_t item) const { return At(item).description; }
    std::string DeviceModule(std::int32_t item) const { return At(item).module; }
    std::string DeviceMonitorOf(std::int32_t item) const { return At(item).monitorOf; }

private:
    const DeviceEntry& At(std::int32_t item) const;
    std::vector<DeviceEntry> items_;
};

// Checks a buffer description: PCM, 1 or 2 channels, 8 or 16 bits, a rate of
// 1000 to 192000 Hz, block align and bytes per second consistent, a size that
// is a positive whole number of frames. Throws BadFormat or InvalidParam.
void CheckBufferDescription(const BufferDescription& description);

// What a capture read found, taken in the same step as the copy.
struct CaptureRead {
    // Where the data read ends in the captured stream: the bytes captured
    // into the buffer since it was made, up to and including the range's
    // last byte as last written. Zero or less while capture has not yet
    // reached the range's end.
    std::int64_t end = 0;
    // Capture has already begun writing over the range again, so its start
    // is a lap newer than the rest: the reader came too late for it.
    bool overwritten = false;
};

class CaptureBuffer {
public:
    virtual ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    BufferCaps GetCaptureBufferCaps() const;
    std::int32_t GetCaptureStatus() const; // CaptureStatusCapturing | CaptureStatusLooping
    void StartCapture(std::int32_t flags); // LoopingFlag: loop; 0: stop at the end
    void StopCapture();
    // Copies bytes from offset on (wrapping at the end) into destination.
    CaptureRead ReadCaptureBlock(std::int32_t offset, std::int32_t bytes, std::span<std::byte> destination,
                                 std::int32_t flags);
    // Writes source over the buffer from offset on (EntireBufferFlag: over the
    // whole buffer from its start).
    void ClearCaptureBuffer(std::int32_t offset, std::int32_t bytes, std::span<const std::byte> source,
                            std::int32_t flags);
    // Replaces the notification table; only while capture stands.
    void SetCaptureNotifications(std::int32_t count, std::span<const NotifyPosition> positions);

    const BufferDescription& Description() const { return description_; }
    // Byte offset where the next captured byte goes.
    std::int32_t CapturePosition() const;

protected:
    // health: where a lost stream is told (none: nowhere).
    CaptureBuffer(const BufferDescription& description, std::shared_ptr<NotifyEvents> events,
                  std::shared_ptr<StreamHealth> health);

    // Called from the backend's I/O thread (or the virtual clock) with newly
    // captured bytes: stores them in the ring and posts the notifications
    // whose offsets they pass. Ignored while capture stands.
    void Deliver(std::span<const std::byte> data);
    // The backend lost its stream (server or device gone): every later call
    // raises BufferLost with this text. The first loss is told to health.
    void MarkLost(const std::string& reason);
    bool Capturing() const;
    StreamHealth* Health() const { return health_.get(); }

    virtual void StreamStart() = 0; // called under no lock, on the UI thread
    virtual void StreamStop() = 0;
    // Runs first in every operation; a backend may raise an error here.
    virtual void BeforeOperation(SoundOperation) const {}

private:
    void ThrowIfLost() const;

    BufferDescription description_;
    std::shared_ptr<NotifyEvents> events_;
    std::shared_ptr<StreamHealth> health_;
    std::shared_ptr<int> alive_;

    mutable std::mutex mutex_;
    std::vector<std::byte> ring_;
    std::int32_t position_ = 0;
    std::int64_t captured_ = 0; // bytes stored since the buffer was made
    bool capturing_ = false;
    bool looping_ = false;
    std::vector<NotifyPosition> notifications_;
    std::string lost_;
};

class PlaybackBuffer {
public:
    virtual ~PlaybackBuffer();
    PlaybackBuffer(const PlaybackBuffer&) = delete;
    PlaybackBuffer& operator=(const PlaybackBuffer&) = delete;

    BufferCaps GetPlaybackBufferCaps() const;
    PlaybackCursors GetPlaybackCursors() const;
    // Writes source into the ring from offset on, wrapping at the end
    // (EntireBufferFlag: the whole buffer from its start).
    void WritePlaybackBlock(std::int32_t offset, std::int32_t bytes, std::span<const std::byte> source,
                            std::int32_t flags);
    void StartPlayback(std::int32_t flags); // LoopingFlag: loop; 0: stop at the end
    void SetPlayPosition(std::int32_t offset);
    void StopPlayback();
    bool Playing() const;

    const BufferDescription& Description() const { return description_; }

protected:
    // health: where a lost stream is told (none: nowhere).
    PlaybackBuffer(const BufferDescription& description, std::shared_ptr<StreamHealth> health);

    // Called by the backend when its stream takes bytes: copies up to
    // destination.size() bytes from the play position on and moves it.
    // Returns the bytes taken (fewer at the end of a non-looping run, none
    // while stopped, and with TakeOnlyWritten() no further than the end of
    // the latest write).
    std::size_t Take(std::span<std::byte> destination);
    // For a backend whose stream takes data well before it is played: Take
    // stops one frame short of the end of the latest write, so that the
    // stream never takes ring data the program has not written yet (a sound
    // card would reach it only once it is due, by which time it has been
    // written) and the write cursor never reaches the block written next.
    void TakeOnlyWritten();
    // Puts the read position back by bytes the stream took but never played.
    void GiveBack(std::int64_t bytes);
    // Moves the read position to a checked offset.
    void MoveReadPosition(std::int32_t offset);
    // The stream is gone: every later call raises BufferLost with this text.
    // The first loss is told to health.
    void MarkLost(const std::string& reason);
    StreamHealth* Health() const { return health_.get(); }
    // The read position: where the stream takes its next byte.
    std::int32_t ReadPosition() const;

    // Bytes taken by the stream but not yet played (the play cursor trails
    // the read position by that much).
    virtual std::int64_t PendingBytes() const = 0;
    virtual void StreamStart() = 0;
    virtual void StreamStop() = 0;
    // The play position moves to offset (checked): drop what the stream
    // holds and call MoveReadPosition(offset), both where the I/O thread
    // cannot take bytes in between, so that nothing from the old position
    // is taken after the move.
    virtual void StreamReposition(std::int32_t offset) = 0;
    // After a write: a backend that takes only written data hands the
    // stream what has become available.
    virtual void StreamWritten() {}
    // Runs first in every operation; a backend may raise an error here.
    virtual void BeforeOperation(SoundOperation) const {}

private:
    void ThrowIfLost() const;

    BufferDescription description_;
    std::shared_ptr<StreamHealth> health_;
    mutable std::mutex mutex_;
    std::vector<std::byte> ring_;
    std::int32_t readPosition_ = 0;
    // With takeOnlyWritten_: bytes from the read position to the end of the
    // latest write (the whole ring after a write over all of it).
    bool takeOnlyWritten_ = false;
    std::int64_t writtenAhead_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    std::string lost_;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDescription& description) = 0;
};

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    // level: CooperationNormal to CooperationWritePrimary.
    void SetCooperation(std::uintptr_t window, std::int32_t level);
    std::int32_t CooperationLevel() const { return cooperation_; }
    virtual PlaybackCaps GetPlaybackCaps() = 0;
    virtual std::unique_ptr<PlaybackBuffer> CreatePlaybackBuffer(const BufferDescription& description) = 0;

protected:
    virtual void BeforeOperation(SoundOperation) const {}

private:
    std::int32_t cooperation_ = 0;
};

// The root object.
class DirectX8 {
public:
    explicit DirectX8(std::shared_ptr<UiPoster> poster);
    // Releasing the root destroys its notification events.
    virtual ~DirectX8();
    DirectX8(const DirectX8&) = delete;
    DirectX8& operator=(const DirectX8&) = delete;

    virtual DeviceList GetPlaybackDeviceList() = 0;
    virtual DeviceList GetCaptureDeviceList() = 0;
    // id: a DeviceId of the list; the empty id opens the system default.
    virtual std::unique_ptr<PlaybackDevice> CreatePlaybackDevice(const std::string& id) = 0;
    virtual std::unique_ptr<CaptureDevice> CreateCaptureDevice(const std::string& id) = 0;

    std::int32_t CreateNotifyEvent(DirectXEvent8* sink);
    void DestroyNotifyEvent(std::int32_t eventId);

protected:
    const std::shared_ptr<NotifyEvents>& Events() const { return events_; }
    virtual void BeforeOperation(SoundOperation) const {}

private:
    std::shared_ptr<NotifyEvents> events_;
};

// A sound backend: makes root objects.
class SoundDriver {
public:
    virtual ~SoundDriver() = default;
    virtual std::unique_ptr<DirectX8> CreateRoot() = 0;

    // Xruns and lost streams of every buffer this driver made.
    const std::shared_ptr<StreamHealth>& Health() const { return health_; }

protected:
    // poster: where the tasks of lost streams run.
    explicit SoundDriver(std::shared_ptr<UiPoster> poster)
        : health_(std::make_shared<StreamHealth>(std::move(poster)))
    {
    }

private:
    std::shared_ptr<StreamHealth> health_;
};

// The program's root object variable: created on first use, and again on
// the next use after Release().
class DirectXRoot {
public:
    explicit DirectXRoot(std::shared_ptr<SoundDriver> driver) : driver_(std::move(driver)) {}

    DirectX8& Get(); // creates the root when there is none (may throw)
    DirectX8* operator->() { return &Get(); }
    void Release() { root_.reset(); }
    bool Exists() const { return static_cast<bool>(root_); }

private:
    std::shared_ptr<SoundDriver> driver_;
    std::unique_ptr<DirectX8> root_;
};

} // namespace tonquill

#endif
