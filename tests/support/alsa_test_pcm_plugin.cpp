// A test-only ALSA PCM device (external "ioplug" plugin, type tonquill_test):
// a sound card on the system clock with no hardware behind it.
//
//   pcm.name {
//       type tonquill_test
//       infile "/path/in.raw"     # capture: the samples recorded, read in order
//       outfile "/path/out.raw"   # playback: everything played, appended
//       trigger "/path/name"      # control files: <trigger>.busy, .gone, .xrun
//       rate_min 8000  rate_max 48000
//   }
//
// Interleaved S16_LE or U8, 1 or 2 channels. The device's position runs on
// the monotonic clock, but never past what playback was given nor more than
// a buffer ahead of what capture took, so a slow reader or writer loses
// nothing: what the device records is the infile in order (silence past
// its end, picked up again when the file grows), what it plays goes to the
// outfile in order as its position passes it; what it held but had not
// played when stopped is dropped, as a card drops it. The control files stand for the troubles of a real
// card: "<trigger>.busy" makes opening fail with EBUSY, "<trigger>.gone"
// makes every operation fail with ENODEV (a card unplugged), and
// "<trigger>.xrun" makes the next position query report an xrun (the file is
// removed as it fires). A timerfd ticking once a period is the poll handle.
#include "alsa_test_plugin_config.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owned by the entry point until ALSA has the device, then freed by its close.
struct TestPcm {
    TestPcm() = default;
    TestPcm(const TestPcm&) = delete;
    TestPcm& operator=(const TestPcm&) = delete;
    ~TestPcm()
    {
        if (dataFd >= 0)
            ::close(dataFd);
        if (timerFd >= 0)
            ::close(timerFd);
    }

    snd_pcm_ioplug_t io{};
    std::string infile;
    std::string outfile;
    std::string trigger;
    unsigned rateMin = 8000;
    unsigned rateMax = 48000;
    int dataFd = -1;
    int timerFd = -1;
    bool running = false;
    std::int64_t startNs = 0;
    std::int64_t clockBase = 0;   // device frames before the last start
    std::int64_t transferred = 0; // frames given or taken since prepare
    std::int64_t position = 0;    // the device's frames since prepare
    std::int64_t written = 0;     // playback: frames in the outfile since prepare
    std::vector<char> queued;     // playback: given but not played yet
};

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool Gone(const TestPcm* p)
{
    return !p->trigger.empty() && Exists(p->trigger + ".gone");
}

std::int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::size_t FrameBytes(const snd_pcm_ioplug_t* io)
{
    return static_cast<std::size_t>(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
}

int Start(snd_pcm_ioplug_t* io)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    if (Gone(p))
        return -ENODEV;
    p->running = true;
    p->startNs = NowNs();
    p->clockBase = p->position;
    return 0;
}

int Stop(snd_pcm_ioplug_t* io)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    p->running = false;
    p->queued.clear();
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    if (Gone(p))
        return -ENODEV;
    if (!p->trigger.empty() && ::unlink((p->trigger + ".xrun").c_str()) == 0)
        return -EPIPE;
    if (p->running) {
        std::int64_t clock = p->clockBase + (NowNs() - p->startNs) * static_cast<std::int64_t>(io->rate) / 1000000000;
        std::int64_t limit = io->stream == SND_PCM_STREAM_PLAYBACK
                                 ? p->transferred
                                 : p->transferred + static_cast<std::int64_t>(io->buffer_size);
        p->position = std::max(p->position, std::min(clock, limit));
    }
    if (io->stream == SND_PCM_STREAM_PLAYBACK && p->position > p->written) {
        std::size_t bytes = static_cast<std::size_t>(p->position - p->written) * FrameBytes(io);
        bytes = std::min(bytes, p->queued.size());
        std::size_t done = 0;
        while (p->dataFd >= 0 && done < bytes) {
            ssize_t r = ::write(p->dataFd, p->queued.data() + done, bytes - done);
            if (r <= 0)
                return -EIO;
            done += static_cast<std::size_t>(r);
        }
        p->queued.erase(p->queued.begin(), p->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
        p->written = p->position;
    }
    // A position counted up to ALSA's boundary, not the buffer size, so that
    // a whole buffer played between two queries is not taken for none.
    return static_cast<snd_pcm_sframes_t>(p->position);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    if (Gone(p))
        return -ENODEV;
    const std::size_t frameBytes = FrameBytes(io);
    auto* data = static_cast<char*>(areas->addr) + (areas->first + areas->step * offset) / 8;
    const std::size_t bytes = size * frameBytes;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        p->queued.insert(p->queued.end(), data, data + bytes);
    } else {
        std::size_t done = 0;
        while (p->dataFd >= 0 && done < bytes) {
            ssize_t r = ::read(p->dataFd, data + done, bytes - done);
            if (r <= 0)
                break;
            done += static_cast<std::size_t>(r);
        }
        // Whole frames only: a partly read frame is read again later.
        std::size_t partial = done % frameBytes;
        if (partial != 0) {
            ::lseek(p->dataFd, -static_cast<off_t>(partial), SEEK_CUR);
            done -= partial;
        }
        snd_pcm_format_set_silence(io->format, data + done,
                                   static_cast<unsigned>((bytes - done) / (frameBytes / io->channels)));
    }
    p->transferred += static_cast<std::int64_t>(size);
    return static_cast<snd_pcm_sframes_t>(size);
}

int Prepare(snd_pcm_ioplug_t* io)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    if (Gone(p))
        return -ENODEV;
    p->running = false;
    p->transferred = 0;
    p->position = 0;
    p->clockBase = 0;
    p->written = 0;
    p->queued.clear();
    return 0;
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    // The poll handle ticks once a period.
    std::int64_t periodNs = static_cast<std::int64_t>(io->period_size) * 1000000000 / io->rate;
    itimerspec spec{};
    spec.it_interval.tv_sec = periodNs / 1000000000;
    spec.it_interval.tv_nsec = periodNs % 1000000000;
    spec.it_value = spec.it_interval;
    return timerfd_settime(p->timerFd, 0, &spec, nullptr) < 0 ? -errno : 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    auto* p = static_cast<TestPcm*>(io->private_data);
    *revents = 0;
    if (nfds >= 1 && (pfd[0].revents & POLLIN) != 0) {
        std::uint64_t ticks = 0;
        [[maybe_unused]] auto got = ::read(p->timerFd, &ticks, sizeof ticks);
        *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    }
    if (Gone(p))
        *revents |= POLLERR;
    return 0;
}

int Close(snd_pcm_ioplug_t* io)
{
    delete static_cast<TestPcm*>(io->private_data);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.transfer = Transfer;
    c.close = Close;
    c.hw_params = HwParams;
    c.prepare = Prepare;
    c.poll_revents = PollRevents;
    return c;
}();

int SetConstraints(TestPcm* p)
{
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_U8};
    snd_pcm_ioplug_t* io = &p->io;
    int r;
    if ((r = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0 ||
        (r = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0 ||
        (r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, p->rateMin, p->rateMax)) < 0 ||
        (r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (r = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 256)) < 0)
        return r;
    return 0;
}

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(tonquill_test)
{
    (void)root;
    auto p = std::make_unique<TestPcm>();
    const int read = tonquill::test::ReadPluginFields(conf, [&p](const std::string& key, snd_config_t* node) {
        long number = 0;
        if (key == "infile" || key == "outfile" || key == "trigger")
            return tonquill::test::ReadText(node, key == "infile"    ? p->infile
                                                  : key == "outfile" ? p->outfile
                                                                     : p->trigger);
        if ((key == "rate_min" || key == "rate_max") && snd_config_get_integer(node, &number) == 0) {
            (key == "rate_min" ? p->rateMin : p->rateMax) = static_cast<unsigned>(number);
            return true;
        }
        return false;
    });
    if (read < 0)
        return read;
    if (!p->trigger.empty() && Exists(p->trigger + ".busy"))
        return -EBUSY;
    if (Gone(p.get()))
        return -ENODEV;
    const std::string& path = stream == SND_PCM_STREAM_PLAYBACK ? p->outfile : p->infile;
    if (!path.empty()) {
        int flags = stream == SND_PCM_STREAM_PLAYBACK ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY;
        p->dataFd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (p->dataFd < 0)
            return -errno;
    }
    p->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "Tonquill test PCM";
    p->io.callback = &kCallbacks;
    p->io.private_data = p.get();
    p->io.poll_fd = p->timerFd;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    int r = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (r < 0)
        return r;
    // From here the device holds it: deleting the device closes it.
    TestPcm* pcm = p.release();
    if ((r = SetConstraints(pcm)) < 0) {
        snd_pcm_ioplug_delete(&pcm->io);
        return r;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(tonquill_test);
}
