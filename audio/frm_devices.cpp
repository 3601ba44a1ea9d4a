/*
 * A modal dialog for choosing the playback and input sound devices, sample rate, capture buffer
 * size, high-pass corner and startup warnings, all kept in the SoundCard and warnings settings.
 * ShowModal runs Form_Load, which stops both streams, reads the settings and fills the lists,
 * before exec shows the dialog. OK validates and stores the choices and restarts the engine;
 * Cancel restarts the engine or resumes the streams. Every close, whether from code, the close box
 * or Escape, passes through closeEvent and Form_QueryUnload. In that path, unloadingFromCode_
 * tells the two kinds apart, and working_ holds off the close box while a restart runs.
 */
#include "frm_devices.h"

#include "app_services.h"
#include "app_title.h"
#include "device_order.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tonquill {

namespace {

// Section holding the device settings the dialog reads and writes; Form_QueryUnload deletes it
// whole before ending the program.
const QString SoundCardSection = QStringLiteral("SoundCard");
// Value name of the startup warning setting, which is stored with opposite meanings on the two
// paths (see Form_Load).
const QString NeverSeeWarn = QStringLiteral("NeverSeeWarn");

// Help topics chosen in Form_Load: 360 below major version 6, 350 otherwise.
constexpr int HelpTopicLegacy = 360;
constexpr int HelpTopicEndpoint = 350;

// Capture buffer sizes in KiB, by option button.
constexpr std::array<int, 3> BufferSizeOfOption = {16, 24, 32};
// Index into BufferSizeOfOption used when the stored size matches no option, giving 24 KiB.
constexpr int StandardBuffersOption = 1;

// Slider range, and the corner used when the stored value lies outside it; a stored 300 becomes
// 50.
constexpr int HighPassMin = 25, HighPassMax = 250, HighPassDefault = 50;
// Entry of SampleRateOfEntry used when the stored index is unreadable or out of range.
constexpr int SampleRateEntryDefault = 2;

// Keeps an engine call that raises from ending the handler it runs in, and
// any error from reaching the event loop: what happened is shown instead.
template <typename F>
void Guarded(MessageBoxes& boxes, F&& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        // The exception text is decoded as local 8-bit and shown as a critical box titled with the
        // program title.
        boxes.MsgBox(QString::fromLocal8Bit(error.what()), MsgStyle::Critical, QString::fromLatin1(AppTitle));
    } catch (...) {
        boxes.MsgBox(QStringLiteral("Unexpected error"), MsgStyle::Critical, QString::fromLatin1(AppTitle));
    }
}

// Sets a flag for as long as it lives.
class WorkingScope {
public:
    // Sets the flag to true on entry and to false on exit, not back to its earlier value, so the
    // flag also clears after an early return.
    explicit WorkingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~WorkingScope() { flag_ = false; }
    WorkingScope(const WorkingScope&) = delete;
    WorkingScope& operator=(const WorkingScope&) = delete;

private:
    bool& flag_;
};

QString ListKind(bool capture)
{
    return capture ? QStringLiteral("input") : QStringLiteral("output");
}

} // namespace

// Builds every control at once; the lists stay empty until ShowModal runs Form_Load.
FrmDevices::FrmDevices(AppServices& services, DeviceDialogEngine& engine, DeviceDialogWindow& window, QWidget* parent)
    : QDialog(parent), services_(services), engine_(engine), window_(window)
{
    setObjectName(QStringLiteral("frmDevices"));
    setWindowTitle(QStringLiteral("Select Sound Devices"));
    setModal(true);
    BuildControls();
    adjustSize();
}

// Creates the widgets, which are owned by the dialog or Frame1 through their parents, and lays out
// the device frame, the options grid and the button row.
void FrmDevices::BuildControls()
{
    Frame1 = new QGroupBox(QStringLiteral("Sound Devices"), this);
    Label1 = new QLabel(QStringLiteral("Playback Device:"), Frame1);
    cmbOutputMixer = new QComboBox(Frame1);
    cmbOutputMixer->setObjectName(QStringLiteral("cmbOutputMixer"));
    cmbOutputMixer->setToolTip(QStringLiteral(" Sound device to use for output"));
    Label3 = new QLabel(QStringLiteral("Device to use for Output audio (Speakers)"), Frame1);
    Label6 = new QLabel(QStringLiteral("Input Device :"), Frame1);
    cmbLine = new QComboBox(Frame1);
    cmbLine->setObjectName(QStringLiteral("cmbLine"));
    cmbLine->setToolTip(QStringLiteral(" Sound device for Line In (Vista) "));
    lblLineIn = new QLabel(QStringLiteral("Device to use for Input : "), Frame1);
    // At least 40 characters wide, so long device descriptions stay readable.
    for (QComboBox* list : {cmbOutputMixer, cmbLine}) {
        list->setMinimumContentsLength(40);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }

    auto* devices = new QGridLayout(Frame1);
    devices->addWidget(Label3, 0, 1);
    devices->addWidget(Label1, 1, 0);
    devices->addWidget(cmbOutputMixer, 1, 1);
    devices->addWidget(lblLineIn, 2, 1);
    devices->addWidget(Label6, 3, 0);
    devices->addWidget(cmbLine, 3, 1);
    devices->setColumnStretch(1, 1);

    lblSampleRate = new QLabel(QStringLiteral("Sample Rate:"), this);
    cmbSampleRate = new QComboBox(this);
    cmbSampleRate->setObjectName(QStringLiteral("cmbSampleRate"));
    // One entry per SampleRateOfEntry item, so a combo index is also an index into that array.
    for (int rate : SampleRateOfEntry)
        cmbSampleRate->addItem(QString::number(rate));

    // Exclusive group whose ids 0 to 2 match BufferSizeOfOption, so at most one size is checked at
    // a time.
    auto* sizeGroup = new QButtonGroup(this);
    const std::array<const char*, 3> sizeCaptions = {"Small Buffers", "Standard Buffers", "Large Buffers"};
    for (size_t i = 0; i < optBufferSize.size(); ++i) {
        optBufferSize[i] = new QRadioButton(QString::fromLatin1(sizeCaptions[i]), this);
        optBufferSize[i]->setObjectName(QStringLiteral("optBufferSize%1").arg(i));
        sizeGroup->addButton(optBufferSize[i], static_cast<int>(i));
    }

    Label2 = new QLabel(QStringLiteral("Eq HighPass : "), this);
    sldHighPass = new QSlider(Qt::Horizontal, this);
    sldHighPass->setObjectName(QStringLiteral("sldHighPass"));
    sldHighPass->setRange(HighPassMin, HighPassMax);
    sldHighPass->setSingleStep(1);
    sldHighPass->setPageStep(25);
    sldHighPass->setTickInterval(25);
    sldHighPass->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected, so the label stays blank until Form_Load fills it.
    sldHighPass->setValue(HighPassMin);
    lblHighPass = new QLabel(this);
    // Wide enough for the longest text, "250 Hz", so the layout does not shift as the slider
    // moves.
    lblHighPass->setMinimumWidth(lblHighPass->fontMetrics().horizontalAdvance(QStringLiteral("250 Hz  ")));
    connect(sldHighPass, &QSlider::valueChanged, this, [this] { sldHighPass_ShowValue(); });

    chkWarnings = new QCheckBox(QStringLiteral("Show Warnings on Startup"), this);
    chkWarnings->setObjectName(QStringLiteral("chkWarnings"));

    cmdOkay = new QPushButton(QStringLiteral("Ok"), this);
    cmdOkay->setObjectName(QStringLiteral("cmdOkay"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdHelp = new QPushButton(QStringLiteral("Help"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    // Each button runs its handler under Guarded, so an exception from the engine becomes a
    // message box.
    connect(cmdOkay, &QPushButton::clicked, this, [this] { Guarded(services_.boxes, [this] { cmdOkay_Click(); }); });
    connect(cmdCancel, &QPushButton::clicked, this,
            [this] { Guarded(services_.boxes, [this] { cmdCancel_Click(); }); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { Guarded(services_.boxes, [this] { cmdHelp_Click(); }); });

    auto* options = new QGridLayout;
    options->addWidget(lblSampleRate, 0, 0);
    options->addWidget(cmbSampleRate, 0, 1);
    auto* sizes = new QVBoxLayout;
    for (QRadioButton* option : optBufferSize)
        sizes->addWidget(option);
    // The three size buttons take column 3 across rows 0 and 1; stretching column 2 pushes them to
    // the right.
    options->addLayout(sizes, 0, 3, 2, 1);
    options->setColumnStretch(2, 1);
    options->addWidget(Label2, 2, 0);
    auto* highPass = new QHBoxLayout;
    highPass->addWidget(sldHighPass, 1);
    highPass->addWidget(lblHighPass);
    options->addLayout(highPass, 2, 1, 1, 3);
    options->addWidget(chkWarnings, 3, 1, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOkay);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);

    auto* page = new QVBoxLayout(this);
    page->addWidget(Frame1);
    page->addLayout(options);
    page->addLayout(buttons);
}

void FrmDevices::ShowModal()
{
    // Form_Load sets every control before exec shows the dialog and blocks until done() in
    // closeEvent ends it.
    Form_Load();
    exec();
}

void FrmDevices::Unload()
{
    // close() delivers the close event at once, so closeEvent sees the flag and treats this as a
    // close from code (mode 1); the flag is cleared afterwards.
    unloadingFromCode_ = true;
    close();
    unloadingFromCode_ = false;
}

std::optional<DeviceList> FrmDevices::TakeDeviceList(bool capture)
{
    // Only SoundError is caught here. It is shown as a critical box naming the list, and nullopt
    // lets each caller decide whether to go on. Other exceptions pass to the caller.
    try {
        DirectX8& root = engine_.Dx().Get();
        return capture ? root.GetCaptureDeviceList() : root.GetPlaybackDeviceList();
    } catch (const SoundError& error) {
        services_.boxes.MsgBox(QStringLiteral("Unable to get the list of %1 sound devices.\r\r%2 (%3)")
                                   .arg(ListKind(capture), QString::fromStdString(error.Description()))
                                   .arg(error.Number()),
                               MsgStyle::Critical, QString::fromLatin1(AppTitle));
        return std::nullopt;
    }
}

// Lists entries 2 through DeviceCount, leaving out the first entry, and keeps each entry's id in
// ids at the same combo index. For example, 3 devices give two rows, with the ids of entries 2 and
// 3 at indexes 0 and 1. A stored id matching entry 3 selects index 1; no match leaves index -1
// with nothing selected.
void FrmDevices::FillList(QComboBox* list, std::vector<std::string>& ids, const DeviceList& devices,
                          const QString& storedId)
{
    list->clear();
    ids.clear();
    for (std::int32_t item = 2; item <= devices.DeviceCount(); ++item) {
        list->addItem(QString::fromStdString(devices.DeviceDescription(item)));
        ids.push_back(devices.DeviceId(item));
    }
    const std::string wanted = storedId.toStdString();
    const auto match = std::find(ids.begin(), ids.end(), wanted);
    list->setCurrentIndex(match == ids.end() ? -1 : static_cast<int>(match - ids.begin()));
}

QString FrmDevices::WarningsSection() const
{
    // The per-device warnings section is the output mixer device name with "Warn" appended.
    return engine_.OutputMixerDeviceName() + QStringLiteral("Warn");
}

// Marks the dialog open, stops both streams, picks the help topic and sets every control from the
// settings, falling back to defaults for anything missing or out of range.
void FrmDevices::Form_Load()
{
    ProgramState& state = services_.state;
    SettingsStore& settings = services_.settings;
    state.DeviceDialogOpen = true;
    SetBusyPointer(true);

    services_.windows.SetFormFont(this);
    services_.windows.PlaceWindow(this);

    // Cancel starts disabled while the devices are not ready. It is also disabled further down
    // when either list has no stored device selected.
    if (!state.DevicesReady)
        cmdCancel->setEnabled(false);

    // The lists as they stand now; a list without a device gives no default,
    // and the capture list none that records the output (feedback).
    const DeviceList captureDevices = TakeDeviceList(true).value_or(DeviceList());
    // A list that cannot be read becomes an empty DeviceList, which leaves its combo box empty.
    const DeviceList playbackDevices = TakeDeviceList(false).value_or(DeviceList());
    auto firstId = [](const DeviceList& devices) {
        // The default stored device is the id of entry 2, the first entry the dialog lists, or
        // empty when there is none.
        return devices.DeviceCount() >= 2 ? devices.DeviceId(2) : std::string();
    };
    const QString storedOutput = settings.ReadSetting(SoundCardSection, QStringLiteral("Output"),
                                                      QString::fromStdString(firstId(playbackDevices)));
    const std::optional<std::string> lineDefault =
        DefaultCapture(captureDevices, playbackDevices, firstId(captureDevices), storedOutput.toStdString());
    const QString storedLine = settings.ReadSetting(SoundCardSection, QStringLiteral("LineInput"),
                                                    QString::fromStdString(lineDefault.value_or(std::string())));

    // The streams stand and hold silence while the dialog is open.
    try {
        // A SoundError from stopping is ignored so the dialog still opens; events are processed
        // before each erase.
        engine_.DscbLine()->StopCapture();
    } catch (const SoundError&) {
    }
    QCoreApplication::processEvents();
    engine_.EraseSoundBuff();
    try {
        engine_.Dsb()->StopPlayback();
    } catch (const SoundError&) {
    }
    QCoreApplication::processEvents();
    engine_.EraseSoundBuff();

    HelpContextID = state.OsMajorVersion < 6 ? HelpTopicLegacy : HelpTopicEndpoint;

    // An unknown or unreadable size selects the standard buffers.
    const int size = WholeNumberOrDefault(settings.ReadSetting(SoundCardSection, QStringLiteral("Size"), "16"),
                                          BufferSizeOfOption[StandardBuffersOption]);
    const auto option = std::find(BufferSizeOfOption.begin(), BufferSizeOfOption.end(), size);
    optBufferSize[option == BufferSizeOfOption.end() ? StandardBuffersOption
                                                     : static_cast<size_t>(option - BufferSizeOfOption.begin())]
        ->setChecked(true);

    FillList(cmbOutputMixer, outputIds_, playbackDevices, storedOutput);
    FillList(cmbLine, lineIds_, captureDevices, storedLine);
    // If either list has no selection, Cancel is disabled.
    if (cmbOutputMixer->currentIndex() < 0 || cmbLine->currentIndex() < 0)
        cmdCancel->setEnabled(false);

    // Below version 6, the setting is per output device and 1 means never warn, so the box is
    // unchecked. From 6 on, the setting is shared and 1 means warn, so the box is checked.
    // cmdOkay_Click writes each back in its own sense.
    if (state.OsMajorVersion < 6) {
        const int v = WholeNumberOrDefault(settings.ReadSetting(WarningsSection(), NeverSeeWarn, 0), 0);
        chkWarnings->setChecked(v != 1);
    } else {
        const int v = WholeNumberOrDefault(settings.ReadSetting(QStringLiteral("Warnings"), NeverSeeWarn, 1), 1);
        chkWarnings->setChecked(v == 1);
    }

    int rateEntry = WholeNumberOrDefault(settings.ReadSetting(SoundCardSection, QStringLiteral("SampleRate"), "2"),
                                         SampleRateEntryDefault);
    // An out-of-range index, such as 9, falls back to entry 2.
    if (rateEntry < 0 || rateEntry >= static_cast<int>(SampleRateOfEntry.size()))
        rateEntry = SampleRateEntryDefault;
    cmbSampleRate->setCurrentIndex(rateEntry);

    int corner =
        WholeNumberOrDefault(settings.ReadSetting(SoundCardSection, QStringLiteral("HighPass"), "50"), HighPassDefault);
    if (corner < HighPassMin || corner > HighPassMax)
        corner = HighPassDefault;
    sldHighPass->setValue(corner);
    // Called directly because setValue emits nothing when the value is unchanged. A stored 25
    // equals the slider's initial 25 and would otherwise leave the label blank.
    sldHighPass_ShowValue();

    services_.windows.PlaceWindow(this);
    SetBusyPointer(false);
}

void FrmDevices::sldHighPass_ShowValue()
{
    lblHighPass->setText(QString::number(sldHighPass->value()) + QStringLiteral(" Hz"));
}

// Checks the combo selection, re-reads the device list, and writes the id under valueName only
// when it is still among entries 2 onward. On failure it shows a message, focuses the list and
// returns false. When the list cannot be read, TakeDeviceList has already shown why.
bool FrmDevices::StoreDevice(bool capture, QComboBox* list, const std::vector<std::string>& ids,
                             const QString& valueName, const QString& invalidMessage)
{
    const QString title = QString::fromLatin1(AppTitle);
    const int entry = list->currentIndex();
    if (entry < 0 || entry >= static_cast<int>(ids.size())) {
        services_.boxes.MsgBox(invalidMessage, MsgStyle::Critical, title);
        list->setFocus();
        return false;
    }
    // The chosen device must still be there: a list that changed since it
    // was filled would otherwise store another device's id.
    const std::optional<DeviceList> fresh = TakeDeviceList(capture);
    if (!fresh)
        return false;
    const std::string& id = ids[static_cast<size_t>(entry)];
    bool present = false;
    // Uses the same range as FillList, so the first entry never counts as present.
    for (std::int32_t item = 2; item <= fresh->DeviceCount() && !present; ++item)
        present = fresh->DeviceId(item) == id;
    if (!present) {
        services_.boxes.MsgBox(QStringLiteral("\"%1\" is no longer available.\r\r").arg(list->currentText()) +
                                   invalidMessage,
                               MsgStyle::Critical, title);
        list->setFocus();
        return false;
    }
    services_.settings.WriteSetting(SoundCardSection, valueName, QString::fromStdString(id));
    return true;
}

// Ignored while a restart holds working_. Stores the options, checks the rate against small
// buffers, stores both devices and restarts the engine. The dialog closes only after a successful
// restart.
void FrmDevices::cmdOkay_Click()
{
    if (working_)
        return;
    ProgramState& state = services_.state;
    SettingsStore& settings = services_.settings;
    const QString title = QString::fromLatin1(AppTitle);

    // Large Buffers (32 KiB) when neither of the first two options is checked.
    int size = BufferSizeOfOption[2];
    if (optBufferSize[0]->isChecked())
        size = BufferSizeOfOption[0];
    else if (optBufferSize[1]->isChecked())
        size = BufferSizeOfOption[1];

    // Warnings and sample rate are written before the checks below, so they stay stored even when
    // a check keeps the dialog open.
    if (state.OsMajorVersion >= 6)
        settings.WriteSetting(QStringLiteral("Warnings"), NeverSeeWarn,
                              chkWarnings->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    else
        settings.WriteSetting(WarningsSection(), NeverSeeWarn,
                              chkWarnings->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));

    const int rateEntry = cmbSampleRate->currentIndex();
    settings.WriteSetting(SoundCardSection, QStringLiteral("SampleRate"), QString::number(rateEntry));
    // With no selection, the index -1 is stored, but SampleRateHz stays as it was.
    if (rateEntry >= 0 && rateEntry < static_cast<int>(SampleRateOfEntry.size()))
        state.SampleRateHz = SampleRateOfEntry[static_cast<size_t>(rateEntry)];

    // Above 22050 Hz, small buffers need confirmation. No, the default button, returns to the
    // dialog, and the devices, size and high-pass are not stored.
    if (state.SampleRateHz > 22050 && size == BufferSizeOfOption[0]) {
        const int answer =
            services_.boxes.MsgBox(QString::fromLatin1(SmallBuffersQuestion),
                                   MsgStyle::YesNo | MsgStyle::Information | MsgStyle::DefaultButton2, title);
        if (answer == MsgResult::No)
            return;
    }

    // The output device is stored first, so if the line input check then fails, the output id is
    // already written.
    if (!StoreDevice(false, cmbOutputMixer, outputIds_, QStringLiteral("Output"),
                     QString::fromLatin1(SelectPlaybackMessage)))
        return;
    if (!StoreDevice(true, cmbLine, lineIds_, QStringLiteral("LineInput"), QString::fromLatin1(SelectLineInputMessage)))
        return;

    settings.WriteSetting(SoundCardSection, QStringLiteral("Size"), QString::number(size));
    settings.WriteSetting(SoundCardSection, QStringLiteral("HighPass"), QString::number(sldHighPass->value()));
    state.HighPassHz = sldHighPass->value();

    // DevicesReady stays false throughout the restart. On failure, the error log is written, its
    // boxes are shown, and the dialog stays open.
    state.DevicesReady = false;
    {
        // working_ holds off OK, Cancel and the close box until ReStart returns, including on the
        // early return below.
        WorkingScope scope(working_);
        if (!engine_.ReStart()) {
            state.DevicesReady = false;
            const EngineError error = engine_.RestartError();
            engine_.WriteErrorLog(QString::fromLatin1(RestartFailedMessage), MsgStyle::Critical, error.number,
                                  error.description, QString(), 0);
            return;
        }
    }
    state.DevicesReady = true;
    // After a successful restart, the main window's label is refreshed and Unload closes the
    // dialog with mode 1.
    window_.SetSoundCardLabel();
    Unload();
}

// When the devices are not ready and either list is empty, Yes returns to the dialog and No ends
// the program. Otherwise, Cancel restarts the engine (ignoring the result) when the devices are
// not ready, or resumes looping when they are, and then closes.
void FrmDevices::cmdCancel_Click()
{
    if (working_)
        return;
    ProgramState& state = services_.state;
    const bool bothSelected = cmbOutputMixer->currentIndex() >= 0 && cmbLine->currentIndex() >= 0;
    if (!state.DevicesReady && !bothSelected) {
        const int answer = services_.boxes.MsgBox(QString::fromLatin1(CancelNotSelectedQuestion),
                                                  MsgStyle::YesNo | MsgStyle::Critical, QString::fromLatin1(AppTitle));
        if (answer == MsgResult::Yes)
            return;
        services_.end.EndProgram();
        return;
    }
    if (!state.DevicesReady) {
        WorkingScope scope(working_);
        engine_.ReStart();
    } else {
        engine_.StartLooping();
    }
    Unload();
}

// Shows the help topic chosen in Form_Load; on failure, its error text appears in an exclamation
// box.
void FrmDevices::cmdHelp_Click()
{
    const ShellResult shown = services_.shell.ShowHelp(services_.state.HelpFile, HelpContextID);
    if (!shown)
        services_.boxes.MsgBox(shown.error, MsgStyle::Exclamation, QString::fromLatin1(AppTitle));
}

// UnloadMode 0 is a close from the close box or Escape, and 1 is a close from Unload. Setting
// Cancel keeps the dialog open.
void FrmDevices::Form_QueryUnload(bool& Cancel, int UnloadMode)
{
    ProgramState& state = services_.state;
    // The window placement is saved on every close attempt, whether or not the dialog stays open.
    services_.windows.SaveWindowPlacement(this);

    // When the dialog is closed by hand with the devices not ready, Yes keeps the dialog open. No
    // deletes the whole SoundCard section and ends the program.
    if (UnloadMode == 0 && !state.DevicesReady) {
        const int answer = services_.boxes.MsgBox(QString::fromLatin1(CloseNotWorkingQuestion),
                                                  MsgStyle::YesNo | MsgStyle::Critical, QString::fromLatin1(AppTitle));
        if (answer == MsgResult::Yes) {
            Cancel = true;
            return;
        }
        services_.settings.DeleteSettingSection(SoundCardSection);
        services_.end.EndProgram();
        // Reached only when the end is recorded: nothing more happens.
        Cancel = true;
        return;
    }

    // Closed from the close box while the devices work: the streams resume,
    // as after Cancel.
    if (UnloadMode == 0)
        engine_.StartLooping();

    // Sound controls are set up again, and the dialog is marked closed, on every close that gets
    // this far.
    SetBusyPointer(true);
    engine_.SetUpSoundControls();
    state.DeviceDialogOpen = false;
    SetBusyPointer(false);

    // A completed close removes the error log and sound device report written during this run,
    // then clears the flag.
    if (state.ErrorLogWritten) {
        QFile::remove(engine_.DesktopErrorLog());
        QFile::remove(engine_.DiagnosticReportFile());
        state.ErrorLogWritten = false;
    }
}

// Every close goes through here. Once the close is accepted, done(Rejected) ends exec in
// ShowModal.
void FrmDevices::closeEvent(QCloseEvent* event)
{
    const int mode = unloadingFromCode_ ? 1 : 0;
    // The close box waits while OK or Cancel restarts the engine.
    if (working_ && mode == 0) {
        event->ignore();
        return;
    }
    bool cancel = false;
    // An exception out of Form_QueryUnload is shown by Guarded and leaves cancel false, so the
    // dialog still closes.
    Guarded(services_.boxes, [&] { Form_QueryUnload(cancel, mode); });
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::done(QDialog::Rejected);
}

// Escape calls reject; sending it to close() makes it a mode 0 close that asks the same questions
// as the close box.
void FrmDevices::reject()
{
    close();
}

} // namespace tonquill
