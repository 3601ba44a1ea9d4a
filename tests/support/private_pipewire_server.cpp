/*
 * Runs a private PipeWire stack as child processes for tests and takes it down again. Start()
 * makes the folder and the configuration drop-ins, then starts dbus-daemon, pipewire, wireplumber
 * and pipewire-pulse in that order. Each step waits, through WaitFor, for a readiness check before
 * the next one runs, and all steps share one deadline. After that it loads the devices with pactl
 * and starts the feed. Run() adds to processes_, WaitFor removes a process that has ended,
 * Signal() and Stop() act on that list, and any failed step goes through Fail(), which calls
 * Stop().
 */
#include "private_pipewire_server.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tonquill::test {

namespace {

// pacat registers under this client name, and Start() looks for the same string in the sink-input
// list, so the two must stay identical.
constexpr const char* FeedClient = "Tonquill test feed";
// Installed() requires every one of these programs to be executable, including pacat, which only
// the line-source mode runs.
constexpr const char* ServerPrograms[] = {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pacat"};

// Succeeds for any kind of file, so it can poll for sockets and pipes as well as regular files.
bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Parent folders are created first and their error is ignored, because a failure then shows up as
// a failed stream, and the function returns false.
bool WriteFile(const std::string& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file);
}

// For example, ("sink", "Tonquill Test Collector") gives
// sink_properties='device.description="Tonquill Test Collector"'. The single quotes keep the
// spaces inside one module argument.
std::string Properties(const char* kind, const char* description)
{
    return std::string(kind) + "_properties='device.description=\"" + description + "\"'";
}

} // namespace

bool PrivatePipeWireServer::Installed()
{
    for (const char* program : ServerPrograms)
        if (access(FindProgram(program).c_str(), X_OK) != 0)
            return false;
    return true;
}

PrivatePipeWireServer::PrivatePipeWireServer(PrivatePipeWireServerOptions options) : options_(options) {}

PrivatePipeWireServer::~PrivatePipeWireServer()
{
    Stop();
}

// Lines marked [E] are appended from each process's log, and every line of dbus-daemon's log. The
// logs are read before Stop(), because Stop() clears processes_.
void PrivatePipeWireServer::Fail(const std::string& message)
{
    error_ = message;
    for (const auto& process : processes_) {
        std::ifstream log(Folder() + "/" + process.name + ".log");
        for (std::string line; std::getline(log, line);)
            if (line.find("[E]") != std::string::npos || process.name == "dbus-daemon")
                error_ += "\n" + process.name + ": " + line;
    }
    Stop();
}

// With rate 48000 and clockRate 0, the clock is 48000, and it is also the only allowed rate, so
// the graph never switches rates.
bool PrivatePipeWireServer::WriteConfiguration()
{
    const std::string config = Folder() + "/config";
    const std::string clock = std::to_string(options_.clockRate != 0 ? options_.clockRate : options_.rate);
    // Only the graph's clock (and period) differ from the installed configuration.
    std::string properties = "context.properties = {\n    default.clock.rate = " + clock +
                             "\n    default.clock.allowed-rates = [ " + clock + " ]\n";
    // A quantum of 1024 sets quantum, min-quantum and max-quantum all to 1024, which pins the
    // period. A quantum of 0 leaves the period lines out.
    if (options_.quantum != 0) {
        const std::string quantum = std::to_string(options_.quantum);
        for (const char* name : {"quantum", "min-quantum", "max-quantum"})
            properties += std::string("    default.clock.") + name + " = " + quantum + "\n";
    }
    const bool pipewire = WriteFile(config + "/pipewire/pipewire.conf.d/50-tonquill-test.conf", properties + "}\n");
    // The session manager's monitors would open the machine's own cards,
    // cameras and Bluetooth devices: they stay off (read after the
    // installed 50-*-config files, before 90-enable-all).
    const bool main =
        WriteFile(config + "/wireplumber/main.lua.d/60-tonquill-test.lua", "alsa_monitor.enabled = false\n"
                                                                           "v4l2_monitor.enabled = false\n"
                                                                           "libcamera_monitor.enabled = false\n");
    const bool bluetooth =
        WriteFile(config + "/wireplumber/bluetooth.lua.d/60-tonquill-test.lua", "bluez_monitor.enabled = false\n");
    // All three files are written even when an earlier one fails, because each result is kept
    // before they are combined.
    return pipewire && main && bluetooth;
}

bool PrivatePipeWireServer::Run(const std::string& program, std::vector<std::string> arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment, int inFd)
{
    // The path FindProgram resolves becomes argv[0]. The program's output goes to
    // <folder>/<program>.log, which Fail() reads.
    arguments.insert(arguments.begin(), FindProgram(program.c_str()));
    // Nothing of the desktop's own session may reach the private one.
    const pid_t pid = SpawnChild(std::move(arguments),
                                 ChildEnvironment(environment, {"PULSE_", "PIPEWIRE_", "WIREPLUMBER_", "SPA_", "DBUS_",
                                                                "XDG_", "DISPLAY", "WAYLAND_", "JACK_"}),
                                 inFd, -1, Folder() + "/" + program + ".log");
    if (pid < 0) {
        // Fail() also stops every process started before this one.
        Fail("cannot start " + program + ": " + std::strerror(errno));
        return false;
    }
    // A process is recorded only after its spawn has succeeded.
    processes_.push_back({program, pid});
    return true;
}

// Every 20 ms round first checks each process with a non-blocking waitpid, and only then calls
// ready(). A process that has ended is reaped there and removed, so Stop() does not wait for it
// again.
bool PrivatePipeWireServer::WaitFor(const std::string& what, ServerClock::time_point deadline,
                                    const std::function<bool()>& ready)
{
    while (ServerClock::now() < deadline) {
        for (const auto& process : processes_) {
            int status = 0;
            if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
                const std::string name = process.name;
                // The index comes from the element's address. The function returns right after the
                // erase, so the invalidated loop is not continued.
                processes_.erase(processes_.begin() + (&process - processes_.data()));
                Fail(name + " ended during start-up");
                return false;
            }
        }
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // If the deadline had already passed on entry, ready() was never called.
    Fail(what + " did not stand within the start timeout");
    return false;
}

bool PrivatePipeWireServer::Answers()
{
    // A socket file alone is not enough; `pactl info` must also succeed within 2 s.
    return Exists(Folder() + "/runtime/pulse/native") && Pactl({"info"}, nullptr, std::chrono::milliseconds(2000));
}

bool PrivatePipeWireServer::DefaultSinkTaken()
{
    std::string info;
    // The trailing newline makes this a whole-line match, so a longer sink name that begins with
    // CollectSink does not count.
    return Pactl({"info"}, &info, std::chrono::milliseconds(2000)) &&
           info.find(std::string("Default Sink: ") + CollectSink + "\n") != std::string::npos;
}

bool PrivatePipeWireServer::LoadDevices(ServerClock::time_point deadline)
{
    const std::string folder = Folder();
    // For example, rate 48000 and 2 channels give "format=s16le rate=48000 channels=2".
    const std::string format =
        "format=s16le rate=" + std::to_string(options_.rate) + " channels=" + std::to_string(options_.channels);
    std::vector<std::vector<std::string>> commands;
    if (options_.pipeSource) {
        commands.push_back({"module-pipe-source", std::string("source_name=") + PipeSource, "file=" + folder + "/feed",
                            format, Properties("source", PipeSourceDescription)});
    } else {
        // Loaded first, so that a first run that took the first sink would
        // play into its own input.
        commands.push_back(
            {"module-null-sink", std::string("sink_name=") + FeedBus, format, Properties("sink", FeedBusDescription)});
        commands.push_back({"module-remap-source", std::string("source_name=") + LineSource,
                            std::string("master=") + FeedBus + ".monitor",
                            Properties("source", LineSourceDescription)});
    }
    // The collect sink is loaded in both modes, always last.
    commands.push_back({"module-pipe-sink", std::string("sink_name=") + CollectSink, "file=" + folder + "/collect",
                        format, Properties("sink", CollectSinkDescription)});
    for (auto& command : commands) {
        command.insert(command.begin(), "load-module");
        std::string output;
        // Each command gets the time left before the shared deadline. The floor of 1 ms keeps the
        // timeout positive once the deadline has passed.
        if (!Pactl(command, &output, std::chrono::milliseconds(std::max(1, MillisecondsLeft(deadline))))) {
            Fail("pipewire-pulse did not load " + command[1] + " " + output);
            return false;
        }
    }
    // Start() later confirms through DefaultSinkTaken that the session manager kept this default.
    if (!Pactl({"set-default-sink", CollectSink})) {
        Fail("pipewire-pulse did not take the default sink");
        return false;
    }
    return true;
}

bool PrivatePipeWireServer::StartFeed()
{
    const std::string folder = Folder();
    if (options_.pipeSource) {
        // O_NONBLOCK keeps open from waiting for a reader of the feed file.
        const int feed = open((folder + "/feed").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (feed < 0) {
            Fail("cannot open the pipe source: " + std::string(std::strerror(errno)));
            return false;
        }
        SetFeed(feed);
        return true;
    }
    // A playback stream into the feed bus takes what Feed() writes; the
    // server plays it in real time.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Fail("cannot make the feed's pipe: " + std::string(std::strerror(errno)));
        return false;
    }
    // The write end is non-blocking and goes to SetFeed. The read end becomes pacat's standard
    // input, and O_CLOEXEC keeps both ends out of the other children.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    SetFeed(fds[1]);
    const bool started =
        Run("pacat",
            {"--playback", "--raw", std::string("--device=") + FeedBus, "--format=s16le",
             "--rate=" + std::to_string(options_.rate), "--channels=" + std::to_string(options_.channels),
             std::string("--client-name=") + FeedClient},
            ClientEnvironment(), fds[0]);
    // The parent closes its copy of the read end, so once the feed's write end closes, pacat sees
    // end of input.
    close(fds[0]);
    return started;
}

bool PrivatePipeWireServer::Start()
{
    // Calling Start() again while the server runs changes nothing.
    if (Running())
        return true;
    if (!MakeFolder("tonquill-pipewire-")) {
        // Passing error_ back in keeps its message, while Fail() still runs Stop().
        Fail(error_);
        return false;
    }
    const std::string folder = Folder();
    for (const char* sub : {"/runtime", "/home", "/config", "/state"})
        mkdir((folder + sub).c_str(), 0700);
    if (!WriteConfiguration()) {
        Fail("cannot write the server's configuration");
        return false;
    }
    // The socket is set before the first pactl call, which happens in Answers().
    SetSocket(folder + "/runtime/pulse/native");
    const std::string bus = "unix:path=" + folder + "/bus";
    const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_RUNTIME_DIR", folder + "/runtime"},
                                                                          {"HOME", folder + "/home"},
                                                                          {"XDG_CONFIG_HOME", folder + "/config"},
                                                                          {"XDG_STATE_HOME", folder + "/state"},
                                                                          {"DBUS_SESSION_BUS_ADDRESS", bus}};
    // One deadline bounds the whole start, not each step.
    const auto deadline = ServerClock::now() + options_.startTimeout;
    // WirePlumber ends without a session bus: a private one, so that
    // nothing is asked of the desktop's.
    if (!Run("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + bus}, environment) ||
        !WaitFor("the session bus", deadline, [&] { return Exists(folder + "/bus"); }) ||
        !Run("pipewire", {}, environment) ||
        !WaitFor("pipewire", deadline, [&] { return Exists(folder + "/runtime/pipewire-0"); }) ||
        !Run("wireplumber", {}, environment) || !Run("pipewire-pulse", {}, environment) ||
        !WaitFor("pipewire-pulse", deadline, [&] { return Answers(); }) || !LoadDevices(deadline) ||
        !WaitFor("the default sink", deadline, [&] { return DefaultSinkTaken(); }) ||
        !WaitFor("the pipe sink", deadline, [&] { return Exists(folder + "/collect"); }) || !StartFeed())
        return false;
    // The feed's stream stands before the first sample is fed.
    if (!options_.pipeSource && !WaitFor("the feed's stream", deadline, [&] {
            std::string inputs;
            // Only the line-source mode has this stream; the pipe-source mode skips the wait.
            return Pactl({"list", "sink-inputs"}, &inputs) && inputs.find(FeedClient) != std::string::npos;
        }))
        return false;
    // The collector starts last, on the pipe that the earlier wait saw appear.
    StartCollector(folder + "/collect");
    return true;
}

bool PrivatePipeWireServer::Signal(int signal)
{
    // Returns true only when there is at least one process and every kill succeeds. dbus-daemon
    // and pacat are never signalled. Because kill comes first in the expression, it still runs for
    // every process after an earlier failure.
    bool all = !processes_.empty();
    for (const auto& process : processes_)
        if (process.name != "dbus-daemon" && process.name != "pacat")
            all = kill(process.pid, signal) == 0 && all;
    return all;
}

bool PrivatePipeWireServer::Freeze()
{
    return Signal(SIGSTOP);
}

bool PrivatePipeWireServer::Thaw()
{
    return Signal(SIGCONT);
}

// The collector and the feed end first. Every process then gets SIGTERM, and the processes are
// reaped in reverse start order under one stopTimeout deadline. Because processes_ is cleared,
// calling Stop() a second time finds nothing to end.
void PrivatePipeWireServer::Stop()
{
    StopCollector();
    SetFeed(-1);
    for (const auto& process : processes_) {
        kill(process.pid, SIGCONT); // a frozen process must run to end
        kill(process.pid, SIGTERM);
    }
    const auto deadline = ServerClock::now() + options_.stopTimeout;
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process)
        ReapChild(process->pid, deadline);
    processes_.clear();
    // Release() runs only after every child has been reaped.
    Release();
}

} // namespace tonquill::test
