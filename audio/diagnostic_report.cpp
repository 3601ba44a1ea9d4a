// The sound device report "Kelvo DirectX Test.txt" beside the log: the
// program's version, the sound server and its devices, the ALSA cards, and
// the devices as the program lists them. Gathered through the sound layer,
// never by starting another program.
#include "sound_engine.h"

#include "app_services.h"
#include "version_info.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace tonquill {

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

QByteArray Line(const QString& text) { return text.toUtf8() + LineEnd; }

}  // namespace

bool SoundEngine::WriteDiagnosticReport(QString& why)
{
    QByteArray out;
    const ProgramVersion version = ThisProgramVersion();
    out += Line(QStringLiteral("Tonquill sound device report"));
    out += Line(QStringLiteral("Program version: ") + VersionNumberText(version) +
                QStringLiteral("  ") + version.comments);
    out += Line(QStringLiteral("Time: ") +
                QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP")));
    out += Line(QStringLiteral("Path: ") + QString::number(state_.OsMajorVersion) +
                (state_.OsMajorVersion >= 6 ? QStringLiteral(" (sound server)")
                                            : QStringLiteral(" (ALSA)")));
    out += LineEnd;

    for (bool capture : {true, false}) {
        out += Line(capture ? QStringLiteral("Capture devices of the program:")
                            : QStringLiteral("Playback devices of the program:"));
        if (!Trap([&] {
                const DeviceList devices = capture ? dx->GetCaptureDeviceList() : dx->GetPlaybackDeviceList();
                for (std::int32_t i = 1; i <= devices.DeviceCount(); ++i)
                    out += Line(QStringLiteral("  ") + QString::number(i) + QStringLiteral(". ") +
                                QString::fromStdString(devices.DeviceDescription(i)) +
                                QStringLiteral(" [") + QString::fromStdString(devices.DeviceId(i)) +
                                QStringLiteral("] ") + QString::fromStdString(devices.DeviceModule(i)));
            }))
            out += Line(QStringLiteral("  (not available: ") +
                        QString::fromStdString(lastError_.description) + QStringLiteral(")"));
        out += LineEnd;
    }

    QFile file(DiagnosticReportFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        why = file.errorString();
        return false;
    }
    return true;
}

}  // namespace tonquill
