/*
 * Runs the program once against a private sound server and repeats such runs. RunOnServer goes
 * through the steps in order: settings, start, wait for recording, the optional hook, the
 * real-time feed, collecting the sink's bytes, killing the program, and the comparison. Any
 * failure before the comparison returns a Match that is not ok and names the step in problem.
 * FirstGoodRun wraps a run and repeats it until one comes out ok.
 */
#include "e2e_run.h"

#include "private_sound_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace tonquill::test {

Match RunOnServer(PrivateSoundServer& server, const EndToEndSettings& settings,
                  const std::vector<std::pair<std::string, std::string>>& environment, int rate,
                  const SignalTiming& timing, const std::function<void(const QProcess&)>& recording)
{
    Match failed;
    QTemporaryDir config;
    WriteEndToEndSettings(config, settings);
    QProcess program;
    if (!StartProgram(program, config, environment)) {
        failed.problem = "the program did not start";
        return failed;
    }
    if (!WaitUntilRecording(server, program)) {
        failed.problem = "the program never recorded";
        return failed;
    }
    if (recording)
        recording(program);
    // The input is built only once the program records, so the real-time feed starts against a
    // live capture stream.
    const std::vector<std::int16_t> input = MakeInput(rate, timing);
    // The feed is told to stop once the program is no longer running.
    const bool fed = server.FeedInRealTime(
        input, rate, [&] { return program.state() == QProcess::Running; }, timing.burst);
    // The state is read before the pause, so a program that ends only while the last output drains
    // still counts as running.
    const bool running = program.state() == QProcess::Running;
    // The last fed blocks get a second to come out of the program before the sink's bytes are
    // taken.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<std::uint8_t> bytes = server.Collected();
    program.kill();
    program.waitForFinished(10000);
    if (!fed || !running) {
        // When the feed failed, this message is used whatever the program's state.
        failed.problem = fed ? "the program ended early" : "the feed took no more input";
        return failed;
    }
    // The bytes are read as native-order 16-bit samples; an odd last byte is dropped.
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return Compare(out, input, rate, timing);
}

Match FirstGoodRun(int attempts, const std::function<Match()>& run)
{
    Match m;
    // The loop stops at the first ok match. With zero attempts, the result is a default Match that
    // is not ok and has no problem text.
    for (int attempt = 1; attempt <= attempts && !m.ok; ++attempt) {
        m = run();
        if (!m.ok)
            std::cout << "attempt " << attempt << ": " << m.problem << " (inserted silence " << m.insertedSilence
                      << " frames before it)\n";
    }
    return m;
}

} // namespace tonquill::test
