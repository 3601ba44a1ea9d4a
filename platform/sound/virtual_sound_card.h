// A virtual sound card for tests: named capture and playback devices whose
// clock the test advances by a number of frames.
//
// Capture buffers that run receive the device's signal for those frames (and
// post their notifications as the clock passes the offsets); playback
// buffers that run play those frames, and what they play is collected per
// device. Every operation can be made to fail with a chosen result code, and
// devices can be removed while buffers use them. Everything runs on the
// caller's thread; notifications still go through the UiPoster, so they
// arrive as queued UI tasks as they would from a real backend.
#ifndef TONQUILL_PLATFORM_SOUND_VIRTUAL_SOUND_CARD_H
#define TONQUILL_PLATFORM_SOUND_VIRTUAL_SOUND_CARD_H

#include "direct_sound.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tonquill {

class VirtualCaptureBuffer;
class VirtualPlaybackBuffer;

class VirtualSoundCard : public SoundDriver, public std::enable_shared_from_this<VirtualSoundCard> {
public:
    // A device's input: the sample of a channel at a frame of the card's clock.
    using Signal = std::function<std::int16_t(std::int64_t frame, int channel)>;

    explicit VirtualSoundCard(std::shared_ptr<UiPoster> poster);
    ~VirtualSoundCard() override;

    std::unique_ptr<DirectX8> CreateRoot() override;

    // Devices, listed after the default entry in the order added. An empty id
    // is allowed (a device list made only of such entries). The default entry
    // opens the first device added.
    void AddCaptureDevice(const DeviceEntry& device);
    void AddPlaybackDevice(const DeviceEntry& device);
    // Removes a device; buffers open on it fail from then on.
    void RemoveDevice(const std::string& id);

    // The capture signal of a device (silence until set).
    void SetCaptureSignal(const std::string& deviceId, Signal signal);
    // How far playback streams read ahead of what they play, in bytes: the
    // write cursor leads the play cursor by this much while playing.
    void SetPlaybackLead(std::int32_t bytes) { playbackLead_ = bytes; }
    std::int32_t PlaybackLead() const { return playbackLead_; }
    void SetFreeHardwareBuffers(std::int32_t count) { freeHardwareBuffers_ = count; }
    std::int32_t FreeHardwareBuffers() const { return freeHardwareBuffers_; }

    // Moves the clock on by frames: capture and playback run for them.
    void Advance(std::int64_t frames);
    std::int64_t Clock() const { return clock_; }

    // What playback buffers on the device have played, in order.
    std::vector<std::byte> Played(const std::string& deviceId) const;
    void ClearPlayed();

    // The next `times` calls of the operation (every call when times < 0)
    // raise SoundError with this number.
    void InjectFailure(SoundOperation operation, std::int32_t number, int times = 1);
    void ClearFailures() { failures_.clear(); }
    // Raises the injected failure of the operation, if any.
    void Check(SoundOperation operation);

    // Used by the virtual objects.
    const DeviceEntry* FindDevice(bool capture, const std::string& id) const;
    Signal CaptureSignal(const std::string& deviceId) const;
    void AddPlayed(const std::string& deviceId, const std::byte* data, std::size_t bytes);
    void Attach(VirtualCaptureBuffer* buffer) { captureBuffers_.insert(buffer); }
    void Detach(VirtualCaptureBuffer* buffer) { captureBuffers_.erase(buffer); }
    void Attach(VirtualPlaybackBuffer* buffer) { playbackBuffers_.insert(buffer); }
    void Detach(VirtualPlaybackBuffer* buffer) { playbackBuffers_.erase(buffer); }
    const std::shared_ptr<UiPoster>& Poster() const { return poster_; }
    DeviceList List(bool capture) const;

private:
    struct Failure {
        std::int32_t number;
        int times;
    };

    std::shared_ptr<UiPoster> poster_;
    std::vector<DeviceEntry> captureDevices_;
    std::vector<DeviceEntry> playbackDevices_;
    std::map<std::string, Signal> signals_;
    std::map<std::string, std::vector<std::byte>> played_;
    std::map<SoundOperation, Failure> failures_;
    std::set<VirtualCaptureBuffer*> captureBuffers_;
    std::set<VirtualPlaybackBuffer*> playbackBuffers_;
    std::int64_t clock_ = 0;
    std::int32_t playbackLead_ = 0;
    std::int32_t freeHardwareBuffers_ = 0;
};

} // namespace tonquill

#endif
