/*
 * Runs a pulseaudio process of its own on top of the shared base class. Start() makes the
 * temporary folder and writes a start-up script that loads two null sinks, a pipe source, a pipe
 * sink and, last, the native socket. Launch() spawns the server on that script, waits until it
 * answers, then opens the feed pipe and starts the collector on the sink's pipe. pid_ is the state
 * that Kill(), Freeze(), Thaw() and Stop() act on. Stop() and Fail() leave the folder, feed,
 * collector and environment to Release().
 */
#include "private_pulse_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tonquill::test {

PrivatePulseServer::PrivatePulseServer(PrivatePulseServerOptions options) : options_(options) {}

PrivatePulseServer::~PrivatePulseServer()
{
    // The base destructor also runs Release() afterwards; by then the feed, collector, environment
    // and folder are already gone, so it does nothing.
    Stop();
}

void PrivatePulseServer::Fail(const std::string& message)
{
    error_ = message;
    // The log is read before Stop(), because Stop() removes the folder that holds it.
    std::ifstream log(Folder() + "/server.log");
    std::string line;
    while (std::getline(log, line))
        if (line.rfind("E:", 0) == 0)
            error_ += "\n" + line;
    Stop();
}

bool PrivatePulseServer::Start()
{
    // A running server is kept as it is, not restarted.
    if (Running())
        return true;
    if (!MakeFolder("tonquill-pulse-")) {
        // MakeFolder() has already set error_. With no server ever run, Fail() adds no log lines,
        // but its Stop() removes any folder made before the client configuration failed.
        Fail(error_);
        return false;
    }
    const std::string folder = Folder();
    SetSocket(folder + "/native");
    for (const char* sub : {"/server-runtime", "/server-home"})
        mkdir((folder + sub).c_str(), 0700);
    {
        // With the defaults this reads " format=s16le rate=48000 channels=2", shared by the pipe
        // source and the pipe sink.
        std::string format =
            " format=s16le rate=" + std::to_string(options_.rate) + " channels=" + std::to_string(options_.channels);
        auto description = [](const char* kind, const char* text) {
            return std::string(" ") + kind + "_properties='device.description=\"" + text + "\"'";
        };
        std::ofstream script(folder + "/server.pa");
        script << "load-module module-null-sink sink_name=" << NullSinkA << description("sink", NullSinkADescription)
               << "\n"
               << "load-module module-null-sink sink_name=" << NullSinkB << description("sink", NullSinkBDescription)
               << "\n"
               << "load-module module-pipe-source source_name=" << FeedSource << " file=" << folder << "/feed" << format
               << description("source", FeedSourceDescription) << "\n"
               << "load-module module-pipe-sink sink_name=" << CollectSink << " file=" << folder << "/collect" << format
               << " use_system_clock_for_timing=yes" << description("sink", CollectSinkDescription) << "\n"
               << "set-default-sink " << NullSinkA << "\n"
               << "set-default-source " << FeedSource
               << "\n"
               // Last, so that a client can connect only once everything is loaded.
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder << "/native\n";
        // The stream's state after the last write shows any failure. The script is closed when
        // this block ends, before Launch() hands it to the server.
        if (!script) {
            Fail("cannot write the server's start-up file");
            return false;
        }
    }
    return Launch();
}

bool PrivatePulseServer::Restart()
{
    // An empty folder means no server was started, or Stop() has already run, so there is nothing
    // to restart.
    if (Folder().empty())
        return false;
    // The collector and feed let go of the old pipes before the process is killed.
    StopCollector();
    SetFeed(-1);
    Kill();
    // A killed server leaves its pipes behind, which the new one makes anew.
    for (const char* pipe : {"/feed", "/collect"})
        unlink((Folder() + pipe).c_str());
    // If the new server cannot start, Fail() inside Launch() stops everything, folder included.
    return Launch();
}

bool PrivatePulseServer::Launch()
{
    const std::string& folder = Folder();
    std::vector<std::string> arguments = {FindProgram("pulseaudio"),
                                          "-n",
                                          "-F",
                                          folder + "/server.pa",
                                          "--daemonize=no",
                                          "--exit-idle-time=-1",
                                          "--use-pid-file=no",
                                          "--realtime=no",
                                          "--high-priority=no",
                                          "--disallow-exit=no",
                                          "--log-target=stderr"};
    // Every inherited PULSE_ variable is dropped. The server gets a runtime folder and home apart
    // from the client's ones.
    auto environment = ChildEnvironment(
        {{"XDG_RUNTIME_DIR", folder + "/server-runtime"}, {"HOME", folder + "/server-home"}}, {"PULSE_"});
    // Standard input is /dev/null; standard output and error go to server.log, which Fail() reads.
    pid_ = SpawnChild(std::move(arguments), std::move(environment), -1, -1, folder + "/server.log");
    if (pid_ < 0) {
        Fail("cannot start pulseaudio: " + std::string(std::strerror(errno)));
        return false;
    }
    if (!WaitReady())
        return false;

    // A non-blocking open of a FIFO for writing fails when nothing holds it open for reading. This
    // depends on the server already holding the pipe source's end once it answers.
    int feed = open((folder + "/feed").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (feed < 0) {
        Fail("cannot open the pipe source: " + std::string(std::strerror(errno)));
        return false;
    }
    SetFeed(feed);
    StartCollector(folder + "/collect");
    return true;
}

bool PrivatePulseServer::WaitReady()
{
    auto deadline = ServerClock::now() + options_.startTimeout;
    struct stat info {};
    while (ServerClock::now() < deadline) {
        int status = 0;
        // WNOHANG tells an early exit apart from a slow start. pid_ is cleared so that Stop()
        // signals no reaped id.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Fail("pulseaudio ended during start-up");
            return false;
        }
        // Ready means the socket and the sink's FIFO exist and "pactl info" succeeds. pactl gets
        // what is left of the deadline, at least 1 ms.
        if (stat((Folder() + "/native").c_str(), &info) == 0 && stat((Folder() + "/collect").c_str(), &info) == 0 &&
            Pactl({"info"}, nullptr, std::chrono::milliseconds(std::max(1, MillisecondsLeft(deadline)))))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fail("pulseaudio did not answer within the start timeout");
    return false;
}

void PrivatePulseServer::Stop()
{
    StopCollector();
    SetFeed(-1);
    if (pid_ > 0) {
        kill(pid_, SIGCONT); // a frozen server must run to end
        kill(pid_, SIGTERM);
        // Waits up to stopTimeout (5 s by default), then ReapChild() sends SIGKILL.
        ReapChild(pid_, ServerClock::now() + options_.stopTimeout);
        pid_ = -1;
    }
    Release();
}

bool PrivatePulseServer::Kill()
{
    // False when no server is running or the signal fails; otherwise it blocks until the killed
    // process is reaped.
    if (pid_ <= 0 || kill(pid_, SIGKILL) != 0)
        return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return true;
}

bool PrivatePulseServer::Freeze()
{
    // SIGSTOP cannot be caught, so the process halts with its sockets still open until Thaw() or
    // Stop() sends SIGCONT.
    return pid_ > 0 && kill(pid_, SIGSTOP) == 0;
}

bool PrivatePulseServer::Thaw()
{
    return pid_ > 0 && kill(pid_, SIGCONT) == 0;
}

} // namespace tonquill::test
