// The sound device report "Kelvo DirectX Test.txt" beside the log: the
// program's version, the sound server and its devices, the ALSA cards, and
// the devices as the program lists them. Gathered through the sound layer,
// never by starting another program.
#include "sound_engine.h"

#include "alsa_devices.h"
#include "app_services.h"
#include "pulse_sound_driver.h"
#include "version_info.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace tonquill {

namespace {

// Every report line ends in CR LF on every platform, as the error log's lines do.
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

// Encodes one report line as UTF-8 and closes it with CR LF.
QByteArray Line(const QString& text)
{
    return text.toUtf8() + LineEnd;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Reads the server facts once. It then writes a name-and-version line and the sink and source
// lists, with one line per device and four fields split by " | ". A SoundError from ServerFacts
// leaves only a single "none answers" line carrying its description. Either way, the part ends
// with a blank line.
QByteArray ServerPart(PulseSoundDriver& driver)
{
    QByteArray out;
    try {
        const SoundServerFacts facts = driver.ServerFacts();
        out += Line(QStringLiteral("Sound server: ") + Text(facts.name) + QStringLiteral(" ") + Text(facts.version));
        // Walks both lists through pointers so one loop serves both. The header is chosen by
        // comparing the pointer with the address of the sinks list.
        for (const auto* list : {&facts.sinks, &facts.sources}) {
            out += Line(list == &facts.sinks ? QStringLiteral("Sinks:") : QStringLiteral("Sources:"));
            for (const SoundDeviceFacts& d : *list)
                out += Line(QStringLiteral("  ") + Text(d.name) + QStringLiteral(" | ") + Text(d.description) +
                            QStringLiteral(" | ") + Text(d.driver) + QStringLiteral(" | ") + Text(d.sampleFormat));
        }
    } catch (const SoundError& e) {
        out += Line(QStringLiteral("Sound server: none answers (") + Text(e.Description()) + QStringLiteral(")"));
    }
    return out + LineEnd;
}

// Lists every ALSA card, then each of its PCMs as hw:card,device with playback and capture tags.
// For example, card 1 with a PCM 3 that only plays gives "    PCM hw:1,3 <name> [playback]". No
// cards gives a single "none" line.
QByteArray AlsaPart()
{
    QByteArray out = Line(QStringLiteral("ALSA cards:"));
    const std::vector<AlsaCardFacts> cards = AlsaCards();
    if (cards.empty())
        out += Line(QStringLiteral("  none"));
    for (const AlsaCardFacts& card : cards) {
        out += Line(QStringLiteral("  Card ") + QString::number(card.number) + QStringLiteral(": ") + Text(card.id) +
                    QStringLiteral(" | ") + Text(card.name) + QStringLiteral(" | ") + Text(card.longName));
        for (const AlsaPcmFacts& pcm : card.pcms)
            out += Line(QStringLiteral("    PCM hw:") + QString::number(card.number) + QStringLiteral(",") +
                        QString::number(pcm.device) + QStringLiteral(" ") + Text(pcm.name) +
                        (pcm.playback ? QStringLiteral(" [playback]") : QString()) +
                        (pcm.capture ? QStringLiteral(" [capture]") : QString()));
    }
    return out + LineEnd;
}

} // namespace

// Late blocks come from blocks_ and are always reported. The four driver counters need both a
// driver and a non-null Health(); otherwise one "no sound driver" line stands in for them. An
// empty last lost reason prints as "none".
QByteArray SoundEngine::ReportStreamHealth() const
{
    QByteArray out = Line(QStringLiteral("Real-time path:"));
    out += Line(QStringLiteral("  Late blocks: ") + QString::number(blocks_.LateBlocks()));
    const StreamHealth* health = driver_ ? driver_->Health().get() : nullptr;
    if (health == nullptr) {
        out += Line(QStringLiteral("  Xruns and lost streams: no sound driver"));
        return out + LineEnd;
    }
    const QString reason = QString::fromStdString(health->LastLostReason());
    out += Line(QStringLiteral("  Lost blocks: ") + QString::number(health->LostBlocks()));
    out += Line(QStringLiteral("  Xruns: ") + QString::number(health->Xruns()));
    out += Line(QStringLiteral("  Lost streams: ") + QString::number(health->LostStreams()));
    out += Line(QStringLiteral("  Last lost stream: ") + (reason.isEmpty() ? QStringLiteral("none") : reason));
    return out + LineEnd;
}

// Builds the whole report in memory and writes it in one call. Returns false, with the file's
// error text in why, when the file cannot be opened or fewer bytes than built are written.
bool SoundEngine::WriteDiagnosticReport(QString& why)
{
    QByteArray out;
    const ProgramVersion version = ThisProgramVersion();
    out += Line(QStringLiteral("Tonquill sound device report"));
    out += Line(QStringLiteral("Program version: ") + VersionNumberText(version) + QStringLiteral("  ") +
                version.comments);
    out += Line(QStringLiteral("Time: ") +
                QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP")));
    // Major version 6 and above is labelled as the sound server path, anything lower as ALSA; for
    // example, 5 gives "Path: 5 (ALSA)".
    out += Line(QStringLiteral("Path: ") + QString::number(state_.OsMajorVersion) +
                (state_.OsMajorVersion >= 6 ? QStringLiteral(" (sound server)") : QStringLiteral(" (ALSA)")));
    out += LineEnd;

    for (bool capture : {true, false}) {
        out += Line(capture ? QStringLiteral("Capture devices of the program:")
                            : QStringLiteral("Playback devices of the program:"));
        TrappedError error; // the engine's own last error stays as it was
        // If the step fails, lines already added inside it stay, and one "not available" line with
        // the trapped description follows.
        if (!TrapStep(
                [&] {
                const DeviceList devices = capture ? dx->GetCaptureDeviceList() : dx->GetPlaybackDeviceList();
                // Numbered from 1, so the list's first entry is reported too; the device dialog
                // lists from 2.
                for (std::int32_t i = 1; i <= devices.DeviceCount(); ++i)
                    out += Line(QStringLiteral("  ") + QString::number(i) + QStringLiteral(". ") +
                                QString::fromStdString(devices.DeviceDescription(i)) + QStringLiteral(" [") +
                                QString::fromStdString(devices.DeviceId(i)) + QStringLiteral("] ") +
                                QString::fromStdString(devices.DeviceModule(i)));
                },
                error))
            out += Line(QStringLiteral("  (not available: ") + QString::fromStdString(error.description) +
                        QStringLiteral(")"));
        out += LineEnd;
    }

    out += ReportStreamHealth();

    // The server part appears only when the driver is a PulseSoundDriver; the ALSA part is always
    // added.
    if (auto* pulse = dynamic_cast<PulseSoundDriver*>(driver_.get()))
        out += ServerPart(*pulse);
    out += AlsaPart();

    QFile file(DiagnosticReportFile());
    // Truncate replaces any earlier report, and a short write counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        why = file.errorString();
        return false;
    }
    return true;
}

} // namespace tonquill
