#include "pulse_sound_driver.h"

#include "capture_pacer.h"
#include "device_order.h"
#include "pulse_client.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace tonquill {

namespace {

using Session = std::shared_ptr<pulse::ClientSession>;

// The sound layer's view of the one PulseAudio client: its failures become
// SoundErrors. Callbacks run on the loop's thread with the loop locked; the
// UI thread locks the loop for each call, and every wait is bounded.
class PulseConnection {
public:
    // The session's client, connected again when it was lost; SoundError
    // (NoDriver) when no server answers.
    static std::shared_ptr<PulseConnection> Open(pulse::ClientSession& session)
    {
        auto client = session.Get();
        if (!client) {
            std::string why = session.Error();
            if (!why.empty())
                why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            throw SoundError(SoundResult::NoDriver,
                             session.TimedOut() ? std::string("No sound server answered in time") : why);
        }
        return std::shared_ptr<PulseConnection>(new PulseConnection(std::move(client)));
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& c) : lock_(*c.client_) {}

    private:
        pulse::PulseClient::Lock lock_;
    };

    pa_context* Context() const { return client_->Context(); }
    pa_mainloop_api* LoopApi() const { return client_->LoopApi(); }
    bool Failed() const { return client_->Lost(); }

    // From a callback (the loop locked): `change`, then wakes the waiters.
    void Signal(const std::function<void()>& change = {})
    {
        if (change)
            change();
        client_->Signal();
    }

    // Waits (the loop not locked by the caller) until done() holds, the
    // connection fails or the time limit passes. True when done() held.
    template <typename Done>
    bool Wait(Done done)
    {
        pulse::PulseClient::Lock lock(*client_);
        return client_->Wait(done);
    }

    std::string ErrorText() const { return client_->ErrorText(); }

    void ThrowIfFailed() const
    {
        if (Failed())
            throw SoundError(SoundResult::NoDriver, "The connection to the sound server was lost: " + ErrorText());
    }

    // The server's sinks or sources, its default one first and monitors
    // last (ChoiceOrder). defaultMonitorOf, when given, receives the sink
    // that the server's default records (empty for a real device).
    std::vector<DeviceEntry> Devices(bool capture, std::string* defaultMonitorOf = nullptr)
    {
        const char* what = capture ? "Listing the capture devices" : "Listing the playback devices";
        std::vector<pulse::DeviceRecord> records;
        Check(what, client_->Devices(!capture, records));
        pulse::ServerRecord server;
        Check(what, client_->Server(server));
        const std::string& serverDefault = capture ? server.defaultSource : server.defaultSink;
        std::vector<DeviceEntry> devices;
        for (const auto& record : records) {
            devices.push_back({record.name, record.description, record.driver, record.monitorOf});
            if (defaultMonitorOf && record.name == serverDefault)
                *defaultMonitorOf = record.monitorOf;
        }
        return ChoiceOrder(std::move(devices), serverDefault);
    }

    // The server's own name and version, and every sink and source with
    // its sample format.
    SoundServerFacts Facts()
    {
        pulse::ServerRecord server;
        Check("Asking the server about itself", client_->Server(server));
        SoundServerFacts facts{server.name, server.version, {}, {}};
        for (bool sinks : {true, false}) {
            std::vector<pulse::DeviceRecord> records;
            Check(sinks ? "Listing the playback devices" : "Listing the capture devices",
                  client_->Devices(sinks, records));
            for (const auto& record : records) {
                char format[PA_SAMPLE_SPEC_SNPRINT_MAX];
                pa_sample_spec_snprint(format, sizeof format, &record.sampleSpec);
                (sinks ? facts.sinks : facts.sources)
                    .push_back({record.name, record.description, record.driver, format});
            }
        }
        return facts;
    }

private:
    // Turns the outcome of one request into a SoundError unless it was done.
    void Check(const char* what, pulse::Outcome outcome) const
    {
        ThrowIfFailed();
        if (outcome == pulse::Outcome::TimedOut)
            throw SoundError(SoundResult::NoDriver, std::string(what) + ": the sound server did not answer in time");
        if (outcome != pulse::Outcome::Done)
            throw SoundError(SoundResult::NoDriver, std::string(what) + ": " + ErrorText());
    }

    explicit PulseConnection(std::shared_ptr<pulse::PulseClient> client) : client_(std::move(client)) {}

    std::shared_ptr<pulse::PulseClient> client_;
};

pa_sample_spec SampleSpec(const WaveFormat& format)
{
    pa_sample_spec spec;
    spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = static_cast<std::uint32_t>(format.samplesPerSecond);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    return spec;
}

std::uint32_t WholeFrames(std::uint32_t bytes, std::uint32_t blockAlign)
{
    return std::max(blockAlign, bytes - bytes % blockAlign);
}

// The bytes the engine moves per capture notification.
constexpr std::uint32_t EngineBlockBytes = 8192;

// How old the playback stream's last timing from the server may be before
// reading the cursors asks for a new one.
constexpr std::chrono::milliseconds TimingRefresh{1000};

// A record or playback stream in a buffer's format, made corked. `io` runs
// on the loop's thread when data can be read or written; `lost` when the
// stream fails after it was made (server gone, device removed).
class PulseStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, const BufferDescription& description, bool capture,
                const std::string& device, std::function<void(std::size_t)> io,
                std::function<void(const std::string&)> lost)
        : connection_(std::move(connection)), io_(std::move(io)), lost_(std::move(lost))
    {
        const WaveFormat& format = description.format;
        pa_sample_spec spec = SampleSpec(format);
        if (pa_sample_spec_valid(&spec) == 0)
            throw SoundError(SoundResult::BadFormat, "The sound server refuses this format");
        auto align = static_cast<std::uint32_t>(format.blockAlign);
        const auto bufferBytes = static_cast<std::uint32_t>(description.bufferBytes);
        // The engine moves one block per capture notification, so the
        // client thread is woken about once per block on each stream:
        // capture arrives in fragments of one block, and playback is asked
        // for data a block at a time. A smaller buffer gets half of itself.
        const std::uint32_t unit = WholeFrames(std::min(EngineBlockBytes, bufferBytes / 2), align);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // Playback hands the server only what the program has written (the
        // buffer takes no further), so the server may hold all of it, up to
        // the whole ring: a stall of this process shorter than what is
        // written ahead then costs nothing. It starts, and after an
        // underrun starts again, with the first frame, so a late write
        // inserts silence and loses nothing. The server may grant other
        // sizes than these; reads and writes take whatever it offers.
        attr.fragsize = unit;
        attr.minreq = capture ? static_cast<std::uint32_t>(-1) : unit;
        attr.tlength = WholeFrames(bufferBytes, align);
        attr.prebuf = capture ? static_cast<std::uint32_t>(-1) : align;

        // Only playback needs the server's timing (for its play cursor). The
        // library interpolates between the answers the buffer asks for now
        // and then: automatic updates would wake both processes many times
        // a second for nothing. Capture adjusts the source's latency to the
        // fragment: left alone, a source that follows its clients (most
        // cards) stays at its longest latency, seconds, and delivers in
        // bursts. A source of fixed latency grants smaller fragments.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED);
        if (capture)
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
        else
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_INTERPOLATE_TIMING);
        // A chosen device must not be swapped for another one behind the
        // program's back: when it goes, its streams fail.
        if (!device.empty())
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        const char* deviceName = device.empty() ? nullptr : device.c_str();

        {
            PulseConnection::Lock lock(*connection_);
            connection_->ThrowIfFailed();
            stream_ = pa_stream_new(connection_->Context(), capture ? "Tonquill capture" : "Tonquill playback", &spec,
                                    nullptr);
            if (stream_ == nullptr)
                throw SoundError(SoundResult::BadFormat,
                                 "The sound server refuses this format: " + connection_->ErrorText());
            pa_stream_set_state_callback(stream_, &PulseStream::OnState, this);
            int result;
            if (capture) {
                pa_stream_set_read_callback(stream_, &PulseStream::OnIo, this);
                pa_stream_set_overflow_callback(stream_, &PulseStream::OnXrun, this);
                result = pa_stream_connect_record(stream_, deviceName, &attr, flags);
            } else {
                pa_stream_set_write_callback(stream_, &PulseStream::OnIo, this);
                pa_stream_set_underflow_callback(stream_, &PulseStream::OnUnderflow, this);
                pa_stream_set_started_callback(stream_, &PulseStream::OnStarted, this);
                result = pa_stream_connect_playback(stream_, deviceName, &attr, flags, nullptr, nullptr);
            }
            if (result < 0) {
                std::string text = connection_->ErrorText();
                Close();
                throw SoundError(SoundResult::BadFormat, "The sound server refuses the stream: " + text);
            }
        }
        bool settled =
            connection_->Wait([&] { return state_ != PA_STREAM_CREATING && state_ != PA_STREAM_UNCONNECTED; });
        PulseConnection::Lock lock(*connection_);
        if (settled && state_ == PA_STREAM_READY) {
            ready_ = true;
            return;
        }
        int error = pa_context_errno(connection_->Context());
        if (settled)
            Close();
        else
            Abandon();
        if (!settled || connection_->Failed())
            throw SoundError(SoundResult::NoDriver, settled ? "The connection to the sound server was lost"
                                                            : "The sound server did not open the stream in time");
        if (error == PA_ERR_NOENTITY)
            throw SoundError(SoundResult::NoDriver,
                             "No sound driver is available for use: the device \"" + device + "\" does not exist");
        if (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID)
            throw SoundError(SoundResult::BadFormat,
                             std::string("The device refuses this format: ") + pa_strerror(error));
        throw SoundError(SoundResult::Generic,
                         std::string("The sound server refuses the stream: ") + pa_strerror(error));
    }

    ~PulseStream()
    {
        PulseConnection::Lock lock(*connection_);
        Close();
    }

    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    PulseConnection& Connection() { return *connection_; }
    // The raw stream; use only with the loop locked.
    pa_stream* Raw() const { return stream_; }

    // Counts each overrun of a record stream or underrun of a playback
    // stream (the server had no room or no data while this process was late).
    void CountXrunsIn(std::shared_ptr<StreamHealth> health)
    {
        PulseConnection::Lock lock(*connection_);
        health_ = std::move(health);
    }

    // With the loop locked: asks the server for the playback stream's
    // timing, unless the last request is still unanswered.
    void UpdateTiming()
    {
        if (timing_ != nullptr) {
            if (pa_operation_get_state(timing_) == PA_OPERATION_RUNNING)
                return;
            pa_operation_unref(timing_);
        }
        timing_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
        timingAsked_ = std::chrono::steady_clock::now();
    }

    // The same when the last request is older than `age`. Between answers
    // the library runs the stream's clock on from the last one, which
    // drifts only as far as the device's clock does from this machine's;
    // what breaks the stream's pace (a start, an underrun) asks at once.
    void UpdateTimingAfter(std::chrono::milliseconds age)
    {
        if (std::chrono::steady_clock::now() - timingAsked_ >= age)
            UpdateTiming();
    }

    // With the loop locked: starts or stops the stream, drops what it holds.
    void Cork(bool cork) { Done(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr)); }
    void Flush() { Done(pa_stream_flush(stream_, nullptr, nullptr)); }

private:
    static void Done(pa_operation* operation)
    {
        if (operation != nullptr)
            pa_operation_unref(operation);
    }

    void Close()
    {
        if (stream_ == nullptr)
            return;
        DropTimingRequest();
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_started_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // A stream whose creation the server has not answered yet cannot be
    // disconnected, and letting it go would leave it on the server, corked,
    // for as long as the connection lasts. It is left to itself: once the
    // server answers, a stream it made is disconnected, and the stream is
    // released when it has ended (or the connection is gone).
    void Abandon()
    {
        pa_stream* stream = stream_;
        stream_ = nullptr;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_started_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, &PulseStream::OnAbandonedState, nullptr);
        OnAbandonedState(stream, nullptr);
    }

    static void OnAbandonedState(pa_stream* stream, void*)
    {
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: pa_stream_disconnect(stream); break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            break;
        case PA_STREAM_UNCONNECTED:
        case PA_STREAM_CREATING: break;
        }
    }

    static void OnState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseStream*>(data);
        pa_stream_state_t state = pa_stream_get_state(stream);
        self->connection_->Signal([&] { self->state_ = state; });
        if (self->ready_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            self->lost_(self->connection_->Failed()
                            ? "The connection to the sound server was lost"
                            : "The sound device is no longer available: " + self->connection_->ErrorText());
    }

    void DropTimingRequest()
    {
        if (timing_ == nullptr)
            return;
        pa_operation_cancel(timing_);
        pa_operation_unref(timing_);
        timing_ = nullptr;
    }

    static void OnXrun(pa_stream*, void* data)
    {
        auto* self = static_cast<PulseStream*>(data);
        if (self->health_)
            self->health_->CountXrun();
    }

    // A playback stream that ran dry stops, and starts again with the next
    // data: the interpolated clock knows neither.
    static void OnUnderflow(pa_stream* stream, void* data)
    {
        OnXrun(stream, data);
        static_cast<PulseStream*>(data)->UpdateTiming();
    }

    static void OnStarted(pa_stream*, void* data) { static_cast<PulseStream*>(data)->UpdateTiming(); }

    static void OnIo(pa_stream*, std::size_t bytes, void* data)
    {
        auto* self = static_cast<PulseStream*>(data);
        if (self->ready_)
            self->io_(bytes);
    }

    std::shared_ptr<PulseConnection> connection_;
    std::function<void(std::size_t)> io_;
    std::function<void(const std::string&)> lost_;
    std::shared_ptr<StreamHealth> health_; // under the loop lock
    pa_stream* stream_ = nullptr;
    pa_operation* timing_ = nullptr;                    // under the loop lock
    std::chrono::steady_clock::time_point timingAsked_; // under the loop lock
    pa_stream_state_t state_ = PA_STREAM_UNCONNECTED;   // under the connection's wait lock
    std::atomic<bool> ready_{false};
};

// A timer on the connection's loop: runs `tick` on the loop's thread at the
// time last set (pa_rtclock microseconds). Use with the loop locked.
class LoopTimer {
public:
    LoopTimer(std::shared_ptr<PulseConnection> connection, std::function<void()> tick)
        : connection_(std::move(connection)), tick_(std::move(tick))
    {
    }
    ~LoopTimer()
    {
        PulseConnection::Lock lock(*connection_);
        if (event_ != nullptr)
            connection_->LoopApi()->time_free(event_);
    }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // PA_USEC_INVALID: never.
    void At(pa_usec_t when)
    {
        if (event_ != nullptr)
            pa_context_rttime_restart(connection_->Context(), event_, when);
        else if (when != PA_USEC_INVALID)
            event_ = pa_context_rttime_new(connection_->Context(), when, &LoopTimer::OnTime, this);
    }

private:
    static void OnTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
    {
        static_cast<LoopTimer*>(data)->tick_();
    }

    std::shared_ptr<PulseConnection> connection_;
    std::function<void()> tick_;
    pa_time_event* event_ = nullptr;
};

// How long a source may stall before the audio it then delivers at once is
// dropped, oldest first: what the capture buffer holds back beyond a steady
// device's latency. A source with a long period (PipeWire at 8192 frames,
// 371 ms at 22050 Hz) was seen to miss a period under load and then deliver
// two at once; this holds that, and a stall that long adds no more latency
// than it must.
constexpr std::chrono::milliseconds LongestHeldStall{1000};

// What a capture buffer takes in at once after a pause: a block, and a
// quarter more for a steady source's jitter. A larger burst would leave the
// engine less than a block's time to read a block before capture reaches it
// again in the smallest ring.
constexpr std::int64_t BurstBytes = EngineBlockBytes + EngineBlockBytes / 4;

CapturePacer::Limits CaptureLimits(const BufferDescription& description)
{
    const WaveFormat& format = description.format;
    CapturePacer::Limits limits;
    limits.bytesPerSecond = format.averageBytesPerSecond;
    limits.frameBytes = format.blockAlign;
    limits.burstBytes = std::min<std::int64_t>(BurstBytes, description.bufferBytes / 2);
    limits.burstBytes -= limits.burstBytes % format.blockAlign;
    limits.holdBytes = std::int64_t{format.averageBytesPerSecond} * LongestHeldStall.count() / 1000;
    limits.dropBytes = EngineBlockBytes;
    return limits;
}

CapturePacer::Time RtNow()
{
    return CapturePacer::Time{static_cast<std::int64_t>(pa_rtclock_now())};
}

class PulseCaptureBuffer : public CaptureBuffer {
public:
    PulseCaptureBuffer(std::shared_ptr<PulseConnection> connection, const std::string& device,
                       const BufferDescription& description, std::shared_ptr<NotifyEvents> events,
                       std::shared_ptr<StreamHealth> health)
        : CaptureBuffer(description, std::move(events), health), pacer_(CaptureLimits(description)),
          deliver_([this](std::span<const std::byte> data) { Deliver(data); }),
          timer_(connection, [this] { ReleaseHeld(); }),
          stream_(
              std::move(connection), description, true, device, [this](std::size_t) { Read(); },
              [this](const std::string& reason) { MarkLost(reason); })
    {
        stream_.CountXrunsIn(health);
    }

protected:
    void StreamStart() override
    {
        PulseConnection::Lock lock(stream_.Connection());
        stream_.Flush();
        Restart();
        stream_.Cork(false);
    }
    void StreamStop() override
    {
        PulseConnection::Lock lock(stream_.Connection());
        stream_.Cork(true);
        stream_.Flush();
        Restart();
    }

private:
    // With the loop locked: nothing held, full credit, no timer.
    void Restart()
    {
        pacer_.Restart(RtNow(), CapturePosition());
        timer_.At(PA_USEC_INVALID);
    }

    // On the loop's thread: takes in everything the server delivered, at
    // the pace the pacer allows.
    void Read()
    {
        static const std::array<std::byte, 4096> silence{};
        pa_stream* raw = stream_.Raw();
        const CapturePacer::Time now = RtNow();
        while (pa_stream_readable_size(raw) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(raw, &data, &bytes) < 0 || bytes == 0)
                break;
            if (data != nullptr) {
                pacer_.Arrive(std::span(static_cast<const std::byte*>(data), bytes), now, deliver_);
            } else {
                // A hole in the recording: silence keeps the ring in step.
                for (std::size_t done = 0; done < bytes; done += silence.size())
                    pacer_.Arrive(std::span(silence.data(), std::min(silence.size(), bytes - done)), now, deliver_);
            }
            pa_stream_drop(raw);
        }
        Paced();
    }

    // On the loop's thread: what the pacer held back and may go on now.
    void ReleaseHeld()
    {
        pacer_.Release(RtNow(), deliver_);
        Paced();
    }

    // Counts what the pacer dropped and sets the timer for what it holds.
    void Paced()
    {
        if (const std::int64_t dropped = pacer_.TakeDroppedUnits(); dropped > 0 && Health() != nullptr)
            Health()->CountLostBlocks(dropped);
        const std::optional<CapturePacer::Time> next = pacer_.NextRelease();
        timer_.At(next ? static_cast<pa_usec_t>(next->count()) : PA_USEC_INVALID);
    }

    CapturePacer pacer_;               // under the loop lock
    const CapturePacer::Sink deliver_; // what the pacer lets on goes into the ring
    LoopTimer timer_;
    PulseStream stream_; // last: its callbacks use the members above
};

class PulsePlaybackBuffer : public PlaybackBuffer {
public:
    PulsePlaybackBuffer(std::shared_ptr<PulseConnection> connection, const std::string& device,
                        const BufferDescription& description, std::shared_ptr<StreamHealth> health)
        : PlaybackBuffer(description, health), spec_(SampleSpec(description.format)),
          scratch_(static_cast<std::size_t>(description.bufferBytes)),
          stream_(
              std::move(connection), description, false, device, [this](std::size_t bytes) { Fill(bytes); },
              [this](const std::string& reason) { MarkLost(reason); })
    {
        TakeOnlyWritten();
        stream_.CountXrunsIn(health);
    }

protected:
    std::int64_t PendingBytes() const override
    {
        PulseConnection::Lock lock(stream_.Connection());
        return PendingLocked();
    }
    void StreamStart() override
    {
        PulseConnection::Lock lock(stream_.Connection());
        FillWritable();
        stream_.Cork(false);
        stream_.UpdateTiming();
    }
    void StreamStop() override
    {
        std::int64_t unplayed;
        {
            PulseConnection::Lock lock(stream_.Connection());
            unplayed = PendingLocked();
            stream_.Cork(true);
            stream_.Flush();
            written_ = 0;
        }
        GiveBack(unplayed);
    }
    void StreamWritten() override
    {
        PulseConnection::Lock lock(stream_.Connection());
        FillWritable();
    }
    void StreamReposition(std::int32_t offset) override
    {
        PulseConnection::Lock lock(stream_.Connection());
        MoveReadPosition(offset);
        stream_.Flush();
        written_ = 0;
        FillWritable();
        stream_.UpdateTiming();
    }

private:
    // With the loop locked: the bytes written since the last flush that have
    // not been played yet.
    std::int64_t PendingLocked() const
    {
        stream_.UpdateTimingAfter(TimingRefresh);
        pa_usec_t latency = 0;
        int negative = 0;
        std::int64_t pending = written_;
        if (pa_stream_get_latency(stream_.Raw(), &latency, &negative) == 0)
            pending = negative != 0 ? 0 : static_cast<std::int64_t>(pa_usec_to_bytes(latency, &spec_));
        return std::clamp<std::int64_t>(pending, 0, written_);
    }

    // With the loop locked: hands the stream what it asks for and the ring
    // has.
    void FillWritable()
    {
        std::size_t writable = pa_stream_writable_size(stream_.Raw());
        if (writable != static_cast<std::size_t>(-1))
            Fill(writable);
    }

    // With the loop locked (on the loop's thread, or from a UI call): hands
    // the stream up to `bytes` from the ring.
    void Fill(std::size_t bytes)
    {
        while (bytes > 0) {
            std::size_t taken = Take(std::span(scratch_.data(), std::min(bytes, scratch_.size())));
            if (taken == 0)
                return;
            if (pa_stream_write(stream_.Raw(), scratch_.data(), taken, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            written_ += static_cast<std::int64_t>(taken);
            bytes -= taken;
        }
    }

    pa_sample_spec spec_;
    std::vector<std::byte> scratch_;
    std::int64_t written_ = 0; // under the loop lock
    mutable PulseStream stream_;
};

class PulseCaptureDevice : public CaptureDevice {
public:
    PulseCaptureDevice(Session session, std::string id, std::shared_ptr<NotifyEvents> events,
                       std::shared_ptr<StreamHealth> health)
        : session_(std::move(session)), id_(std::move(id)), events_(std::move(events)), health_(std::move(health))
    {
    }

    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDescription& description) override
    {
        CheckBufferDescription(description);
        return std::make_unique<PulseCaptureBuffer>(PulseConnection::Open(*session_), id_, description, events_,
                                                    health_);
    }

private:
    Session session_;
    std::string id_;
    std::shared_ptr<NotifyEvents> events_;
    std::shared_ptr<StreamHealth> health_;
};

class PulsePlaybackDevice : public PlaybackDevice {
public:
    PulsePlaybackDevice(Session session, std::string id, std::shared_ptr<StreamHealth> health)
        : session_(std::move(session)), id_(std::move(id)), health_(std::move(health))
    {
    }

    // The server mixes in software: no free hardware buffers.
    PlaybackCaps GetPlaybackCaps() override
    {
        PulseConnection::Open(*session_)->ThrowIfFailed();
        return PlaybackCaps{};
    }

    std::unique_ptr<PlaybackBuffer> CreatePlaybackBuffer(const BufferDescription& description) override
    {
        CheckBufferDescription(description);
        return std::make_unique<PulsePlaybackBuffer>(PulseConnection::Open(*session_), id_, description, health_);
    }

private:
    Session session_;
    std::string id_;
    std::shared_ptr<StreamHealth> health_;
};

// Each call takes the session's client, so a connection lost since the last
// call is replaced by a fresh one (a sound server that restarted).
class PulseRoot : public DirectX8 {
public:
    PulseRoot(std::shared_ptr<UiPoster> poster, Session session, std::shared_ptr<StreamHealth> health)
        : DirectX8(std::move(poster)), session_(std::move(session)), health_(std::move(health))
    {
    }

    DeviceList GetPlaybackDeviceList() override { return List(false); }
    DeviceList GetCaptureDeviceList() override { return List(true); }

    std::unique_ptr<PlaybackDevice> CreatePlaybackDevice(const std::string& id) override
    {
        CheckDevice(false, id);
        return std::make_unique<PulsePlaybackDevice>(session_, id, health_);
    }
    std::unique_ptr<CaptureDevice> CreateCaptureDevice(const std::string& id) override
    {
        CheckDevice(true, id);
        return std::make_unique<PulseCaptureDevice>(session_, id, Events(), health_);
    }

private:
    DeviceList List(bool capture)
    {
        // Item 1 records what the server's default device records.
        std::string defaultMonitorOf;
        auto devices = PulseConnection::Open(*session_)->Devices(capture, &defaultMonitorOf);
        std::vector<DeviceEntry> items;
        items.push_back({"", capture ? DefaultCaptureDescription : DefaultPlaybackDescription, "", defaultMonitorOf});
        items.insert(items.end(), devices.begin(), devices.end());
        return DeviceList(std::move(items));
    }

    // The empty id stands for the server's default, which needs a device.
    void CheckDevice(bool capture, const std::string& id)
    {
        auto devices = PulseConnection::Open(*session_)->Devices(capture);
        bool found =
            id.empty() ? !devices.empty()
                       : std::any_of(devices.begin(), devices.end(), [&](const DeviceEntry& d) { return d.id == id; });
        if (!found)
            throw SoundError(SoundResult::NoDriver,
                             id.empty()
                                 ? std::string("No sound driver is available for use: the "
                                               "server has no ") +
                                       (capture ? "capture" : "playback") + " device"
                                 : "No sound driver is available for use: the device \"" + id + "\" does not exist");
    }

    Session session_;
    std::shared_ptr<StreamHealth> health_;
};

} // namespace

PulseSoundDriver::PulseSoundDriver(std::shared_ptr<UiPoster> poster, std::string server,
                                   std::chrono::milliseconds timeout)
    : SoundDriver(poster), poster_(std::move(poster)),
      session_(std::make_shared<pulse::ClientSession>(pulse::ClientOptions{std::move(server), "Tonquill", timeout}))
{
}

std::unique_ptr<DirectX8> PulseSoundDriver::CreateRoot()
{
    PulseConnection::Open(*session_);
    return std::make_unique<PulseRoot>(poster_, session_, Health());
}

SoundServerFacts PulseSoundDriver::ServerFacts() const
{
    return PulseConnection::Open(*session_)->Facts();
}

bool PulseSoundDriver::ServerAnswers() const
{
    return session_->Get() != nullptr;
}

} // namespace tonquill
