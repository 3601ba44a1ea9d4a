// A private PulseAudio server for tests that need a real sound server.
//
// Each instance starts its own `pulseaudio` in a fresh temporary folder (its
// own runtime folder, home and socket), so test executables run in parallel
// (ctest -j) never meet. The server carries:
//   - two null sinks (NullSinkA, NullSinkB) and their monitor sources,
//   - a pipe source (FeedSource) whose samples the test writes with Feed(),
//   - a pipe sink (CollectSink) whose output a reader thread gathers for
//     Collected(); it runs on the system clock, so streams play in real time.
// The pipe source and sink use the options' rate and channels, 16-bit
// little-endian; give them the format of the streams under test so that no
// resampling touches the data. The default sink is NullSinkA, the default
// source FeedSource.
//
// Use:
//   PrivatePulseServer server;                 // or with options
//   ASSERT_TRUE(server.Start()) << server.Error();
//   server.ExportEnvironment();                // libpulse clients in this process
//   ... open streams, server.Feed(...), server.WaitCollected(...) ...
//   // the destructor (or Stop()) ends the server, restores the environment
//   // and removes the folder.
//
// Every wait is bounded: Start() gives up after the start timeout, Stop()
// kills the server when it does not end in time, Feed() and Pactl() return
// false on their time-outs. The server also ends when the thread that
// started it ends, so a crashed test leaves no server behind. Start() makes
// the process ignore SIGPIPE, so that feeding a server that has gone fails
// instead of ending the test.
#ifndef TONQUILL_TESTS_PRIVATE_PULSE_SERVER_H
#define TONQUILL_TESTS_PRIVATE_PULSE_SERVER_H

#include "private_sound_server.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace tonquill::test {

struct PrivatePulseServerOptions {
    unsigned rate = 48000; // pipe source and pipe sink sample rate
    unsigned channels = 2; // pipe source and pipe sink channels
    std::chrono::milliseconds startTimeout{15000};
    std::chrono::milliseconds stopTimeout{5000};
};

class PrivatePulseServer : public PrivateSoundServer {
public:
    static constexpr const char* NullSinkA = "tonquill_null_a";
    static constexpr const char* NullSinkB = "tonquill_null_b";
    static constexpr const char* NullSinkADescription = "Tonquill Null Output A";
    static constexpr const char* NullSinkBDescription = "Tonquill Null Output B";
    static constexpr const char* FeedSource = "tonquill_feed";
    static constexpr const char* FeedSourceDescription = "Tonquill Test Feed";
    static constexpr const char* CollectSink = "tonquill_collect";
    static constexpr const char* CollectSinkDescription = "Tonquill Test Collector";

    explicit PrivatePulseServer(PrivatePulseServerOptions options = {});
    ~PrivatePulseServer() override;
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts the server and waits until it answers a client. False with
    // Error() set when it cannot start in time; nothing is left behind then.
    bool Start() override;
    // Ends the server (bounded), restores the environment, removes the folder.
    void Stop() override;
    bool Running() const { return pid_ > 0; }
    // The server's process id (-1 while it is not running).
    pid_t Pid() const { return pid_; }
    // Kills the server as a crash would and starts a new one on the same
    // address, with the same devices (everything its clients had is gone).
    // False with Error() set, and everything stopped, when it cannot start.
    bool Restart();
    // Ends the server's process at once, as a crash would: its clients lose
    // their connections. The folder and the exported environment stay until
    // Stop(), so clients in this process find no server rather than another.
    bool Kill();
    // Stops the server's process where it stands (it keeps its connections
    // but answers nothing) or lets it go on.
    bool Freeze() override;
    bool Thaw() override;

private:
    bool Launch();
    bool WaitReady();
    void Fail(const std::string& message);

    PrivatePulseServerOptions options_;
    pid_t pid_ = -1;
};

} // namespace tonquill::test

#endif
