// The diagnostic log: when the sound devices cannot be set up, a report on
// the failure, the stored devices and every sound device in sight is
// appended to "Kelvo Error.txt" on the user's desktop (or in the home folder
// when there is no desktop folder), and the user is told where and offered
// the sound device report "Kelvo DirectX Test.txt".
#include "sound_engine.h"

#include "app_services.h"
#include "app_title.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace tonquill {

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QString Cr = QStringLiteral("\r");
const QString SelectedMark = QStringLiteral("****** Selected *******");

// One item of the log: the text in double quotes, nothing escaped.
QByteArray Q(const QString& text)
{
    return '"' + text.toUtf8() + '"';
}

// A number as decimal text with a leading blank when it is not negative.
QString SignedText(std::int32_t number)
{
    return number < 0 ? QString::number(number) : QStringLiteral(" ") + QString::number(number);
}

QString Plus(int count)
{
    return QString(count, QLatin1Char('+'));
}

// Where the diagnostic files are, as the boxes tell it: "on your desktop",
// or the home folder, named, when it stands in for a missing desktop folder.
QString FilesPlace(const QString& folder)
{
    if (QDir(folder) != QDir(QDir::homePath()))
        return QStringLiteral("on your desktop");
    return QStringLiteral("in your home folder (") + QDir::toNativeSeparators(folder) + QStringLiteral(")");
}

QString Title()
{
    return QString::fromLatin1(AppTitle);
}

} // namespace

const char* SoundErrorName(std::int32_t number)
{
    switch (number) {
    case SoundResult::OutOfMemory: return "OUTOFMEMORY";
    case SoundResult::NoInterface: return "NOINTERFACE";
    case SoundResult::Unsupported: return "UNSUPPORTED";
    case SoundResult::Generic: return "GENERIC";
    case SoundResult::InvalidParam: return "INVALIDPARAM";
    case SoundResult::Allocated: return "ALLOCATED";
    case SoundResult::ControlUnavail: return "CONTROLUNAVAIL";
    case SoundResult::InvalidCall: return "INVALIDCALL";
    case SoundResult::PrioLevelNeeded: return "PRIOLEVELNEEDED";
    case SoundResult::NoDriver: return "NODRIVER";
    case SoundResult::AlreadyInitialized: return "ALREADYINITIALIZED";
    case SoundResult::BufferLost: return "BUFFERLOST";
    case SoundResult::OtherAppHasPrio: return "OTHERAPPHASPRIO";
    case SoundResult::Uninitialized: return "UNINITIALIZED";
    case SoundResult::BufferTooSmall: return "BUFFERTOOSMALL";
    case SoundResult::Ds8Required: return "DS8_REQUIRED";
    case SoundResult::ObjectNotFound: return "OBJECTNOTFOUND";
    case SoundResult::BadFormat: return "BADFORMAT";
    default: return "UNKNOWN";
    }
}

QString SoundEngine::DesktopErrorLog() const
{
    return desktopFolder_ + QStringLiteral("/Kelvo Error.txt");
}

QString SoundEngine::DiagnosticReportFile() const
{
    return desktopFolder_ + QStringLiteral("/Kelvo DirectX Test.txt");
}

QByteArray SoundEngine::ReportHead(const QString& tStr, std::int32_t e_number, const QString& e_descp)
{
    SettingsStore& settings = services_.settings;
    const QString hex = QString::number(static_cast<std::uint32_t>(e_number), 16).toUpper();
    QByteArray out;
    out += LineEnd;
    out += Q(Plus(33) + QStringLiteral(" START ") + Plus(38)) + LineEnd;
    out += Q(tStr) + LineEnd;
    out += Q(QStringLiteral("Three Mixers = ") +
             settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("ThreeMixers"), false)) +
           LineEnd;
    out += Q(QStringLiteral("Error Description: ") + e_descp) + LineEnd;
    out += Q(QStringLiteral("Error Number (Hex/Decimal/Description) : ") + hex + QStringLiteral("/") +
             SignedText(e_number) + QStringLiteral("/")) +
           ',' + Q(QStringLiteral("DSERR_") + QString::fromLatin1(SoundErrorName(e_number))) + LineEnd;
    out += Q(QStringLiteral("Output Guid: ") + state_.OutputDeviceGuid) + LineEnd;
    out += Q(QStringLiteral(" Input Guid: ")) + LineEnd;
    out += Q(QStringLiteral("  Line Guid: ") + state_.LineInputDeviceGuid) + LineEnd;
    out += Q(QStringLiteral("  OsVersion: ") + QString::number(state_.OsMajorVersion)) + LineEnd;
    out += Q(QStringLiteral("Sample Rate : ") + SignedText(state_.SampleRateHz)) + LineEnd;
    out += Q(QStringLiteral("Buffer Size ") +
             settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), "16")) +
           LineEnd;
    out += Q(QStringLiteral("=================== input Devices =======================")) + LineEnd;
    return out;
}

QByteArray SoundEngine::ReportDevices()
{
    QByteArray out;
    // Four lines a device, default entry included; errors end a list only
    // and leave the engine's last error as it was.
    TrappedError ignored;
    auto list = [&](bool capture) {
        TrapStep(
            [&] {
            const DeviceList devices = capture ? dx->GetCaptureDeviceList() : dx->GetPlaybackDeviceList();
            const QString chosen = capture ? state_.LineInputDeviceGuid : state_.OutputDeviceGuid;
            for (std::int32_t i = 1; i <= devices.DeviceCount(); ++i) {
                const QString id = QString::fromStdString(devices.DeviceId(i));
                out += Q(QString::fromStdString(devices.DeviceDescription(i))) + LineEnd;
                out += Q(id) + ',';
                if (capture && id.isEmpty())
                    out += Q(SelectedMark) + ',';
                if (id == chosen)
                    out += Q(SelectedMark) + ',';
                out += LineEnd;
                out += Q(QString::fromStdString(devices.DeviceModule(i))) + LineEnd;
                out += LineEnd;
            }
            },
            ignored);
    };
    list(true);
    out += Q(QStringLiteral("==================== Output Devices ========================")) + LineEnd;
    list(false);
    out += Q(QStringLiteral("Time: ") +
             QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP"))) +
           LineEnd;
    out += Q(Plus(33) + QStringLiteral(" END ") + Plus(38)) + LineEnd;
    return out;
}

std::int32_t SoundEngine::WriteErrorLog(const QString& tStr, std::int32_t Buttons, std::int32_t e_number,
                                        const QString& e_descp, const QString& Help, std::int32_t Topic)
{
    MessageBoxes& boxes = services_.boxes;
    QFile file(DesktopErrorLog());
    QString failure;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failure = file.errorString();
    } else {
        state_.ErrorLogWritten = true;
        const QByteArray head = ReportHead(tStr, e_number, e_descp);
        if (file.write(head) != head.size() || !file.flush())
            failure = file.errorString();
        else
            file.write(ReportDevices());
        file.close();
    }

    // A log that cannot be written must not hide the device failure: the
    // message is shown all the same, with the reason, and no report offered.
    if (!failure.isEmpty())
        return boxes.MsgBox(tStr + Cr + Cr + QStringLiteral("The file '") + DesktopErrorLog() +
                                QStringLiteral("' could not be written: ") + failure,
                            Buttons, Title(), Help, Topic);

    const std::int32_t result = boxes.MsgBox(
        tStr + Cr + Cr + QStringLiteral("A file named 'Kelvo Error.txt' has been created ") + FilesPlace(desktopFolder_) + Cr +
            QStringLiteral("If you are unable to resolve this problem, contact Kelvo Software for "
                           "instuctions to email this file"),
        Buttons, Title(), Help, Topic);

    const int answer =
        boxes.MsgBox(QStringLiteral("Run sound diagnostics ?") + Cr + Cr +
                         QStringLiteral("This will run the Tonquill sound diagnostics and place a file 'Kelvo "
                                        "DirectX Test.txt' ") +
                         FilesPlace(desktopFolder_) + QStringLiteral(".") +
                         Cr + QStringLiteral("This along with 'Kelvo Error.txt' will help us to determine the problem"),
                     16452, Title(), state_.HelpFile, 300);
    if (answer == MsgResult::Yes) {
        QString why;
        if (!WriteDiagnosticReport(why))
            boxes.MsgBox(QStringLiteral("Unable to write 'Kelvo DirectX Test.txt'") + Cr + why, MsgStyle::Information,
                         Title(), state_.HelpFile, 300);
    }
    return result;
}

} // namespace tonquill
