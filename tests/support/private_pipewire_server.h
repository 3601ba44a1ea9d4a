// A private PipeWire with its PulseAudio service, for tests that need the
// sound server most desktops run.
//
// Each instance runs its own session bus, `pipewire`, `wireplumber` and
// `pipewire-pulse` in a fresh temporary folder (their runtime folder,
// configuration, state, home and sockets), so test executables run in
// parallel and never meet the desktop's own server. WirePlumber looks at no
// card, camera or Bluetooth device. The graph's clock runs at the options'
// clock rate (the devices' rate unless given), so that nothing is resampled
// on the way through. Its period (quantum) is fixed, short by default, so
// that the line source reaches a client steadily; a long one makes every
// source deliver in bursts. The server carries, 16-bit little-endian at the
// options' rate and channels:
//   - a pipe sink (CollectSink), the default sink, whose output a reader
//     thread gathers for Collected(); it runs on the graph's clock, in real
//     time, and writes only while a stream plays into it;
//   - by default, a steady real source (LineSource): a null sink (FeedBus)
//     played in real time by a playback stream that takes what Feed()
//     writes, its monitor remapped as a source of its own. The server's
//     monitors are listed before it, and no default source is set: the
//     session manager chooses it;
//   - with the pipe-source option instead, a pipe source (PipeSource) that
//     Feed() writes into.
//
// Use:
//   if (!PrivatePipeWireServer::Installed()) GTEST_SKIP() << "...";
//   PrivatePipeWireServer server;              // or with options
//   ASSERT_TRUE(server.Start()) << server.Error();
//   ... server.ClientEnvironment(), server.Feed(...), server.Collected() ...
//   // the destructor (or Stop()) ends every process and removes the folder.
//
// Every wait is bounded: Start() gives up after the start timeout, Stop()
// kills what does not end in time. Every process ends when the thread that
// started it ends, so a crashed test leaves nothing behind.
#ifndef TONQUILL_TESTS_PRIVATE_PIPEWIRE_SERVER_H
#define TONQUILL_TESTS_PRIVATE_PIPEWIRE_SERVER_H

#include "private_sound_server.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tonquill::test {

struct PrivatePipeWireServerOptions {
    unsigned rate = 48000;  // the devices' sample rate
    unsigned clockRate = 0; // the graph's clock; 0: the devices' rate
    // The graph's period in frames; 0: PipeWire's own choice (the shortest
    // latency a stream asks for, up to 2048 frames). Streams move a period
    // at once: a long one delivers capture in bursts, and one as long as a
    // client's capture fragment now and then hands it two fragments a period
    // late (the program's fragments are 2048 frames).
    unsigned quantum = 1024;
    unsigned channels = 2;
    bool pipeSource = false; // Feed() writes into a pipe source, not the steady line source
    std::chrono::milliseconds startTimeout{20000};
    std::chrono::milliseconds stopTimeout{5000};
};

class PrivatePipeWireServer : public PrivateSoundServer {
public:
    static constexpr const char* CollectSink = "tonquill_collect";
    static constexpr const char* CollectSinkDescription = "Tonquill Test Collector";
    static constexpr const char* FeedBus = "tonquill_feed_bus";
    static constexpr const char* FeedBusDescription = "Tonquill Feed Bus";
    static constexpr const char* LineSource = "tonquill_line";
    static constexpr const char* LineSourceDescription = "Tonquill Test Line";
    static constexpr const char* PipeSource = "tonquill_feed";
    static constexpr const char* PipeSourceDescription = "Tonquill Test Feed";

    // Whether the programs the server needs are installed.
    static bool Installed();

    explicit PrivatePipeWireServer(PrivatePipeWireServerOptions options = {});
    ~PrivatePipeWireServer() override;

    // Starts everything and waits until the devices stand and the session
    // manager has taken the default sink. False with Error() set when it
    // cannot in time; nothing is left behind then.
    bool Start() override;
    // Ends every process (bounded), restores the environment, removes the folder.
    void Stop() override;
    bool Running() const { return !processes_.empty(); }
    // Stops the server's processes where they stand (clients keep their
    // connections but nothing answers or plays) or lets them go on.
    bool Freeze() override;
    bool Thaw() override;

protected:
    // The line source's player keeps only about a period: fed just in time,
    // one late wake-up of the feeding thread leaves it a period without
    // audio, and it plays a period of silence into the source.
    std::chrono::milliseconds FeedLead() const override
    {
        return options_.pipeSource ? std::chrono::milliseconds(0) : std::chrono::milliseconds(250);
    }

private:
    struct Process {
        std::string name;
        pid_t pid;
    };

    bool WriteConfiguration();
    bool Run(const std::string& program, std::vector<std::string> arguments,
             const std::vector<std::pair<std::string, std::string>>& environment, int inFd = -1);
    // Waits until ready holds; fails when a process ends or the deadline passes.
    bool WaitFor(const std::string& what, ServerClock::time_point deadline, const std::function<bool()>& ready);
    bool Answers();
    bool DefaultSinkTaken();
    bool LoadDevices(ServerClock::time_point deadline);
    bool StartFeed();
    bool Signal(int signal);
    void Fail(const std::string& message);

    PrivatePipeWireServerOptions options_;
    std::vector<Process> processes_;
};

} // namespace tonquill::test

#endif
