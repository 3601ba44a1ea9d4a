#include "private_pulse_server.h"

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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonquill::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* ClientVariables[] = {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "XDG_RUNTIME_DIR", "HOME"};

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The current environment without the names in `replaced`, plus `added`.
std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& added)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::string name = text.substr(0, text.find('='));
        bool replaced = name.rfind("PULSE_", 0) == 0;
        for (const auto& [key, value] : added)
            replaced = replaced || key == name;
        if (!replaced)
            result.push_back(std::move(text));
    }
    for (const auto& [key, value] : added)
        result.push_back(key + "=" + value);
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Forks and runs program; in the child, stdout goes to outFd (or the log
// file), stderr to the log file. Only async-signal-safe calls after fork.
pid_t Spawn(std::vector<std::string> arguments, std::vector<std::string> environment, int outFd,
            const std::string& logPath)
{
    auto argv = Pointers(arguments);
    auto envp = Pointers(environment);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Child: end with the thread that started us, so no server outlives a test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0)
        dup2(null, 0);
    if (log >= 0) {
        dup2(outFd >= 0 ? outFd : log, 1);
        dup2(log, 2);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits for the child to end until the deadline; kills it after that.
// Returns its exit status or -1.
int Reap(pid_t pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string FindProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return name;
}

} // namespace

PrivatePulseServer::PrivatePulseServer(PrivatePulseServerOptions options) : options_(options) {}

PrivatePulseServer::~PrivatePulseServer()
{
    Stop();
}

std::string PrivatePulseServer::ServerAddress() const
{
    return "unix:" + folder_ + "/native";
}

std::vector<std::pair<std::string, std::string>> PrivatePulseServer::ClientEnvironment() const
{
    return {{"PULSE_SERVER", ServerAddress()},
            {"PULSE_CLIENTCONFIG", folder_ + "/client.conf"},
            {"XDG_RUNTIME_DIR", folder_ + "/client-runtime"},
            {"HOME", folder_ + "/client-home"}};
}

void PrivatePulseServer::Fail(const std::string& message)
{
    error_ = message;
    std::ifstream log(folder_ + "/server.log");
    std::string line;
    while (std::getline(log, line))
        if (line.rfind("E:", 0) == 0)
            error_ += "\n" + line;
    Stop();
}

bool PrivatePulseServer::Start()
{
    if (Running())
        return true;
    error_.clear();
    // Writing into a pipe whose server has gone must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tonquill-pulse-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return false;
    }
    folder_ = pattern;
    for (const char* sub : {"/server-runtime", "/server-home", "/client-runtime", "/client-home"})
        mkdir((folder_ + sub).c_str(), 0700);

    {
        std::ofstream client(folder_ + "/client.conf");
        client << "autospawn = no\n";
    }
    {
        std::string format =
            " format=s16le rate=" + std::to_string(options_.rate) + " channels=" + std::to_string(options_.channels);
        auto description = [](const char* kind, const char* text) {
            return std::string(" ") + kind + "_properties='device.description=\"" + text + "\"'";
        };
        std::ofstream script(folder_ + "/server.pa");
        script << "load-module module-null-sink sink_name=" << NullSinkA << description("sink", NullSinkADescription)
               << "\n"
               << "load-module module-null-sink sink_name=" << NullSinkB << description("sink", NullSinkBDescription)
               << "\n"
               << "load-module module-pipe-source source_name=" << FeedSource << " file=" << folder_ << "/feed"
               << format << description("source", FeedSourceDescription) << "\n"
               << "load-module module-pipe-sink sink_name=" << CollectSink << " file=" << folder_ << "/collect"
               << format << " use_system_clock_for_timing=yes" << description("sink", CollectSinkDescription) << "\n"
               << "set-default-sink " << NullSinkA << "\n"
               << "set-default-source " << FeedSource
               << "\n"
               // Last, so that a client can connect only once everything is loaded.
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder_ << "/native\n";
        if (!script) {
            Fail("cannot write the server's start-up file");
            return false;
        }
    }
    return Launch();
}

bool PrivatePulseServer::Restart()
{
    if (folder_.empty())
        return false;
    StopCollector();
    if (feedFd_ >= 0) {
        close(feedFd_);
        feedFd_ = -1;
    }
    Kill();
    // A killed server leaves its pipes behind, which the new one makes anew.
    for (const char* pipe : {"/feed", "/collect"})
        unlink((folder_ + pipe).c_str());
    return Launch();
}

bool PrivatePulseServer::Launch()
{
    std::vector<std::string> arguments = {FindProgram("pulseaudio"),
                                          "-n",
                                          "-F",
                                          folder_ + "/server.pa",
                                          "--daemonize=no",
                                          "--exit-idle-time=-1",
                                          "--use-pid-file=no",
                                          "--realtime=no",
                                          "--high-priority=no",
                                          "--disallow-exit=no",
                                          "--log-target=stderr"};
    auto environment =
        BuildEnvironment({{"XDG_RUNTIME_DIR", folder_ + "/server-runtime"}, {"HOME", folder_ + "/server-home"}});
    pid_ = Spawn(std::move(arguments), std::move(environment), -1, folder_ + "/server.log");
    if (pid_ < 0) {
        Fail("cannot start pulseaudio: " + std::string(std::strerror(errno)));
        return false;
    }
    if (!WaitReady())
        return false;

    feedFd_ = open((folder_ + "/feed").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (feedFd_ < 0) {
        Fail("cannot open the pipe source: " + std::string(std::strerror(errno)));
        return false;
    }
    StartCollector();
    return true;
}

bool PrivatePulseServer::WaitReady()
{
    auto deadline = Clock::now() + options_.startTimeout;
    struct stat info {};
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Fail("pulseaudio ended during start-up");
            return false;
        }
        if (stat((folder_ + "/native").c_str(), &info) == 0 && stat((folder_ + "/collect").c_str(), &info) == 0 &&
            Pactl({"info"}, nullptr, std::chrono::milliseconds(std::max(1, MillisecondsLeft(deadline)))))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fail("pulseaudio did not answer within the start timeout");
    return false;
}

void PrivatePulseServer::StartCollector()
{
    int fd = open((folder_ + "/collect").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The pipe sink drops what a full pipe cannot take: a pipe of 1 MiB
    // (seconds of sound) keeps a reader starved on a loaded machine from
    // losing any. A smaller pipe is only a narrower margin.
    if (fd >= 0)
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    collectorStop_ = false;
    collector_ = std::thread([this, fd] {
        std::vector<std::uint8_t> chunk(16384);
        while (!collectorStop_ && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            ssize_t got = read(fd, chunk.data(), chunk.size());
            if (got > 0) {
                std::lock_guard lock(collectedMutex_);
                collected_.insert(collected_.end(), chunk.begin(), chunk.begin() + got);
                collectedChanged_.notify_all();
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd >= 0)
            close(fd);
    });
}

void PrivatePulseServer::StopCollector()
{
    collectorStop_ = true;
    if (collector_.joinable())
        collector_.join();
}

void PrivatePulseServer::Stop()
{
    StopCollector();
    if (feedFd_ >= 0) {
        close(feedFd_);
        feedFd_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGCONT); // a frozen server must run to end
        kill(pid_, SIGTERM);
        Reap(pid_, Clock::now() + options_.stopTimeout);
        pid_ = -1;
    }
    RestoreEnvironment();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

bool PrivatePulseServer::Kill()
{
    if (pid_ <= 0 || kill(pid_, SIGKILL) != 0)
        return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return true;
}

bool PrivatePulseServer::Freeze()
{
    return pid_ > 0 && kill(pid_, SIGSTOP) == 0;
}

bool PrivatePulseServer::Thaw()
{
    return pid_ > 0 && kill(pid_, SIGCONT) == 0;
}

void PrivatePulseServer::ExportEnvironment()
{
    if (savedEnvironment_.empty()) {
        for (const char* name : ClientVariables) {
            const char* value = std::getenv(name);
            savedEnvironment_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    for (const auto& [name, value] : ClientEnvironment())
        setenv(name.c_str(), value.c_str(), 1);
}

void PrivatePulseServer::RestoreEnvironment()
{
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
}

bool PrivatePulseServer::Feed(const void* data, std::size_t bytes, std::chrono::milliseconds timeout)
{
    if (feedFd_ < 0)
        return false;
    auto deadline = Clock::now() + timeout;
    auto* next = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        ssize_t written = write(feedFd_, next, bytes);
        if (written > 0) {
            next += written;
            bytes -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        pollfd p{feedFd_, POLLOUT, 0};
        poll(&p, 1, std::min(left, 50));
    }
    return true;
}

double PrivatePulseServer::CollectorCpuSeconds()
{
    clockid_t clock{};
    timespec t{};
    if (!collector_.joinable() || pthread_getcpuclockid(collector_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> PrivatePulseServer::Collected() const
{
    std::lock_guard lock(collectedMutex_);
    return collected_;
}

std::size_t PrivatePulseServer::CollectedSize() const
{
    std::lock_guard lock(collectedMutex_);
    return collected_.size();
}

void PrivatePulseServer::ClearCollected()
{
    std::lock_guard lock(collectedMutex_);
    collected_.clear();
}

bool PrivatePulseServer::WaitCollected(std::size_t bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(collectedMutex_);
    return collectedChanged_.wait_for(lock, timeout, [&] { return collected_.size() >= bytes; });
}

bool PrivatePulseServer::Pactl(const std::vector<std::string>& arguments, std::string* output,
                               std::chrono::milliseconds timeout) const
{
    if (folder_.empty())
        return false;
    auto deadline = Clock::now() + timeout;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> command = {FindProgram("pactl")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    pid_t pid = Spawn(std::move(command), BuildEnvironment(ClientEnvironment()), pipeFds[1], folder_ + "/pactl.log");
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
        if (left == 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = Reap(pid, deadline);
    if (output != nullptr)
        *output = std::move(text);
    return status == 0;
}

} // namespace tonquill::test
