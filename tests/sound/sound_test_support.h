// Helpers shared by the sound layer's tests.
#ifndef TONQUILL_TESTS_SOUND_TEST_SUPPORT_H
#define TONQUILL_TESTS_SOUND_TEST_SUPPORT_H

#include "direct_sound.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonquill::test {

// 16-bit stereo PCM at rate, bufferBytes long.
inline BufferDescription StereoDescription(std::int32_t bufferBytes, std::int32_t rate = 44100, std::int32_t flags = 0)
{
    BufferDescription d;
    d.flags = flags;
    d.bufferBytes = bufferBytes;
    d.format.formatTag = 1;
    d.format.channels = 2;
    d.format.samplesPerSecond = rate;
    d.format.bitsPerSample = 16;
    d.format.blockAlign = 4;
    d.format.averageBytesPerSecond = rate * 4;
    return d;
}

// Records the event ids it receives, with what the test wants to see at
// that moment.
struct RecordingSink : DirectXEvent8 {
    std::vector<std::int32_t> received;
    std::function<void(std::int32_t)> onCallback;
    void DXCallback(std::int32_t eventid) override
    {
        received.push_back(eventid);
        if (onCallback)
            onCallback(eventid);
    }
};

// The 16-bit samples of a byte array (little-endian).
inline std::vector<std::int16_t> Samples(std::span<const std::byte> bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::to_integer<std::uint16_t>(bytes[2 * i]) |
                                               (std::to_integer<std::uint16_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// A byte array of 16-bit samples.
inline std::vector<std::byte> Bytes(std::span<const std::int16_t> samples)
{
    std::vector<std::byte> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::byte>(v & 0xff);
        bytes[2 * i + 1] = static_cast<std::byte>(v >> 8);
    }
    return bytes;
}

// A counter ramp: sample i of the run holds the low 16 bits of first + i.
inline std::vector<std::int16_t> Ramp(std::int64_t first, std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(first + static_cast<std::int64_t>(i)));
    return samples;
}

} // namespace tonquill::test

#endif
