/*
 * Prepares and starts the real program for an end-to-end run and waits until it records.
 * WriteEndToEndSettings fills the settings file inside the temporary folder that StartProgram then
 * names as XDG_CONFIG_HOME, so the settings must be written before the start. WaitUntilRecording
 * only makes sense after a successful start: it polls the private sound server for a recording
 * stream tagged with the program's process id.
 */
#include "e2e_program.h"

#include "late_library.h"
#include "private_sound_server.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <thread>

namespace tonquill::test {

void WriteEndToEndSettings(const QTemporaryDir& config, const EndToEndSettings& s)
{
    // The settings file sits at Tonquill/Tonquill.ini under the temporary folder, the path the
    // program finds once XDG_CONFIG_HOME points at that folder.
    SettingsStore settings(config.filePath(QStringLiteral("Tonquill/Tonquill.ini")));
    auto put = [&](const char* section, const char* name, const QString& value) {
        settings.WriteSetting(QString::fromLatin1(section), QString::fromLatin1(name), value);
    };
    if (!s.input.isEmpty())
        put("SoundCard", "LineInput", s.input);
    if (!s.output.isEmpty())
        put("SoundCard", "Output", s.output);
    put("SoundCard", "SampleRate", s.sampleRate);
    put("SoundCard", "Size", QString::number(s.sizeKiB));
    put("SoundCard", "HighPass", QStringLiteral("50"));
    put("Soundcard", "OutputMixer", QStringLiteral("x"));
    put("Warnings", "NeverSeeWarn", QStringLiteral("0"));
    put("Preset", "PresetName", QStringLiteral("Preset0"));
    put("Preset0", "On", QStringLiteral("0"));
    put("Preset0", "Manual Gain", QStringLiteral("1"));
}

bool StartProgram(QProcess& program, const QTemporaryDir& config,
                  const std::vector<std::pair<std::string, std::string>>& environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A runtime folder of its own (unless the caller gives one), so that the
    // program's single-instance lock never meets a program of another test.
    const QString runtime = config.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // Owner-only access (mode 0700) is what the XDG base-directory rules ask of a runtime folder.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The caller's variables are inserted after the defaults, so they can replace XDG_RUNTIME_DIR
    // or QT_QPA_PLATFORM.
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    // Set after the caller's variables, so the configuration home is always the temporary folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromStdString(ProgramFolder() + "/tonquill"), {});
    return program.waitForStarted(10000);
}

bool WaitUntilRecording(const PrivateSoundServer& server, const QProcess& program, std::chrono::milliseconds timeout)
{
    const auto due = std::chrono::steady_clock::now() + timeout;
    // A server may record for its own devices too: only the program's streams count.
    const std::string mark = "application.process.id = \"" + std::to_string(program.processId()) + "\"";
    std::string outputs;
    // The loop also stops once the program has ended, so a crashed program fails at once instead
    // of after the whole timeout.
    while (std::chrono::steady_clock::now() < due && program.state() == QProcess::Running) {
        // A failing pactl call counts as "not yet" and is retried after 100 ms.
        if (server.Pactl({"list", "source-outputs"}, &outputs) && outputs.find(mark) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace tonquill::test
