// What the tests' private sound servers share (PrivatePulseServer,
// PrivatePipeWireServer): a fresh temporary folder per instance, a feed the
// test writes into, a pipe sink whose output a reader thread gathers, pactl
// against the server, and the client environment that reaches it; and the
// child processes they run, each bound to the thread that started it.
//
// Every wait is bounded: Feed() and Pactl() return false on their time-outs,
// children that do not end in time are killed.
#ifndef TONQUILL_TESTS_PRIVATE_SOUND_SERVER_H
#define TONQUILL_TESTS_PRIVATE_SOUND_SERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace tonquill::test {

using ServerClock = std::chrono::steady_clock;

// Milliseconds from now to deadline, 0 once it has passed.
int MillisecondsLeft(ServerClock::time_point deadline);

// This process's environment for a child: variables whose names start with
// one of dropped left out, added put in.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& added,
                                          const std::vector<std::string>& dropped);

// Forks and runs arguments[0]; its standard input is inFd (or /dev/null),
// its standard output outFd (or the log), its standard error the log. The
// child is killed when the thread that started it ends. -1 when it cannot.
pid_t SpawnChild(std::vector<std::string> arguments, std::vector<std::string> environment, int inFd, int outFd,
                 const std::string& logPath);

// Waits for the child to end until the deadline and kills it after that.
// Its exit status, or -1.
int ReapChild(pid_t pid, ServerClock::time_point deadline);

// The program's path in the usual folders, or the bare name.
std::string FindProgram(const char* name);

class PrivateSoundServer {
public:
    virtual ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server; false with Error() set when it cannot in time.
    virtual bool Start() = 0;
    // Ends the server (bounded), restores the environment, removes the folder.
    virtual void Stop() = 0;
    // Stops the server where it stands (clients keep their connections but
    // nothing answers) or lets it go on.
    virtual bool Freeze() = 0;
    virtual bool Thaw() = 0;

    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }
    // "unix:<socket>": the value for PULSE_SERVER.
    std::string ServerAddress() const { return "unix:" + socket_; }
    // What a client needs: PULSE_SERVER, a client configuration without
    // autospawn, and a runtime folder and home of its own.
    std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;
    // Sets ClientEnvironment() in this process; stopping puts the old values back.
    void ExportEnvironment();

    // Writes bytes into the server's feed. False when they could not all be
    // written within the timeout.
    bool Feed(const void* data, std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Feeds interleaved stereo input in real time, 2048 frames at a time
    // (the feed's pipe holds well under a second) and FeedLead() ahead, or in
    // bursts of `burst`, each handed over when its last frame is due, as a
    // source that delivers in bursts does. `between`, when given, runs after
    // each piece; false from it ends the feed early. False when the feed
    // took no more.
    bool FeedInRealTime(const std::vector<std::int16_t>& input, int rate, const std::function<bool()>& between = {},
                        std::chrono::milliseconds burst = std::chrono::milliseconds(0));

    // Everything the pipe sink has produced since the start or the last
    // ClearCollected().
    std::vector<std::uint8_t> Collected() const;
    std::size_t CollectedSize() const;
    void ClearCollected();
    // Waits until at least bytes have been collected; false on timeout.
    bool WaitCollected(std::size_t bytes, std::chrono::milliseconds timeout) const;
    // CPU seconds the collecting thread has used in this process so far, so
    // a measurement of the process can leave the rig out; -1 when unknown.
    double CollectorCpuSeconds();

    // Runs pactl against this server with the given arguments; false when it
    // fails or does not end within the timeout. Its standard output goes to
    // output when given.
    bool Pactl(const std::vector<std::string>& arguments, std::string* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // The server's sinks or sources, their names by index ("pactl list
    // short"); empty when pactl fails.
    std::map<std::string, std::string> DeviceNames(bool sinks) const;

protected:
    PrivateSoundServer() = default;

    // How far ahead of real time a steady feed is handed over. A source that
    // takes the feed at once (a pipe source) gets it on time: anything ahead
    // would reach it as a burst.
    virtual std::chrono::milliseconds FeedLead() const { return std::chrono::milliseconds(0); }

    // Makes the temporary folder "<TMPDIR>/<prefix>XXXXXX" with the client's
    // runtime folder, home and configuration, and ignores SIGPIPE, so that
    // feeding a server that has gone fails instead of ending the test.
    // Clears Error() first; false with Error() saying why.
    bool MakeFolder(const char* prefix);
    void SetSocket(std::string path) { socket_ = std::move(path); }
    // Takes the feed's writing end (non-blocking) and closes the last one.
    void SetFeed(int fd);
    // Reads the pipe sink at path into Collected() on a thread of its own.
    void StartCollector(const std::string& path);
    void StopCollector();
    // Ends the feed and the collector, restores the environment, removes the folder.
    void Release();

    std::string error_;

private:
    void RestoreEnvironment();

    std::string folder_;
    std::string socket_;
    int feedFd_ = -1;

    std::thread collector_;
    std::atomic<bool> collectorStop_{false};
    mutable std::mutex collectedMutex_;
    mutable std::condition_variable collectedChanged_;
    std::vector<std::uint8_t> collected_;

    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

} // namespace tonquill::test

#endif
