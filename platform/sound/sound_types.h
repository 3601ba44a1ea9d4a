// Records, result codes and the error type of the sound layer.
//
// The sound layer offers the DirectX 8 sound model on Linux: device lists
// whose item 1 is the system default entry, devices opened by id, looping
// capture and playback buffers addressed by byte offsets, and capture
// notifications delivered to the UI thread as DXCallback(eventid).
#ifndef TONQUILL_PLATFORM_SOUND_TYPES_H
#define TONQUILL_PLATFORM_SOUND_TYPES_H

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tonquill {

// Result codes of failed sound operations, as signed 32-bit values, so that
// the diagnostic log can name them.
namespace SoundResult {
constexpr std::int32_t OutOfMemory = 7;
constexpr std::int32_t NoInterface = 430;
constexpr std::int32_t ObjectNotSet = 91; // a call on a released object
constexpr std::int32_t Unsupported = static_cast<std::int32_t>(0x80004001u);
constexpr std::int32_t Generic = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t InvalidParam = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t Allocated = static_cast<std::int32_t>(0x8878000Au);
constexpr std::int32_t ControlUnavail = static_cast<std::int32_t>(0x8878001Eu);
constexpr std::int32_t InvalidCall = static_cast<std::int32_t>(0x88780032u);
constexpr std::int32_t PrioLevelNeeded = static_cast<std::int32_t>(0x88780046u);
constexpr std::int32_t BadFormat = static_cast<std::int32_t>(0x88780064u);
constexpr std::int32_t NoDriver = static_cast<std::int32_t>(0x88780078u);
constexpr std::int32_t AlreadyInitialized = static_cast<std::int32_t>(0x88780082u);
constexpr std::int32_t BufferLost = static_cast<std::int32_t>(0x88780096u);
constexpr std::int32_t OtherAppHasPrio = static_cast<std::int32_t>(0x887800A0u);
constexpr std::int32_t Uninitialized = static_cast<std::int32_t>(0x887800AAu);
constexpr std::int32_t BufferTooSmall = static_cast<std::int32_t>(0x887800B4u);
constexpr std::int32_t Ds8Required = static_cast<std::int32_t>(0x887800BEu);
constexpr std::int32_t ObjectNotFound = static_cast<std::int32_t>(0x88781161u);
} // namespace SoundResult

// Every failing sound operation throws this, with a result code and a text.
class SoundError : public std::runtime_error {
public:
    SoundError(std::int32_t number, const std::string& description) : std::runtime_error(description), number_(number)
    {
    }
    std::int32_t Number() const { return number_; }
    std::string Description() const { return what(); }

private:
    std::int32_t number_;
};

// PCM wave format of a buffer.
struct WaveFormat {
    std::int16_t formatTag = 1; // 1 = PCM, the only tag accepted
    std::int16_t channels = 2;
    std::int32_t samplesPerSecond = 44100;
    std::int32_t averageBytesPerSecond = 44100 * 4;
    std::int16_t blockAlign = 4;
    std::int16_t bitsPerSample = 16;
    std::int16_t extraSize = 0;
};

// What a buffer is created from.
struct BufferDescription {
    std::int32_t flags = 0;
    std::int32_t bufferBytes = 0;
    WaveFormat format;
};

// A capabilities record: a row of 32-bit fields, numbered from 1.
template <std::size_t Count>
struct CapsRecord {
    std::array<std::int32_t, Count> fields{};
    std::int32_t Field(std::size_t number) const { return fields.at(number - 1); }
    void SetField(std::size_t number, std::int32_t value) { fields.at(number - 1) = value; }
};

// Playback device capabilities; field 9 counts the free hardware mixing
// buffers (0 on a software-mixing server).
using PlaybackCaps = CapsRecord<24>;
constexpr std::size_t FreeHardwareBuffersField = 9;

// Buffer capabilities: field 1 the record's size in bytes, 2 the buffer's
// flags, 3 its size in bytes.
using BufferCaps = CapsRecord<4>;
constexpr std::size_t BufferBytesField = 3;

struct PlaybackCursors {
    std::int32_t play = 0;  // the byte being played
    std::int32_t write = 0; // the first byte that is safe to write
};

// One capture notification: when capture passes offset, the sink of eventId
// receives DXCallback(eventId).
struct NotifyPosition {
    std::int32_t offset = 0;
    std::int32_t eventId = 0;
};

// Capture status flags.
constexpr std::int32_t CaptureStatusCapturing = 1;
constexpr std::int32_t CaptureStatusLooping = 2;

// Flags of StartCapture and StartPlayback, and of the block operations.
constexpr std::int32_t LoopingFlag = 1;
constexpr std::int32_t EntireBufferFlag = 1;

// Cooperation levels a playback device accepts.
constexpr std::int32_t CooperationNormal = 1;
constexpr std::int32_t CooperationPriority = 2;
constexpr std::int32_t CooperationExclusive = 3;
constexpr std::int32_t CooperationWritePrimary = 4;

// An object variable of the program: holds a sound object or nothing.
// Calling through an empty one raises ObjectNotSet instead of crashing, so a
// released object gives a clear error.
template <typename T>
class SoundRef {
public:
    SoundRef() = default;
    SoundRef(std::unique_ptr<T> object) : object_(std::move(object)) {}
    SoundRef& operator=(std::unique_ptr<T> object)
    {
        object_ = std::move(object);
        return *this;
    }

    T* operator->() const { return &Get(); }
    T& operator*() const { return Get(); }
    T& Get() const
    {
        if (!object_)
            throw SoundError(SoundResult::ObjectNotSet, "Object variable or With block variable not set");
        return *object_;
    }
    explicit operator bool() const { return static_cast<bool>(object_); }
    void Release() { object_.reset(); }

private:
    std::unique_ptr<T> object_;
};

} // namespace tonquill

#endif
