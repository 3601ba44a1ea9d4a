/*
 * Holds the process helpers both private servers use, and the machinery their base class shares.
 * SpawnChild() builds argv and envp before fork, ties the child to the spawning thread and sends
 * its output to a log; ReapChild() puts a bound on every wait for it. A PrivateSoundServer owns a
 * temporary folder, a non-blocking feed descriptor and a collector thread. That thread appends the
 * pipe sink's bytes to collected_ under collectedMutex_ and signals collectedChanged_. The class
 * also keeps the saved environment. Derived classes call MakeFolder() first, then SetSocket(),
 * SetFeed() and StartCollector(); Release() undoes them, stopping the thread before the folder
 * goes.
 */
#include "private_sound_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonquill::test {

namespace {

// These are the names ClientEnvironment() sets, saved by ExportEnvironment() and put back by
// RestoreEnvironment().
constexpr const char* ClientVariables[] = {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "XDG_RUNTIME_DIR", "HOME"};

// The pointers point into texts' own buffers, so texts must outlive the result and stay unchanged.
// The trailing null ends the list for execve.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

int MillisecondsLeft(ServerClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ServerClock::now());
    // Truncates toward zero: 1.7 ms left gives 1, and a passed deadline gives 0, which callers
    // take as timed out.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& added,
                                          const std::vector<std::string>& dropped)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        // An entry without '=' uses its whole text as the name.
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& prefix : dropped)
            replaced = replaced || name.rfind(prefix, 0) == 0;
        for (const auto& [key, value] : added)
            replaced = replaced || key == name;
        if (!replaced)
            result.push_back(std::move(text));
    }
    for (const auto& [key, value] : added)
        result.push_back(key + "=" + value);
    return result;
}

// Only async-signal-safe calls after fork.
pid_t SpawnChild(std::vector<std::string> arguments, std::vector<std::string> environment, int inFd, int outFd,
                 const std::string& logPath)
{
    // Both arrays are built before fork, so the child allocates nothing.
    auto argv = Pointers(arguments);
    auto envp = Pointers(environment);
    // Taken before fork so that the child can tell whether it was re-parented before prctl took
    // effect; such a child would never get the death signal.
    pid_t parent = getpid();
    pid_t pid = fork();
    // The parent gets the child's id here, or -1 when fork fails; only the child (0) goes on.
    if (pid != 0)
        return pid;
    // Child: end with the thread that started us, so no server outlives a test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // With no log, the child keeps the parent's standard output and error.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0)
        dup2(in, 0);
    if (log >= 0) {
        // dup2 copies lose O_CLOEXEC, so descriptors 0 to 2 survive execve while the originals
        // close.
        dup2(outFd >= 0 ? outFd : log, 1);
        dup2(log, 2);
    }
    execve(argv[0], argv.data(), envp.data());
    // 127 is the child's exit status when execve fails.
    _exit(127);
}

int ReapChild(pid_t pid, ServerClock::time_point deadline)
{
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (ServerClock::now() >= deadline)
            break;
        // Polls every 5 ms until the deadline, then falls through to SIGKILL and a blocking wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string FindProgram(const char* name)
{
    // The first folder that holds an executable of that name wins.
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return name;
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Derived destructors run their own Stop() first; this catches an instance that never got that
    // far.
    Release();
}

bool PrivateSoundServer::MakeFolder(const char* prefix)
{
    error_.clear();
    // Writing into a pipe whose server has gone must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const char* tmp = std::getenv("TMPDIR");
    // With TMPDIR unset or empty and prefix "tonquill-pulse-", the pattern is
    // "/tmp/tonquill-pulse-XXXXXX". mkdtemp fills in the X's in place, with mode 0700.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return false;
    }
    folder_ = pattern;
    for (const char* sub : {"/client-runtime", "/client-home"})
        mkdir((folder_ + sub).c_str(), 0700);
    std::ofstream client(folder_ + "/client.conf");
    // Stops a client from launching a server of its own when the private one is down.
    client << "autospawn = no\n";
    if (!client)
        error_ = "cannot write the client's configuration";
    return static_cast<bool>(client);
}

std::vector<std::pair<std::string, std::string>> PrivateSoundServer::ClientEnvironment() const
{
    return {{"PULSE_SERVER", ServerAddress()},
            {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
            {"XDG_RUNTIME_DIR", folder_ + "/client-runtime"},
            {"HOME", folder_ + "/client-home"}};
}

void PrivateSoundServer::ExportEnvironment()
{
    // Saves only on the first export, so a second export does not overwrite the original values
    // with exported ones.
    if (savedEnvironment_.empty()) {
        for (const char* name : ClientVariables) {
            const char* value = std::getenv(name);
            // An unset variable is stored as nullopt, so that restoring unsets it rather than
            // setting it empty.
            savedEnvironment_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    for (const auto& [name, value] : ClientEnvironment())
        setenv(name.c_str(), value.c_str(), 1);
}

void PrivateSoundServer::RestoreEnvironment()
{
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
}

void PrivateSoundServer::SetFeed(int fd)
{
    // SetFeed(-1) only closes the current descriptor.
    if (feedFd_ >= 0)
        close(feedFd_);
    feedFd_ = fd;
}

void PrivateSoundServer::Release()
{
    // The thread is joined before the folder holding its pipe is removed.
    StopCollector();
    SetFeed(-1);
    RestoreEnvironment();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

void PrivateSoundServer::StartCollector(const std::string& path)
{
    // A non-blocking open for reading succeeds on a FIFO even before any writer exists.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A pipe sink drops what a full pipe cannot take: a pipe of 1 MiB
    // (seconds of sound) keeps a reader starved on a loaded machine from
    // losing any. A smaller pipe is only a narrower margin.
    if (fd >= 0)
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    // Reset before the thread starts, because StopCollector() left it true. For scale: 1 MiB holds
    // about 5.5 s of 48000 Hz stereo 16-bit sound at 192000 bytes a second.
    collectorStop_ = false;
    // When the open failed, fd is negative and the thread ends at once.
    collector_ = std::thread([this, fd] {
        std::vector<std::uint8_t> chunk(16384);
        while (!collectorStop_ && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // The 20 ms poll timeout bounds how long the loop takes to notice collectorStop_.
            if (poll(&p, 1, 20) <= 0)
                continue;
            ssize_t got = read(fd, chunk.data(), chunk.size());
            if (got > 0) {
                std::lock_guard lock(collectedMutex_);
                collected_.insert(collected_.end(), chunk.begin(), chunk.begin() + got);
                // The notify happens under the lock, waking WaitCollected() to check the new size.
                collectedChanged_.notify_all();
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file (no writer) or a hard error makes poll return at once, so a short
                // sleep keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd >= 0)
            close(fd);
    });
}

void PrivateSoundServer::StopCollector()
{
    collectorStop_ = true;
    // The thread closes its own descriptor on the way out.
    if (collector_.joinable())
        collector_.join();
}

bool PrivateSoundServer::Feed(const void* data, std::size_t bytes, std::chrono::milliseconds timeout)
{
    // A closed feed returns false even when bytes is zero.
    if (feedFd_ < 0)
        return false;
    auto deadline = ServerClock::now() + timeout;
    auto* next = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        // The non-blocking write may take only part of the data; the rest goes round again.
        ssize_t written = write(feedFd_, next, bytes);
        if (written > 0) {
            next += written;
            bytes -= static_cast<std::size_t>(written);
            continue;
        }
        // With SIGPIPE ignored, a reader that has gone shows up here as EPIPE and returns false.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        pollfd p{feedFd_, POLLOUT, 0};
        // Waits at most 50 ms per round, so the deadline is checked again soon.
        poll(&p, 1, std::min(left, 50));
    }
    return true;
}

double PrivateSoundServer::CollectorCpuSeconds()
{
    clockid_t clock{};
    timespec t{};
    // -1 when no collector thread exists or its CPU clock cannot be read.
    if (!collector_.joinable() || pthread_getcpuclockid(collector_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool PrivateSoundServer::FeedInRealTime(const std::vector<std::int16_t>& input, int rate,
                                        const std::function<bool()>& between, std::chrono::milliseconds burst)
{
    const std::chrono::milliseconds lead = burst.count() > 0 ? std::chrono::milliseconds(0) : FeedLead();
    // A positive lead moves the schedule earlier, so every piece goes out that far ahead of its
    // frame time.
    const auto t0 = std::chrono::steady_clock::now() - lead;
    const auto frameTime = [&](std::size_t at) {
        // at counts 16-bit samples, two to a stereo frame. At 48000 Hz, sample 4096 is frame 2048,
        // due 42666 µs after t0.
        return t0 + std::chrono::microseconds(static_cast<std::int64_t>(at / 2) * 1000000 / rate);
    };
    const std::size_t burstFrames = static_cast<std::size_t>(burst.count()) * static_cast<std::size_t>(rate) / 1000;
    // A burst of 100 ms at 48000 Hz is 4800 frames, or 9600 samples, per piece. With no burst the
    // piece is 4096 samples.
    const std::size_t piece = burstFrames > 0 ? burstFrames * 2 : 2048 * 2;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        // In burst mode a piece waits until its last frame is due, so the first 100 ms burst goes
        // out at 100 ms. A steady piece waits only for its first frame, so the first one goes out
        // at once.
        std::this_thread::sleep_until(burstFrames > 0 ? frameTime(std::min(at + piece, input.size())) : frameTime(at));
        // The size is in bytes, two per sample; the last piece may be shorter.
        if (!Feed(input.data() + at, std::min(piece, input.size() - at) * 2))
            return false;
        // Stopping early through between still returns true.
        if (between && !between())
            break;
    }
    return true;
}

std::vector<std::uint8_t> PrivateSoundServer::Collected() const
{
    std::lock_guard lock(collectedMutex_);
    // Returns a copy, so the caller reads it without holding the lock.
    return collected_;
}

std::size_t PrivateSoundServer::CollectedSize() const
{
    std::lock_guard lock(collectedMutex_);
    return collected_.size();
}

void PrivateSoundServer::ClearCollected()
{
    std::lock_guard lock(collectedMutex_);
    collected_.clear();
}

bool PrivateSoundServer::WaitCollected(std::size_t bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(collectedMutex_);
    // The predicate is checked before waiting, and again on spurious wakeups. Data already
    // collected returns true at once.
    return collectedChanged_.wait_for(lock, timeout, [&] { return collected_.size() >= bytes; });
}

bool PrivateSoundServer::Pactl(const std::vector<std::string>& arguments, std::string* output,
                               std::chrono::milliseconds timeout) const
{
    if (folder_.empty())
        return false;
    auto deadline = ServerClock::now() + timeout;
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child except as the standard output it is given.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> command = {FindProgram("pactl")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The environment drops inherited PULSE_ variables, then adds this server's client variables.
    // Standard error goes to pactl.log.
    pid_t pid = SpawnChild(std::move(command), ChildEnvironment(ClientEnvironment(), {"PULSE_"}), -1, pipeFds[1],
                           folder_ + "/pactl.log");
    // The parent's write end must be closed, or read would never see end of file.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        int left = MillisecondsLeft(deadline);
        pollfd p{pipeFds[0], POLLIN, 0};
        // Stops reading at the deadline, at end of file or on a read error. Unread output stays in
        // the pipe.
        if (left == 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    // Uses the same deadline, so a pactl still running is killed rather than waited on.
    int status = ReapChild(pid, deadline);
    // The output is filled in even when pactl failed or timed out.
    if (output != nullptr)
        *output = std::move(text);
    return status == 0;
}

std::map<std::string, std::string> PrivateSoundServer::DeviceNames(bool sinks) const
{
    std::string listed;
    std::map<std::string, std::string> names;
    if (!Pactl({"list", "short", sinks ? "sinks" : "sources"}, &listed))
        return names;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        // A line such as "0\ttonquill_null_a\tmodule-null-sink.c ..." gives the entry "0" →
        // "tonquill_null_a"; any later fields are ignored.
        fields >> index >> name;
        // The keys are strings, so they sort as text: "10" comes before "2".
        names[index] = name;
    }
    return names;
}

} // namespace tonquill::test
