// The real program started for an end-to-end run of either sound path: its
// settings written into a fresh configuration folder, and the program
// started on Qt's offscreen platform (unless the caller names another) with
// that folder as its configuration home.
#ifndef TONQUILL_TESTS_SUPPORT_E2E_PROGRAM_H
#define TONQUILL_TESTS_SUPPORT_E2E_PROGRAM_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace tonquill::test {

struct EndToEndSettings {
    QString input;      // the line-input device; empty: none stored, as on a first run
    QString output;     // the output device; empty: none stored
    QString sampleRate; // the stored rate setting ("0" 44100 Hz, "2" 22050 Hz)
    int sizeKiB = 16;
};

// Writes the devices, rate and buffer size, a 50 Hz high-pass, a flat preset
// with manual gain 1, no warnings and a stored mixer state (so the start
// asks no first-run question) into config's settings file.
void WriteEndToEndSettings(const QTemporaryDir& config, const EndToEndSettings& settings);

// Starts the program with config as its configuration home, a runtime
// folder inside it, and the given variables added to this process's
// environment (they may name another runtime folder, or another Qt platform
// than the offscreen one); its output goes to ours.
// False when it does not start within 10 s.
bool StartProgram(QProcess& program, const QTemporaryDir& config,
                  const std::vector<std::pair<std::string, std::string>>& environment);

// Waits (bounded) until check holds or the program has ended; after the
// end, check is asked once more.
template <typename Check>
bool WaitWhileRunning(QProcess& program, std::chrono::seconds limit, Check&& check)
{
    const auto due = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < due && program.state() == QProcess::Running) {
        if (check())
            return true;
        program.waitForFinished(100);
    }
    return check();
}

// Kills the program, if it still runs, when the guard goes: a failed
// assertion leaves no program behind.
class KillOnFailure {
public:
    explicit KillOnFailure(QProcess& program) : program_(program) {}
    ~KillOnFailure()
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(10000);
        }
    }
    KillOnFailure(const KillOnFailure&) = delete;
    KillOnFailure& operator=(const KillOnFailure&) = delete;

private:
    QProcess& program_;
};

class PrivateSoundServer;

// Waits until the program records from the server (a recording stream of
// its process stands). False when the program ends or the timeout passes
// first.
bool WaitUntilRecording(const PrivateSoundServer& server, const QProcess& program,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace tonquill::test

#endif
