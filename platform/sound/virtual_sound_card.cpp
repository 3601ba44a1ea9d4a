/*
 * Simulates a sound card in memory for the DirectX 8 sound layer. The card holds capture and
 * playback device lists and is shared by every root, device and buffer it hands out, and each
 * buffer is registered with the card while it lives. Nothing moves until Advance: each call runs
 * the live capture buffers, which render the device's signal into their rings, then the playback
 * buffers, which play read-ahead and ring bytes into a per-device record that Played returns.
 * RemoveDevice marks buffers of a vanished device lost, and InjectFailure makes chosen operations
 * throw through Check.
 */
#include "virtual_sound_card.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace tonquill {

namespace {

// Writes one frame of the signal in the buffer's sample format.
void PutFrame(const WaveFormat& format, const VirtualSoundCard::Signal& signal, std::int64_t frame, std::byte* out)
{
    for (int channel = 0; channel < format.channels; ++channel) {
        // With no signal set the sample is 0, which writes silence.
        std::int16_t sample = signal ? signal(frame, channel) : 0;
        // 8-bit PCM is unsigned: the sample's top byte is shifted up by 128, so 0 becomes 128,
        // -32768 becomes 0 and 32767 becomes 255. Any other width takes the 16-bit path.
        if (format.bitsPerSample == 8) {
            *out++ = static_cast<std::byte>((sample >> 8) + 128);
        } else {
            // 16-bit samples go out little-endian: 0x1234 writes 0x34 then 0x12, and -1 writes
            // 0xFF 0xFF.
            auto value = static_cast<std::uint16_t>(sample);
            *out++ = static_cast<std::byte>(value & 0xff);
            *out++ = static_cast<std::byte>(value >> 8);
        }
    }
}

std::string NoDevice(const std::string& id)
{
    return "No sound driver is available for use: the device \"" + id + "\" does not exist";
}

} // namespace

class VirtualCaptureBuffer : public CaptureBuffer {
public:
    VirtualCaptureBuffer(std::shared_ptr<VirtualSoundCard> card, std::string deviceId,
                         const BufferDescription& description, std::shared_ptr<NotifyEvents> events)
        : CaptureBuffer(description, std::move(events), card->Health()), card_(std::move(card)), deviceId_(std::move(deviceId))
    {
        card_->Attach(this);
    }
    // Detaching here keeps the card from calling Run or Lose on a freed buffer.
    ~VirtualCaptureBuffer() override { card_->Detach(this); }

    const std::string& DeviceId() const { return deviceId_; }
    void Lose() { MarkLost("The capture device \"" + deviceId_ + "\" is no longer available"); }

    // Renders the frames that start at card frame firstFrame into scratch and hands them to the
    // base ring through Deliver. A buffer that is not capturing drops them. Example: 256 frames at
    // blockAlign 4 fill 1024 bytes.
    void Run(std::int64_t firstFrame, std::int64_t frames, std::vector<std::byte>& scratch)
    {
        if (!Capturing())
            return;
        const WaveFormat& format = Description().format;
        scratch.resize(static_cast<std::size_t>(frames * format.blockAlign));
        // The signal is looked up once per Run, so replacing it takes effect at the next Advance.
        auto signal = card_->CaptureSignal(deviceId_);
        for (std::int64_t i = 0; i < frames; ++i)
            PutFrame(format, signal, firstFrame + i, scratch.data() + i * format.blockAlign);
        Deliver(scratch);
    }

protected:
    // Start and stop need no work: Run checks Capturing on each Advance.
    void StreamStart() override {}
    void StreamStop() override {}
    // Every base operation goes through the card's Check, so injected failures reach buffer calls
    // too.
    void BeforeOperation(SoundOperation operation) const override { card_->Check(operation); }

private:
    std::shared_ptr<VirtualSoundCard> card_;
    std::string deviceId_;
};

// pending_ holds bytes already taken from the ring but not yet played; the base learns their count
// through PendingBytes.
class VirtualPlaybackBuffer : public PlaybackBuffer {
public:
    VirtualPlaybackBuffer(std::shared_ptr<VirtualSoundCard> card, std::string deviceId,
                          const BufferDescription& description)
        : PlaybackBuffer(description, card->Health()), card_(std::move(card)), deviceId_(std::move(deviceId))
    {
        card_->Attach(this);
    }
    ~VirtualPlaybackBuffer() override { card_->Detach(this); }

    const std::string& DeviceId() const { return deviceId_; }
    void Lose()
    {
        // Dropping the read-ahead first means nothing taken before the loss is played after it.
        pending_.clear();
        MarkLost("The playback device \"" + deviceId_ + "\" is no longer available");
    }

    // Plays frames: first what the stream read ahead, then straight from the
    // ring; then reads ahead again.
    void Run(std::int64_t frames, std::vector<std::byte>& scratch)
    {
        // Example: 100 frames at blockAlign 4 ask for 400 bytes; with 256 pending, those play
        // first and 144 are taken straight from the ring.
        auto bytes = static_cast<std::size_t>(frames * Description().format.blockAlign);
        scratch.clear();
        std::size_t fromPending = std::min(bytes, pending_.size());
        scratch.insert(scratch.end(), pending_.begin(), pending_.begin() + fromPending);
        pending_.erase(pending_.begin(), pending_.begin() + fromPending);
        std::size_t direct = bytes - fromPending;
        if (direct > 0) {
            std::size_t had = scratch.size();
            scratch.resize(had + direct);
            // Take may give fewer bytes than asked when the program has not written that far, so
            // scratch is cut back: with 100 given, 356 bytes play.
            scratch.resize(had + Take(std::span(scratch.data() + had, direct)));
        }
        card_->AddPlayed(deviceId_, scratch.data(), scratch.size());
        // Refilling after playing means the next Run starts from read-ahead again.
        ReadAhead();
    }

protected:
    std::int64_t PendingBytes() const override { return static_cast<std::int64_t>(pending_.size()); }
    // Reading ahead at start puts bytes in flight before the first Advance.
    void StreamStart() override { ReadAhead(); }
    // The read-ahead bytes left the ring but were never played; they are dropped and their count
    // is handed to GiveBack.
    void StreamStop() override
    {
        auto unplayed = static_cast<std::int64_t>(pending_.size());
        pending_.clear();
        GiveBack(unplayed);
    }
    // Clearing before the move keeps bytes read from the old position from playing after the jump;
    // the read-ahead then comes from the new offset.
    void StreamReposition(std::int32_t offset) override
    {
        pending_.clear();
        MoveReadPosition(offset);
        ReadAhead();
    }
    void BeforeOperation(SoundOperation operation) const override { card_->Check(operation); }

private:
    // Tops pending_ up to the card's PlaybackLead, a negative lead counting as 0. Example: a lead
    // of 1024 with 300 pending asks Take for 724 bytes and keeps only what Take returns.
    void ReadAhead()
    {
        auto lead = static_cast<std::size_t>(std::max(card_->PlaybackLead(), 0));
        if (pending_.size() >= lead)
            return;
        std::vector<std::byte> more(lead - pending_.size());
        more.resize(Take(more));
        pending_.insert(pending_.end(), more.begin(), more.end());
    }

    std::shared_ptr<VirtualSoundCard> card_;
    std::string deviceId_;
    std::deque<std::byte> pending_;
};

class VirtualCaptureDevice : public CaptureDevice {
public:
    VirtualCaptureDevice(std::shared_ptr<VirtualSoundCard> card, std::string id, std::shared_ptr<NotifyEvents> events)
        : card_(std::move(card)), id_(std::move(id)), events_(std::move(events))
    {
    }

    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDescription& description) override
    {
        card_->Check(SoundOperation::CreateCaptureBuffer);
        // RemoveDevice may have dropped the device since it was opened, so it is looked up again
        // before the description is checked.
        if (card_->FindDevice(true, id_) == nullptr)
            throw SoundError(SoundResult::NoDriver, NoDevice(id_));
        CheckBufferDescription(description);
        return std::make_unique<VirtualCaptureBuffer>(card_, id_, description, events_);
    }

private:
    std::shared_ptr<VirtualSoundCard> card_;
    std::string id_;
    std::shared_ptr<NotifyEvents> events_;
};

class VirtualPlaybackDevice : public PlaybackDevice {
public:
    VirtualPlaybackDevice(std::shared_ptr<VirtualSoundCard> card, std::string id)
        : card_(std::move(card)), id_(std::move(id))
    {
    }

    PlaybackCaps GetPlaybackCaps() override
    {
        card_->Check(SoundOperation::GetPlaybackCaps);
        // Only the free hardware buffer field is set; the others stay 0.
        PlaybackCaps caps;
        caps.SetField(FreeHardwareBuffersField, card_->FreeHardwareBuffers());
        return caps;
    }

    std::unique_ptr<PlaybackBuffer> CreatePlaybackBuffer(const BufferDescription& description) override
    {
        card_->Check(SoundOperation::CreatePlaybackBuffer);
        if (card_->FindDevice(false, id_) == nullptr)
            throw SoundError(SoundResult::NoDriver, NoDevice(id_));
        CheckBufferDescription(description);
        return std::make_unique<VirtualPlaybackBuffer>(card_, id_, description);
    }

protected:
    void BeforeOperation(SoundOperation operation) const override { card_->Check(operation); }

private:
    std::shared_ptr<VirtualSoundCard> card_;
    std::string id_;
};

class VirtualRoot : public DirectX8 {
public:
    // The root's base gets the card's poster, the same one the card was made with.
    explicit VirtualRoot(std::shared_ptr<VirtualSoundCard> card) : DirectX8(card->Poster()), card_(std::move(card)) {}

    DeviceList GetPlaybackDeviceList() override
    {
        card_->Check(SoundOperation::GetPlaybackDeviceList);
        return card_->List(false);
    }
    DeviceList GetCaptureDeviceList() override
    {
        card_->Check(SoundOperation::GetCaptureDeviceList);
        return card_->List(true);
    }
    std::unique_ptr<PlaybackDevice> CreatePlaybackDevice(const std::string& id) override
    {
        card_->Check(SoundOperation::CreatePlaybackDevice);
        // FindDevice returns a pointer into the card's list, good only until the next add or
        // remove, so the id is copied out at once.
        const DeviceEntry* device = card_->FindDevice(false, id);
        if (device == nullptr)
            throw SoundError(SoundResult::NoDriver, NoDevice(id));
        // The device keeps the id found, not the one asked for: an empty id binds to the first
        // listed device's own id, and its buffers stay on that device.
        return std::make_unique<VirtualPlaybackDevice>(card_, device->id);
    }
    std::unique_ptr<CaptureDevice> CreateCaptureDevice(const std::string& id) override
    {
        card_->Check(SoundOperation::CreateCaptureDevice);
        const DeviceEntry* device = card_->FindDevice(true, id);
        if (device == nullptr)
            throw SoundError(SoundResult::NoDriver, NoDevice(id));
        return std::make_unique<VirtualCaptureDevice>(card_, device->id, Events());
    }

protected:
    void BeforeOperation(SoundOperation operation) const override { card_->Check(operation); }

private:
    std::shared_ptr<VirtualSoundCard> card_;
};

// Bases are built before members, so SoundDriver copies poster before poster_ moves it.
VirtualSoundCard::VirtualSoundCard(std::shared_ptr<UiPoster> poster) : SoundDriver(poster), poster_(std::move(poster))
{
}

VirtualSoundCard::~VirtualSoundCard() = default;

std::unique_ptr<DirectX8> VirtualSoundCard::CreateRoot()
{
    Check(SoundOperation::CreateRoot);
    // shared_from_this needs the card owned by a shared_ptr; the root and everything made from it
    // hold that pointer and keep the card alive.
    return std::make_unique<VirtualRoot>(shared_from_this());
}

void VirtualSoundCard::AddCaptureDevice(const DeviceEntry& device)
{
    // Duplicates are not rejected; FindDevice returns the first matching id.
    captureDevices_.push_back(device);
}

void VirtualSoundCard::AddPlaybackDevice(const DeviceEntry& device)
{
    playbackDevices_.push_back(device);
}

void VirtualSoundCard::RemoveDevice(const std::string& id)
{
    auto remove = [&](std::vector<DeviceEntry>& devices) {
        std::erase_if(devices, [&](const DeviceEntry& d) { return d.id == id; });
    };
    remove(captureDevices_);
    remove(playbackDevices_);
    auto exists = [](const std::vector<DeviceEntry>& devices, const std::string& deviceId) {
        return std::any_of(devices.begin(), devices.end(), [&](const DeviceEntry& d) { return d.id == deviceId; });
    };
    // Each buffer whose device is no longer listed is marked lost but stays attached until it is
    // destroyed.
    for (VirtualCaptureBuffer* buffer : captureBuffers_)
        if (!exists(captureDevices_, buffer->DeviceId()))
            buffer->Lose();
    for (VirtualPlaybackBuffer* buffer : playbackBuffers_)
        if (!exists(playbackDevices_, buffer->DeviceId()))
            buffer->Lose();
}

const DeviceEntry* VirtualSoundCard::FindDevice(bool capture, const std::string& id) const
{
    const auto& devices = capture ? captureDevices_ : playbackDevices_;
    for (const DeviceEntry& device : devices)
        if (device.id == id)
            return &device;
    // An exact id wins; an empty id that matches nothing falls back to the first device. Example:
    // with mic1 and mic2, an empty id gives mic1, mic3 gives null, and an empty list gives null.
    if (id.empty() && !devices.empty())
        return &devices.front();
    return nullptr;
}

DeviceList VirtualSoundCard::List(bool capture) const
{
    std::vector<DeviceEntry> items;
    // Item 1 is the default entry with an empty id, then the devices in the order added, so two
    // capture devices make three items.
    items.push_back({"", capture ? DefaultCaptureDescription : DefaultPlaybackDescription, ""});
    const auto& devices = capture ? captureDevices_ : playbackDevices_;
    items.insert(items.end(), devices.begin(), devices.end());
    return DeviceList(std::move(items));
}

void VirtualSoundCard::SetCaptureSignal(const std::string& deviceId, Signal signal)
{
    signals_[deviceId] = std::move(signal);
}

VirtualSoundCard::Signal VirtualSoundCard::CaptureSignal(const std::string& deviceId) const
{
    auto found = signals_.find(deviceId);
    return found != signals_.end() ? found->second : Signal();
}

void VirtualSoundCard::Advance(std::int64_t frames)
{
    // A zero or negative count leaves the clock where it was.
    if (frames <= 0)
        return;
    std::vector<std::byte> scratch;
    // Copies, since a notification handler may create or release buffers;
    // notifications are only posted here, so the sets stay put meanwhile.
    std::vector<VirtualCaptureBuffer*> capture(captureBuffers_.begin(), captureBuffers_.end());
    std::vector<VirtualPlaybackBuffer*> playback(playbackBuffers_.begin(), playbackBuffers_.end());
    // Capture buffers take the clock as their first frame; the clock moves after both loops, so
    // two Advance(256) calls capture frames 0 to 255, then 256 to 511.
    for (VirtualCaptureBuffer* buffer : capture)
        buffer->Run(clock_, frames, scratch);
    for (VirtualPlaybackBuffer* buffer : playback)
        buffer->Run(frames, scratch);
    clock_ += frames;
}

void VirtualSoundCard::AddPlayed(const std::string& deviceId, const std::byte* data, std::size_t bytes)
{
    auto& played = played_[deviceId];
    played.insert(played.end(), data, data + bytes);
}

// A device that has played nothing since the last ClearPlayed gives an empty vector.
std::vector<std::byte> VirtualSoundCard::Played(const std::string& deviceId) const
{
    auto found = played_.find(deviceId);
    return found != played_.end() ? found->second : std::vector<std::byte>();
}

void VirtualSoundCard::ClearPlayed()
{
    played_.clear();
}

void VirtualSoundCard::InjectFailure(SoundOperation operation, std::int32_t number, int times)
{
    // A new injection replaces any earlier one for the same operation.
    failures_[operation] = {number, times};
}

void VirtualSoundCard::Check(SoundOperation operation)
{
    auto found = failures_.find(operation);
    if (found == failures_.end())
        return;
    // The number is read before the erase, which invalidates found. times counts the failing calls
    // left: with 2, two calls throw and the third passes; with 0 or less the entry stays and every
    // call fails.
    std::int32_t number = found->second.number;
    if (found->second.times > 0 && --found->second.times == 0)
        failures_.erase(found);
    throw SoundError(number, "Injected failure of a virtual sound operation");
}

} // namespace tonquill
