#include "alsa_sound_driver.h"

#include "alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tonquill {

namespace {

const char* DeviceName(const std::string& id)
{
    return id.empty() ? AlsaSoundDriver::DefaultDevice : id.c_str();
}

std::string Quoted(const std::string& id)
{
    return "\"" + std::string(DeviceName(id)) + "\"";
}

// The error of a PCM that cannot be opened.
SoundError OpenError(const std::string& id, int code)
{
    if (code == -EBUSY || code == -EAGAIN)
        return SoundError(SoundResult::Allocated, "The sound device " + Quoted(id) + " is in use by another program");
    return SoundError(SoundResult::NoDriver, "No sound driver is available for use: the device " + Quoted(id) +
                                                 " cannot be opened (" + snd_strerror(code) + ")");
}

snd_pcm_stream_t Direction(bool capture)
{
    return capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// Opens the device and closes it again: raises the error a stream on it
// would meet (unknown name, busy, gone).
void ProbeDevice(const std::string& id, bool capture)
{
    snd_pcm_t* pcm = nullptr;
    int r = snd_pcm_open(&pcm, DeviceName(id), Direction(capture), SND_PCM_NONBLOCK);
    if (r < 0)
        throw OpenError(id, r);
    snd_pcm_close(pcm);
}

// One open PCM in a buffer's format and the I/O thread that serves it.
// `step` runs on the I/O thread under the stream's lock whenever the PCM may
// have data or room, or the stream was woken; the buffer's own calls take
// the same lock, so they never overlap a step. A step that returns false
// has nothing to move until it is woken (a playback device with room but no
// new data): the thread then waits for the wake-up alone, not the PCM's
// readiness, which would hold and spin. The thread sleeps while the stream
// stands.
class AlsaStream {
public:
    using Step = std::function<bool()>;

    AlsaStream(const std::string& id, bool capture, const BufferDescription& description) : id_(id), capture_(capture)
    {
        int r = snd_pcm_open(&pcm_, DeviceName(id), Direction(capture), SND_PCM_NONBLOCK);
        if (r < 0) {
            pcm_ = nullptr;
            throw OpenError(id, r);
        }
        try {
            Configure(description);
            wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (wakeFd_ < 0)
                throw SoundError(SoundResult::OutOfMemory, "Cannot make the sound thread's wake-up");
        } catch (...) {
            Close();
            throw;
        }
    }

    ~AlsaStream()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        Wake();
        if (thread_.joinable())
            thread_.join();
        Close();
    }

    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    // Starts the I/O thread; called once the owner can take steps.
    void Run(Step step)
    {
        step_ = std::move(step);
        thread_ = std::thread([this] { Loop(); });
    }

    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // With the lock held.
    snd_pcm_t* Pcm() const { return pcm_; }
    bool Running() const { return running_; }
    void SetRunning(bool running)
    {
        running_ = running;
        changed_.notify_all();
        Wake();
    }
    std::size_t FrameBytes() const { return frameBytes_; }
    snd_pcm_uframes_t PeriodFrames() const { return periodFrames_; }
    snd_pcm_uframes_t BufferFrames() const { return bufferFrames_; }

    // With the lock held: the frames handed to the device and not played or
    // read yet; 0 while the stream stands.
    std::int64_t Delay() const
    {
        snd_pcm_sframes_t frames = 0;
        if (!running_ || snd_pcm_delay(pcm_, &frames) < 0 || frames < 0)
            return 0;
        return frames;
    }

    // With the lock held: discards what the device holds and makes it ready
    // to start again. Raises the device's error when it cannot.
    void Reset()
    {
        snd_pcm_drop(pcm_);
        int r = snd_pcm_prepare(pcm_);
        if (r < 0)
            throw SoundError(SoundResult::BufferLost, LostText(r));
    }

    std::string LostText(int code) const
    {
        return "The sound device " + Quoted(id_) + " is no longer available: " + snd_strerror(code);
    }

    // Makes the I/O thread take a step now.
    void Wake() const
    {
        if (wakeFd_ < 0)
            return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }

private:
    void Configure(const BufferDescription& description)
    {
        const WaveFormat& f = description.format;
        const auto rate = static_cast<unsigned>(f.samplesPerSecond);
        frameBytes_ = static_cast<std::size_t>(f.blockAlign);
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        auto refuse = [&](const std::string& what, int code) {
            return SoundError(SoundResult::BadFormat,
                              "The sound device " + Quoted(id_) + " refuses " + what + " (" + snd_strerror(code) + ")");
        };
        int r = snd_pcm_hw_params_any(pcm_, hw);
        if (r < 0)
            throw OpenError(id_, r);
        if ((r = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
            throw refuse("interleaved access", r);
        if ((r = snd_pcm_hw_params_set_format(pcm_, hw,
                                              f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE)) < 0)
            throw refuse(std::to_string(f.bitsPerSample) + "-bit samples", r);
        if ((r = snd_pcm_hw_params_set_channels(pcm_, hw, static_cast<unsigned>(f.channels))) < 0)
            throw refuse(std::to_string(f.channels) + " channels", r);
        if ((r = snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0)) < 0)
            throw refuse("a rate of " + std::to_string(rate) + " Hz", r);

        // Sizes from the ring, never the device's defaults. Periods of a
        // power of two frames, at most 512 and an eighth of the ring, so that
        // every whole power-of-two part of the ring (the program's blocks)
        // ends on a period boundary and its notification is not held back.
        // Capture keeps up to two rings, so a late thread costs no xrun
        // before the ring itself would have been overwritten. Playback is
        // handed only what the program has written (see
        // AlsaPlaybackBuffer) and holds up to half the ring: the rest of
        // what is written ahead waits in the ring, and the play cursor
        // never trails the write cursor by more than half a ring.
        const auto ringFrames = static_cast<snd_pcm_uframes_t>(description.bufferBytes) / frameBytes_;
        snd_pcm_uframes_t period = 64;
        while (period * 2 <= 512 && period * 2 <= ringFrames / 8)
            period *= 2;
        snd_pcm_uframes_t wanted = capture_ ? 2 * ringFrames : std::max(ringFrames / 2, 2 * period);
        int dir = 0;
        if ((r = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir)) < 0)
            throw refuse("periods of " + std::to_string(period) + " frames", r);
        if ((r = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &wanted)) < 0)
            throw refuse("a buffer of " + std::to_string(wanted) + " frames", r);
        if ((r = snd_pcm_hw_params(pcm_, hw)) < 0)
            throw refuse("this format", r);
        snd_pcm_hw_params_get_period_size(hw, &periodFrames_, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames_);
        periodMs_ = std::max(1, static_cast<int>(1000 * periodFrames_ / rate));

        // Streams start when the program says so, never by themselves.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t boundary = 0;
        if ((r = snd_pcm_sw_params_current(pcm_, sw)) < 0 || (r = snd_pcm_sw_params_get_boundary(sw, &boundary)) < 0 ||
            (r = snd_pcm_sw_params_set_start_threshold(pcm_, sw, boundary)) < 0 ||
            (r = snd_pcm_sw_params_set_avail_min(pcm_, sw, periodFrames_)) < 0 || (r = snd_pcm_sw_params(pcm_, sw)) < 0)
            throw refuse("its stream settings", r);
    }

    void Close()
    {
        if (pcm_ != nullptr)
            snd_pcm_close(pcm_);
        pcm_ = nullptr;
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
    }

    void Loop()
    {
        int count = snd_pcm_poll_descriptors_count(pcm_);
        std::vector<pollfd> fds(static_cast<std::size_t>(std::max(count, 0)) + 1);
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            const bool waitForDevice = step_();
            if (!running_ || quit_)
                continue;
            int n = waitForDevice
                        ? std::max(snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count)), 0)
                        : 0;
            fds[static_cast<std::size_t>(n)] = pollfd{wakeFd_, POLLIN, 0};
            lock.unlock();
            // A bounded wait: the step runs at least every 100 ms, whatever
            // the device says, and every period while it waits for a wake-up
            // alone (so that what it measures of the device stays fresh).
            ::poll(fds.data(), static_cast<nfds_t>(n + 1), waitForDevice ? 100 : periodMs_);
            if ((fds[static_cast<std::size_t>(n)].revents & POLLIN) != 0) {
                std::uint64_t value = 0;
                [[maybe_unused]] auto got = ::read(wakeFd_, &value, sizeof value);
            }
            lock.lock();
            if (running_ && !quit_ && n > 0) {
                unsigned short revents = 0;
                snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(n), &revents);
            }
        }
    }

    std::string id_;
    bool capture_;
    snd_pcm_t* pcm_ = nullptr;
    int wakeFd_ = -1;
    std::size_t frameBytes_ = 4;
    snd_pcm_uframes_t periodFrames_ = 0;
    snd_pcm_uframes_t bufferFrames_ = 0;
    int periodMs_ = 10;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool quit_ = false;
    Step step_;
    std::thread thread_;
};

// Where the streams count their xruns and tell that they were lost.
using XrunCounter = std::shared_ptr<StreamHealth>;

class AlsaCaptureBuffer : public CaptureBuffer {
public:
    AlsaCaptureBuffer(const std::string& id, const BufferDescription& description, std::shared_ptr<NotifyEvents> events,
                      XrunCounter xruns)
        : CaptureBuffer(description, std::move(events), std::move(xruns)), stream_(id, true, description)
    {
        scratch_.resize(stream_.PeriodFrames() * 4 * stream_.FrameBytes());
        stream_.Run([this] {
            Step();
            return true;
        });
    }

protected:
    void StreamStart() override
    {
        auto lock = stream_.Lock();
        Restart();
    }
    void StreamStop() override
    {
        auto lock = stream_.Lock();
        snd_pcm_drop(stream_.Pcm());
        stream_.SetRunning(false);
    }

private:
    // With the stream locked: from a standing start, capture anew.
    void Restart()
    {
        try {
            stream_.Reset();
            int r = snd_pcm_start(stream_.Pcm());
            if (r < 0)
                throw SoundError(SoundResult::BufferLost, stream_.LostText(r));
        } catch (const SoundError& e) {
            stream_.SetRunning(false);
            MarkLost(e.Description());
            throw;
        }
        stream_.SetRunning(true);
    }

    // On the I/O thread, locked: moves everything the device has recorded
    // into the ring.
    void Step()
    {
        snd_pcm_t* pcm = stream_.Pcm();
        const std::size_t frameBytes = stream_.FrameBytes();
        const auto scratchFrames = static_cast<snd_pcm_uframes_t>(scratch_.size() / frameBytes);
        for (;;) {
            snd_pcm_sframes_t got = snd_pcm_readi(pcm, scratch_.data(), scratchFrames);
            if (got == -EAGAIN || got == 0)
                break;
            if (got < 0) {
                Recover(static_cast<int>(got));
                return;
            }
            Deliver(std::span(scratch_.data(), static_cast<std::size_t>(got) * frameBytes));
            if (!Capturing())
                break;
        }
        // A capture that was not looping has filled the buffer once.
        if (!Capturing()) {
            snd_pcm_drop(pcm);
            stream_.SetRunning(false);
        }
    }

    void Recover(int error)
    {
        int r = snd_pcm_recover(stream_.Pcm(), error, 1);
        if (r >= 0 && error == -EPIPE)
            Health()->CountXrun();
        if (r >= 0)
            r = snd_pcm_start(stream_.Pcm());
        if (r < 0) {
            stream_.SetRunning(false);
            MarkLost(stream_.LostText(r));
        }
    }

    std::vector<std::byte> scratch_;
    AlsaStream stream_; // last: its thread ends before the rest goes
};

class AlsaPlaybackBuffer : public PlaybackBuffer {
public:
    AlsaPlaybackBuffer(const std::string& id, const BufferDescription& description, XrunCounter xruns)
        : PlaybackBuffer(description, std::move(xruns)), stream_(id, false, description)
    {
        // The device is handed only what the program has written: a late
        // block handler lets it run dry (silence) instead of playing the
        // ring's old contents, and the device holds every written frame it
        // has room for, so a late thread costs nothing while that lasts.
        TakeOnlyWritten();
        scratch_.resize(stream_.PeriodFrames() * stream_.FrameBytes());
        stream_.Run([this] { return Step(); });
    }

protected:
    // What the device held when the I/O thread last moved data, as far as
    // its own buffer goes: a sound server behind the device may report more
    // (its own latency), which would put the play cursor more than half a
    // ring behind. Asking the device here would make the block handler
    // wait for it: a sound server's plugin can take tens of milliseconds
    // to answer on a loaded machine.
    std::int64_t PendingBytes() const override
    {
        auto lock = stream_.Lock();
        return deviceFrames_ * static_cast<std::int64_t>(stream_.FrameBytes());
    }
    void StreamWritten() override { stream_.Wake(); }
    void StreamStart() override
    {
        auto lock = stream_.Lock();
        try {
            stream_.Reset();
        } catch (const SoundError& e) {
            MarkLost(e.Description());
            throw;
        }
        stream_.SetRunning(true);
        Step();
    }
    void StreamStop() override
    {
        auto lock = stream_.Lock();
        std::int64_t unplayed = stream_.Delay() * static_cast<std::int64_t>(stream_.FrameBytes());
        snd_pcm_drop(stream_.Pcm());
        stream_.SetRunning(false);
        deviceFrames_ = 0;
        GiveBack(unplayed);
    }
    void StreamReposition(std::int32_t offset) override
    {
        auto lock = stream_.Lock();
        MoveReadPosition(offset);
        deviceFrames_ = 0;
        if (!stream_.Running())
            return;
        try {
            stream_.Reset();
        } catch (const SoundError& e) {
            stream_.SetRunning(false);
            MarkLost(e.Description());
            throw;
        }
        Step();
    }

private:
    // Locked, on the I/O thread or from a UI call: fills the device's free
    // room from what the ring holds written and starts the device once it
    // holds data. False when the device has room that nothing written can
    // fill yet: the next write wakes the thread.
    bool Step()
    {
        snd_pcm_t* pcm = stream_.Pcm();
        const std::size_t frameBytes = stream_.FrameBytes();
        snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
        if (room < 0) {
            Recover(static_cast<int>(room));
            return true;
        }
        bool starved = false;
        while (room > 0) {
            std::size_t want = std::min(scratch_.size(), static_cast<std::size_t>(room) * frameBytes);
            std::size_t taken = Take(std::span(scratch_.data(), want));
            if (taken == 0) {
                starved = true;
                break;
            }
            snd_pcm_sframes_t put = snd_pcm_writei(pcm, scratch_.data(), taken / frameBytes);
            if (put < 0) {
                GiveBack(static_cast<std::int64_t>(taken));
                if (put != -EAGAIN)
                    Recover(static_cast<int>(put));
                return true;
            }
            auto putBytes = static_cast<std::size_t>(put) * frameBytes;
            if (putBytes < taken)
                GiveBack(static_cast<std::int64_t>(taken - putBytes));
            room -= put;
        }
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
            snd_pcm_sframes_t queued = 0;
            if (snd_pcm_delay(pcm, &queued) == 0 && queued > 0) {
                int r = snd_pcm_start(pcm);
                if (r < 0)
                    Recover(r);
            }
        }
        deviceFrames_ = std::min<std::int64_t>(stream_.Delay(), static_cast<std::int64_t>(stream_.BufferFrames()));
        // A run that was not looping ends once the device has played it out.
        if (!Playing() && deviceFrames_ <= 0) {
            snd_pcm_drop(pcm);
            stream_.SetRunning(false);
            deviceFrames_ = 0;
        }
        return !starved;
    }

    void Recover(int error)
    {
        snd_pcm_t* pcm = stream_.Pcm();
        deviceFrames_ = 0; // the device is emptied either way
        if (error == -EPIPE && !Playing()) {
            // The end of a run that was not looping, not an xrun.
            snd_pcm_drop(pcm);
            stream_.SetRunning(false);
            return;
        }
        int r = snd_pcm_recover(pcm, error, 1);
        if (r < 0) {
            stream_.SetRunning(false);
            MarkLost(stream_.LostText(r));
            return;
        }
        if (error == -EPIPE)
            Health()->CountXrun();
        // The next step refills the device and starts it.
    }

    std::vector<std::byte> scratch_;
    std::int64_t deviceFrames_ = 0; // under the stream's lock
    mutable AlsaStream stream_;     // last: its thread ends before the rest goes
};

class AlsaCaptureDevice : public CaptureDevice {
public:
    AlsaCaptureDevice(std::string id, std::shared_ptr<NotifyEvents> events, XrunCounter xruns)
        : id_(std::move(id)), events_(std::move(events)), xruns_(std::move(xruns))
    {
    }

    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDescription& description) override
    {
        CheckBufferDescription(description);
        return std::make_unique<AlsaCaptureBuffer>(id_, description, events_, xruns_);
    }

private:
    std::string id_;
    std::shared_ptr<NotifyEvents> events_;
    XrunCounter xruns_;
};

class AlsaPlaybackDevice : public PlaybackDevice {
public:
    AlsaPlaybackDevice(std::string id, XrunCounter xruns) : id_(std::move(id)), xruns_(std::move(xruns)) {}

    // ALSA reports no hardware mixing buffers: the software location.
    PlaybackCaps GetPlaybackCaps() override { return PlaybackCaps{}; }

    std::unique_ptr<PlaybackBuffer> CreatePlaybackBuffer(const BufferDescription& description) override
    {
        CheckBufferDescription(description);
        return std::make_unique<AlsaPlaybackBuffer>(id_, description, xruns_);
    }

private:
    std::string id_;
    XrunCounter xruns_;
};

class AlsaRoot : public DirectX8 {
public:
    AlsaRoot(std::shared_ptr<UiPoster> poster, AlsaSoundDriver::Catalogue catalogue, XrunCounter xruns)
        : DirectX8(std::move(poster)), catalogue_(std::move(catalogue)), xruns_(std::move(xruns))
    {
    }

    DeviceList GetPlaybackDeviceList() override { return List(false); }
    DeviceList GetCaptureDeviceList() override { return List(true); }

    std::unique_ptr<PlaybackDevice> CreatePlaybackDevice(const std::string& id) override
    {
        ProbeDevice(id, false);
        return std::make_unique<AlsaPlaybackDevice>(id, xruns_);
    }
    std::unique_ptr<CaptureDevice> CreateCaptureDevice(const std::string& id) override
    {
        ProbeDevice(id, true);
        return std::make_unique<AlsaCaptureDevice>(id, Events(), xruns_);
    }

private:
    DeviceList List(bool capture)
    {
        std::vector<DeviceEntry> items;
        items.push_back({"", capture ? DefaultCaptureDescription : DefaultPlaybackDescription, ""});
        auto devices = catalogue_(capture);
        items.insert(items.end(), devices.begin(), devices.end());
        return DeviceList(std::move(items));
    }

    AlsaSoundDriver::Catalogue catalogue_;
    XrunCounter xruns_;
};

} // namespace

std::vector<DeviceEntry> AlsaDeviceEntries(const std::vector<AlsaPcmInfo>& pcms)
{
    std::vector<DeviceEntry> entries;
    std::map<std::string, int> seen; // devices listed so far per card
    for (const AlsaPcmInfo& pcm : pcms) {
        std::string description = pcm.cardName;
        if (seen[pcm.cardId]++ > 0) {
            std::string detail = "device " + std::to_string(pcm.device);
            description += " (" + (pcm.name.empty() ? detail : pcm.name + ", " + detail) + ")";
        }
        entries.push_back({pcm.pcm, description, pcm.driver});
    }
    return entries;
}

std::vector<AlsaPcmInfo> SystemAlsaPcms(bool capture)
{
    std::vector<AlsaPcmInfo> pcms;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
            continue;
        snd_ctl_card_info_t* cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(ctl, cardInfo) == 0) {
            snd_pcm_info_t* pcmInfo = nullptr;
            snd_pcm_info_alloca(&pcmInfo);
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, Direction(capture));
                if (snd_ctl_pcm_info(ctl, pcmInfo) < 0)
                    continue; // no stream of this direction
                std::string id = snd_ctl_card_info_get_id(cardInfo);
                pcms.push_back({"plughw:CARD=" + id + ",DEV=" + std::to_string(device), id,
                                snd_ctl_card_info_get_name(cardInfo), snd_ctl_card_info_get_driver(cardInfo), device,
                                snd_pcm_info_get_name(pcmInfo)});
            }
        }
        snd_ctl_close(ctl);
    }
    for (const AlsaConfiguredCard& card : ListConfiguredAlsaCards())
        if (capture ? card.capture : card.playback)
            pcms.push_back({card.device, card.device, card.name, card.driver, 0, card.name});
    return pcms;
}

AlsaSoundDriver::AlsaSoundDriver(std::shared_ptr<UiPoster> poster, Catalogue catalogue)
    : SoundDriver(poster), poster_(std::move(poster)),
      catalogue_(catalogue ? std::move(catalogue)
                           : Catalogue([](bool capture) { return AlsaDeviceEntries(SystemAlsaPcms(capture)); }))
{
}

std::unique_ptr<DirectX8> AlsaSoundDriver::CreateRoot()
{
    return std::make_unique<AlsaRoot>(poster_, catalogue_, Health());
}

} // namespace tonquill
