// Device creation: the stored devices become the playback and capture
// devices and their looping buffers; the mixer controls are bound to the
// mixer devices of the same names; on the endpoint path cardctl is opened.
#include "sound_engine.h"

#include "app_services.h"
#include "app_title.h"
#include "device_order.h"
#include "late_library.h"
#include "mixer_backend.h"
#include "mixer_control.h"

namespace tonquill {

namespace {

// Carriage return used as the line break in every message below; two in a row leave a blank line
// between paragraphs.
const QString Cr = QStringLiteral("\r");

// Every box this file shows carries this title, built from the application title's Latin-1 bytes.
QString Title()
{
    return QString::fromLatin1(AppTitle);
}

const QString NoPlaybackText =
    QStringLiteral("No sound card detected or DirectX compatible devices detected/installed");
const QString NoCaptureText = QStringLiteral("No Sound Card Capture (Input or Record) devices detected/installed");

const QString FirstRunMessage =
    QStringLiteral("This appears to be the first time running this software or") + Cr +
    QStringLiteral("all sound devices have not been selected") + Cr + Cr +
    QStringLiteral("Please select the sound devices that you will be using with this software.");
const QString PlaybackDeviceMessage =
    QStringLiteral("Check proper sound card installation and/or Directx Installation");
const QString CaptureDeviceMessage = QStringLiteral("Record/Input sound device not found or not DirectX compatible.") +
                                     Cr + Cr +
                                     QStringLiteral("Check proper sound card installation and/or Directx Installation");
const QString VistaCaptureDeviceMessage =
    QStringLiteral("Unable to initalize the sound device for the receive audio or device is not DirectX compatible");
const QString CardCtlMissingMessage = QStringLiteral("libcardctl.so not found") + Cr + Cr +
                                      QStringLiteral("Please make sure 'libcardctl.so' is in the applications folder");
const QString CardControlsWarning = QStringLiteral("Unable to initialize some or all sound card controls.") + Cr +
                                    QStringLiteral("Double check sound devices 'Sound Card->Select Sound Card' ") + Cr +
                                    QStringLiteral("or you may have to use the PulseAudio Volume Control (pavucontrol).") + Cr + Cr +
                                    QStringLiteral("To disable this warning, deselect Sound Card warnings ") + Cr +
                                    QStringLiteral("in the Select Sound Card dialog.");
const QString BufferSizeMessage =
    QStringLiteral("Corrupt Registry setting for buffer size.") + Cr + QStringLiteral("Resetting to Standard Buffers");
const QString CaptureBufferMessage =
    QStringLiteral("Sound card is in use or sound card selected") + Cr + QStringLiteral("not compatible with DirectX.");
const QString PlaybackBufferMessage =
    QStringLiteral("Primary Playback sound device not found or not DirectX compatiable.") + Cr + Cr +
    QStringLiteral("Check proper sound card installation and/or Directx Installation");

// Every device or buffer failure below is written to the log with this style and topic and with
// state_.HelpFile.
constexpr std::int32_t DeviceErrorStyle = 16400; // OK, critical icon, Help
constexpr std::int32_t DeviceErrorTopic = 300;
// The legacy path adds one of the two location flags to this base in step 15; the endpoint path
// uses VistaPlaybackFlags alone.
constexpr std::int32_t LegacyPlaybackFlags = 98304;
constexpr std::int32_t HardwareLocationFlag = 4;
constexpr std::int32_t SoftwareLocationFlag = 8;
constexpr std::int32_t VistaPlaybackFlags = 98944;

// Both buffers share this format: two 16-bit channels, so blockAlign is 16 / 8 * 2 = 4 bytes per
// frame, and at 48000 Hz averageBytesPerSecond is 192000.
WaveFormat BlockFormat(std::int32_t sampleRate)
{
    WaveFormat format;
    format.formatTag = 1;
    format.channels = 2;
    format.samplesPerSecond = sampleRate;
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<std::int16_t>(format.bitsPerSample / 8 * format.channels);
    format.averageBytesPerSecond = format.samplesPerSecond * format.blockAlign;
    format.extraSize = 0;
    return format;
}

// The capture device a start takes when the user chose none: the default
// unless it records the output, whose sound would come back in (feedback).
QString DefaultLineInput(DirectX8& dx, const QString& wanted, const QString& output)
{
    // An empty result means the only capture device records the output. It becomes a SoundError,
    // and the Trap around step 7 turns it into the capture-device failure.
    const std::optional<std::string> input = DefaultCapture(dx.GetCaptureDeviceList(), dx.GetPlaybackDeviceList(),
                                                            wanted.toStdString(), output.toStdString());
    if (!input)
        throw SoundError(SoundResult::NoDriver, "No sound driver is available for use: the only capture device "
                                                "records the output \"" +
                                                    output.toStdString() + "\"");
    return QString::fromStdString(*input);
}

} // namespace

// Creation ends the program when either device list holds only the default entry. Otherwise it
// takes the endpoint path or the legacy path by OS major version.
bool SoundEngine::CreateDevices()
{
    // 1. Device-count check: a list of the default entry alone (or a list
    // that cannot be had) means there is no such device.
    lastError_ = {};
    // The count starts at 1, so a list that throws counts as having only the default entry, and
    // the trapped error stays in lastError_ for the message.
    auto count = [this](bool capture) {
        std::int32_t items = 1;
        Trap([&] {
            items = capture ? dx->GetCaptureDeviceList().DeviceCount() : dx->GetPlaybackDeviceList().DeviceCount();
        });
        return items;
    };
    QString problem;
    if (count(false) == 1)
        problem = NoPlaybackText;
    // Both problems can share one message; the capture text goes after a blank line even when
    // problem was empty.
    if (count(true) == 1)
        problem += Cr + Cr + NoCaptureText + Cr;
    if (!problem.isEmpty()) {
        FailDevicesMessage(lastError_, problem);
        // The engine is marked as having ended the program before EndProgram is asked; false is
        // returned either way.
        endedProgram_ = true;
        services_.end.EndProgram();
        return false;
    }

    // 2.-3.
    state_.DevicesReady = false;
    // DevicesReady stays false until notifications are registered. Major version 6 and up differs
    // in stored-device reads, messages, mixer matching, cardctl and playback flags.
    if (state_.OsMajorVersion >= 6)
        return VistaCreateDevices();
    return CreateDevicesProper(false);
}

bool SoundEngine::VistaCreateDevices()
{
    return CreateDevicesProper(true);
}

// The text is built from the problem, the trapped error's description and number, and a library to
// check chosen by OS major version, as the device path is.
void SoundEngine::FailDevicesMessage(const TrappedError& error, const QString& problem)
{
    const QString text =
        problem + Cr + QStringLiteral("or DirectX installation is currupt.") + Cr + Cr +
        QStringLiteral("Error Information : ") + QString::fromStdString(error.description) + QStringLiteral(" ") +
        QString::number(error.number) + Cr + Cr +
        QStringLiteral("Check DirectX installation and/or sound card installation") + Cr + Cr +
        (state_.OsMajorVersion >= 6 ? QStringLiteral("Confirm 'libpulse.so.0' is in your system library folder.")
                                    : QStringLiteral("Confirm 'libasound.so.2' is in your system library folder.")) +
        Cr + Cr + QStringLiteral("Program will terminate.");
    services_.boxes.MsgBox(text, MsgStyle::Critical, Title());
}

// The steps run in this order: stored ids, playback device, capture device, names, mixers, cardctl
// (endpoint only), buffer size, cooperation, capture buffer, then playback buffer. A device or
// buffer failure is logged and returns false, and objects already created stay in place.
bool SoundEngine::CreateDevicesProper(bool vista)
{
    SettingsStore& settings = services_.settings;
    // A missing setting defaults to the id of list item 2, the first entry after the default
    // entry.
    auto itemTwoId = [this](bool capture) {
        DeviceList list = capture ? dx->GetCaptureDeviceList() : dx->GetPlaybackDeviceList();
        return QString::fromStdString(list.DeviceId(2));
    };
    auto readLine = [&] {
        state_.LineInputDeviceGuid =
            settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), itemTwoId(true));
    };
    auto readOutput = [&] {
        state_.OutputDeviceGuid =
            settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Output"), itemTwoId(false));
    };

    // 4. Stored devices. Before Windows 6 a failing read is passed over; on
    // the endpoint path it ends creation unreported.
    if (vista) {
        // A read that throws ends creation without a message; the error is left in lastError_.
        try {
            readLine();
            readOutput();
        } catch (...) {
            lastError_ = DescribeError(std::current_exception());
            return false;
        }
        // 5. First run: a stored id that is empty.
        if (state_.LineInputDeviceGuid.isEmpty() || state_.OutputDeviceGuid.isEmpty()) {
            services_.boxes.MsgBox(FirstRunMessage, MsgStyle::OkOnly, Title());
            window_.ShowDeviceDialogModal();
            // True is returned although nothing was created; DevicesReady stays false, as
            // CreateDevices left it.
            return true;
        }
    } else {
        // A failed read here leaves the previous id in state_ and creation goes on with it.
        Trap(readLine);
        Trap(readOutput);
    }

    // 6. Playback device.
    lastError_ = {};
    // lastError_ is cleared before each checked step, so the number and description logged belong
    // to that step.
    if (!Trap([&] { ds = dx->CreatePlaybackDevice(state_.OutputDeviceGuid.toStdString()); })) {
        WriteErrorLog(PlaybackDeviceMessage, DeviceErrorStyle, lastError_.number,
                      QString::fromStdString(lastError_.description), state_.HelpFile, DeviceErrorTopic);
        return false;
    }
    // 7. Capture device. One the user did not choose never records the
    // output played to; without another, the input counts as missing.
    lastError_ = {};
    // Only when no LineInput id is stored is the device picked by DefaultLineInput; a stored
    // choice is used as it stands, even if it records the output.
    if (!Trap([&] {
            if (settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("LineInput"), QString()).isEmpty())
                state_.LineInputDeviceGuid =
                    DefaultLineInput(dx.Get(), state_.LineInputDeviceGuid, state_.OutputDeviceGuid);
            CaptureDevice = dx->CreateCaptureDevice(state_.LineInputDeviceGuid.toStdString());
        })) {
        WriteErrorLog(vista ? VistaCaptureDeviceMessage : CaptureDeviceMessage, DeviceErrorStyle, lastError_.number,
                      QString::fromStdString(lastError_.description), state_.HelpFile, DeviceErrorTopic);
        return false;
    }

    // 8.-11. Names, mixers, label and cardctl; their failures pass.
    lastError_ = {};
    // Names are found first because MatchMixers compares them and the endpoint label shows them.
    FindDeviceNames();
    MatchMixers(vista);
    if (vista) {
        window_.SetDeviceLabel(QStringLiteral("Output is ") + state_.OutputDeviceName.left(50) +
                               QStringLiteral("   /   Input is ") + state_.InputDeviceName.left(50));
        // OpenEndpointCard returns false only when the cardctl library is missing, after it has
        // ended the program.
        if (!OpenEndpointCard())
            return false;
    }

    // 12.-13.
    ReadBufferSize();
    // A failure to set cooperation on the main window is trapped and creation goes on.
    Trap([&] { ds->SetCooperation(window_.WindowHandle(), CooperationPriority); });

    // 14. Capture buffer.
    CaptureDesc.flags = 0;
    // CaptureBufferSize is in KiB. A size of 24 gives 24576 bytes, three 8192-byte blocks, and
    // SetEvents makes 24 / 8 = 3 table entries.
    CaptureDesc.bufferBytes = CaptureBufferSize * 1024;
    CaptureDesc.format = BlockFormat(state_.SampleRateHz);
    lastError_ = {};
    // The played end and the late count start again before the new buffer exists, since block
    // positions are counted from 0 in each buffer.
    blocks_.NewCaptureStream();
    if (!Trap([&] { dscbLine = CaptureDevice->CreateCaptureBuffer(CaptureDesc); })) {
        WriteErrorLog(CaptureBufferMessage, DeviceErrorStyle, lastError_.number,
                      QString::fromStdString(lastError_.description), state_.HelpFile, DeviceErrorTopic);
        return false;
    }

    // 15. Playback buffer, twice the capture size.
    PlaybackDesc.format = BlockFormat(state_.SampleRateHz);
    // For 24 KiB the ring is 49152 bytes, six blocks, and LastWriteBlock becomes 24 / 4 - 1 = 5,
    // the last ring index.
    PlaybackDesc.bufferBytes = CaptureDesc.bufferBytes * 2;
    if (vista) {
        PlaybackDesc.flags = VistaPlaybackFlags;
    } else {
        PlaybackDesc.flags = LegacyPlaybackFlags;
        // If the caps cannot be read, DeviceCaps keeps its earlier value for the choice below.
        Trap([&] { DeviceCaps = ds->GetPlaybackCaps(); });
        // The hardware location is used only with more than two free hardware buffers; otherwise
        // the software flag is used.
        PlaybackDesc.flags +=
            DeviceCaps.Field(FreeHardwareBuffersField) > 2 ? HardwareLocationFlag : SoftwareLocationFlag;
    }
    lastError_ = {};
    if (!Trap([&] { dsb = ds->CreatePlaybackBuffer(PlaybackDesc); })) {
        WriteErrorLog(PlaybackBufferMessage, DeviceErrorStyle, lastError_.number,
                      QString::fromStdString(lastError_.description), state_.HelpFile, DeviceErrorTopic);
        return false;
    }
    return true;
}

// The lists are 1-based. When no id matches, the name keeps its earlier value; a throwing list is
// trapped the same way.
void SoundEngine::FindDeviceNames()
{
    // A match on item 1, the default entry, is named after item 2.
    auto find = [this](bool capture, const QString& id, QString& name) {
        Trap([&] {
            DeviceList list = capture ? dx->GetCaptureDeviceList() : dx->GetPlaybackDeviceList();
            const std::string wanted = id.toStdString();
            for (std::int32_t i = 1; i <= list.DeviceCount(); ++i) {
                if (list.DeviceId(i) == wanted) {
                    name = QString::fromStdString(list.DeviceDescription(i == 1 ? 2 : i));
                    return;
                }
            }
        });
    };
    find(false, state_.OutputDeviceGuid, state_.OutputDeviceName);
    find(true, state_.LineInputDeviceGuid, state_.InputDeviceName);
}

void SoundEngine::MatchMixers(bool vista)
{
    // Before Windows 6 the mixer device bears the device's name; from 6 on
    // its name is a beginning of the device's description.
    auto match = [&](MixerControl& mixer, const QString& deviceName, short& index, QString& device, bool input) {
        // A device without a mixer of its own has no mixer tool to open:
        // the previous device's must not stay.
        if (!vista)
            device.clear();
        // The first matching mixer wins. The legacy path records its index and layout key. The
        // endpoint path only makes an input match the default member and leaves the index and
        // device as they were.
        Trap([&] {
            const std::int16_t count = mixer.MixerDeviceCount();
            for (std::int16_t i = 0; i < count; ++i) {
                mixer.SetMixerDeviceIndex(i);
                const QString name = QString::fromStdString(mixer.MixerDeviceName());
                // On the endpoint path the device name only has to begin with the mixer name: a
                // mixer "Speakers" matches "Speakers (USB Audio)", and a mixer with an empty name
                // matches any device.
                const bool same = vista ? deviceName.left(name.size()) == name : deviceName == name;
                if (!same)
                    continue;
                if (!vista) {
                    index = i;
                    device = QString::fromStdString(mixer.Layout().key);
                } else if (input) {
                    mixer.SetDefaultMember(i);
                }
                return;
            }
        });
    };
    // Input is matched before output, each against the name FindDeviceNames left.
    match(LineInMixer_, state_.InputDeviceName, state_.InputMixerIndex, state_.InputMixerDevice, true);
    match(OutputMixer_, state_.OutputDeviceName, state_.OutputMixerIndex, state_.OutputMixerDevice, false);
}

bool SoundEngine::OpenEndpointCard()
{
    // Any card already open is closed first, so a device change opens it fresh.
    Trap([&] { card_.CloseSoundCard(); });

    // The roles by the capture device's name: a microphone, a line input,
    // or both roles on the one device.
    const QString upper = state_.InputDeviceName.toUpper();
    // Upper-casing makes the test case-blind. "Line In" is line only, "Microphone" is mic only,
    // and a name with both or neither passes the input id for both roles.
    const bool mic = upper.contains(QStringLiteral("MIC"));
    const bool line = upper.contains(QStringLiteral("LINE"));
    const std::string output = state_.OutputDeviceGuid.toStdString();
    const std::string input = state_.LineInputDeviceGuid.toStdString();
    std::int32_t r = 0;
    if (mic && !line) {
        Trap([&] { r = card_.OpenSoundCard(output, input, std::string()); });
        state_.VistaLineSelected = false;
    } else if (line && !mic) {
        Trap([&] { r = card_.OpenSoundCard(output, std::string(), input); });
        state_.VistaLineSelected = true;
    } else {
        Trap([&] { r = card_.OpenSoundCard(output, input, input); });
        state_.VistaLineSelected = true;
    }

    // Trap keeps the open step's error in lastError_. A file-not-found there closes the card,
    // shows the message and ends the program.
    if (lastError_.number == LibraryError::FileNotFound) {
        Trap([&] { card_.CloseSoundCard(); });
        services_.boxes.MsgBox(CardCtlMissingMessage, MsgStyle::Critical, Title());
        endedProgram_ = true;
        services_.end.EndProgram();
        return false;
    }

    // A warning value that is not a number counts as "show the warning".
    const std::optional<int> warn =
        WholeNumber(services_.settings.ReadSetting(QStringLiteral("Warnings"), QStringLiteral("NeverSeeWarn"), 1));
    // A nonzero result from OpenSoundCard shows the warning unless NeverSeeWarn is stored as a
    // number other than 1.
    if (warn.value_or(1) == 1 && r != 0)
        services_.boxes.MsgBox(CardControlsWarning, MsgStyle::Information, Title());
    return true;
}

void SoundEngine::ReadBufferSize()
{
    // A Size that is not a whole number leaves CaptureBufferSize as it was.
    auto read = [this] {
        const std::optional<int> size =
            WholeNumber(services_.settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), "16"));
        if (size)
            CaptureBufferSize = *size;
    };
    read();
    // Only 16, 24 and 32 are kept. Any other value, such as 20, shows the message, stores "24" and
    // reads again.
    if (CaptureBufferSize != 16 && CaptureBufferSize != 24 && CaptureBufferSize != 32) {
        services_.boxes.MsgBox(BufferSizeMessage, MsgStyle::Information, Title());
        services_.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), QStringLiteral("24"));
        read();
    }
}

} // namespace tonquill
