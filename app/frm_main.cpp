#include "frm_main.h"

#include "app_services.h"
#include "app_title.h"
#include "frm_devices.h"
#include "main_controls.h"
#include "main_menu.h"
#include "mixer_backend.h"
#include "mixer_control.h"
#include "sound_controls_setup.h"
#include "vista_levels.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <exception>

namespace tonquill {

// What the engine asks of the main window.
class FrmMain::EngineWindow : public SoundEngineWindow {
public:
    explicit EngineWindow(FrmMain& window) : window_(window) {}
    void SetDeviceLabel(const QString& caption) override { window_.Controls().lblSoundCard->setText(caption); }
    void ShowDeviceDialogModal() override { window_.ShowDeviceDialog(); }
    void SetBusyPointer(bool busy) override { ::tonquill::SetBusyPointer(busy); }
    // The window's identity; asking Qt for a native handle here would make
    // the window native before it is placed and shown.
    std::uintptr_t WindowHandle() override { return reinterpret_cast<std::uintptr_t>(&window_); }

private:
    FrmMain& window_;
};

namespace {

constexpr int CapturingAndLooping = CaptureStatusCapturing | CaptureStatusLooping;
constexpr int SampleRates[] = {44100, 32000, 22050, 16000};
constexpr int FirstRunStyle = MsgStyle::YesNo | MsgStyle::Information;

const QString SoundcardSection = QStringLiteral("Soundcard");

// Runs one step of putting the card's state back or taking it. A mixer or
// cardctl call that fails is told once on standard error and the sequence
// goes on with its next step, so the card is put back as far as it can be.
template <typename Step>
void CardStep(const char* what, Step&& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tonquill: %s failed: %s\n", what, error.what());
    } catch (...) {
        std::fprintf(stderr, "tonquill: %s failed\n", what);
    }
}

} // namespace

QString BufMathMissingMessage(const QString& programFolder)
{
    return QStringLiteral("Make sure the following file is in either the \r"
                          "applications folder or '") +
           programFolder + QStringLiteral("'\r\rlibbufmath.so");
}

FrmMain::FrmMain(AppServices& services, SoundPlatform platform)
    : services_(services), platform_(std::move(platform)), bufmath_(services.programFolder.toStdString()),
      cardctl_(platform_.libraryFolder), dsp_(services.state, bufmath_)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    controls_ = new MainControls(dsp_, services.state, services.settings, services.boxes, this);
    setCentralWidget(controls_);
    controls_->showDeviceDialog = [this] { ShowDeviceDialog(); };
    menu_ = new MainMenu(*this, services, *controls_);
    menu_->AttachSoundVista([this](QWidget* parent) { return new FrmSoundVista(services_, *this, parent); },
                            [](QWidget* dialog) { static_cast<FrmSoundVista*>(dialog)->Show(false); });
    menu_->AttachSound([this](QWidget* parent) { return new FrmSound(services_, *this, parent); },
                       [](QWidget* dialog) { static_cast<FrmSound*>(dialog)->Show(false); });
    menu_->AttachDeviceDialog([this] { ShowDeviceDialog(); });
    resize(controls_->sizeHint());

    heldClose_ = new QTimer(this);
    heldClose_->setInterval(50);
    connect(heldClose_, &QTimer::timeout, this, [this] { RequestClose(); });
}

FrmMain::~FrmMain() = default;

void FrmMain::SetUpSoundControls()
{
    ::tonquill::SetUpSoundControls(services_.state, OutputMixer(), LineInMixer());
}

void FrmMain::ShowSoundDialog(bool modal)
{
    // Not modal, it is the menu's dialog, so that one window stays open.
    if (!modal) {
        menu_->mnusoundcard1_Click();
        return;
    }
    if (services_.state.OsMajorVersion >= 6) {
        if (!frmSoundVista_)
            frmSoundVista_ = std::make_unique<FrmSoundVista>(services_, *this, this);
        frmSoundVista_->Show(true);
        return;
    }
    if (!frmSound_)
        frmSound_ = std::make_unique<FrmSound>(services_, *this, this);
    frmSound_->Show(true);
}

void FrmMain::SetSoundCardLabel()
{
    controls_->SetSoundCardLabel();
}

void FrmMain::ShowDeviceDialog()
{
    if (!engine_)
        return;
    FrmDevices dialog(services_, *engine_, *this, this);
    deviceDialog_ = &dialog;
    dialog.ShowModal();
}

BlockProcessorWindow& FrmMain::ProcessorWindow()
{
    return *controls_;
}

bool FrmMain::Form_Load()
{
    // Asked to end before the start took anything.
    if (closeRequested_) {
        services_.end.EndProgram();
        return false;
    }
    loadStarted_ = true;
    loading_ = true;
    struct LoadEnd {
        FrmMain& window;
        ~LoadEnd()
        {
            window.loading_ = false;
            window.heldClose_->stop();
            if (window.closeRequested_)
                QTimer::singleShot(0, &window, [w = &window] { w->RequestClose(); });
        }
    } loadEnd{*this};

    InterfaceWindows& windows = services_.windows;
    windows.PlaceWindow(this);

    if (services_.instanceLock.PreviousInstanceRunning()) {
        services_.boxes.MsgBox(QString::fromLatin1(OnlyOneInstanceMessage), MsgStyle::Critical,
                               QString::fromLatin1(AppTitle));
        services_.end.EndProgram();
        return false;
    }

    ReadSampleRate();

    // The work arrays and the bin width, which the equalizer curve needs.
    dsp_.AllocateDspArrays();
    dsp_.BinWidthHz = services_.state.SampleRateHz / static_cast<double>(ProcessingState::TransformPoints);

    // The first call into libbufmath.so proves that it is there.
    try {
        double probe[11] = {};
        const std::int32_t count = 10;
        bufmath_.SetDblArrayZero(probe, &count);
    } catch (...) {
        services_.boxes.MsgBox(BufMathMissingMessage(services_.programFolder), MsgStyle::Critical,
                               QString::fromLatin1(AppTitle));
        services_.end.EndProgram();
        return false;
    }

    SetBusyPointer(true);
    windows.SetFormFont(this);
    services_.state.HelpFile = services_.programFolder + QStringLiteral("/tonquill.chm");

    controls_->ReloadDefaults();
    controls_->ReadLastPresetName();

    // Devices and notifications (either failure offers the device dialog).
    if (!StartDevices())
        return false;

    // The last preset: loaded, and its button selected.
    SetBusyPointer(true);
    controls_->LoadStartupPreset();

    RestoreSoundCardState();

    // The band-pass filter, then silence and capture.
    SetBusyPointer(true);
    ReadHighPass();
    dsp_.InitHighPass(services_.state.HighPassHz, services_.state.SampleRateHz / 2 - 300);
    SoundEngine& engine = *engine_;
    engine.Blocks().Rewind();
    engine.EraseSoundBuff();
    engine.StartLooping();

    // The interface font may have made the controls larger than the window.
    ensurePolished();
    layout()->activate();
    resize(size().expandedTo(minimumSize()));

    windows.PlaceWindow(this);
    if (unloadStartupWindow)
        unloadStartupWindow();
    return true;
}

void FrmMain::ReadSampleRate()
{
    // An index that is not exactly 0, 1, 2 or 3 is corrupt.
    ProgramState& state = services_.state;
    const QString stored =
        services_.settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("SampleRate"), "2");
    bool ok = false;
    const double index = QLocale::c().toDouble(stored.trimmed(), &ok);
    int chosen = 2;
    if (ok && (index == 0 || index == 1 || index == 2 || index == 3)) {
        chosen = static_cast<int>(index);
    } else {
        services_.boxes.MsgBox(QString::fromLatin1(CorruptSampleRateMessage), MsgStyle::Information,
                               QString::fromLatin1(AppTitle));
        services_.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("SampleRate"), QStringLiteral("2"));
    }
    state.SampleRateHz = SampleRates[chosen];
}

void FrmMain::ReadHighPass()
{
    const std::optional<int> corner =
        WholeNumber(services_.settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("HighPass"), 50));
    if (corner && *corner >= 25 && *corner <= 250) {
        services_.state.HighPassHz = *corner;
    } else {
        services_.state.HighPassHz = 50;
        services_.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("HighPass"), QStringLiteral("50"));
    }
}

bool FrmMain::StartDevices()
{
    ProgramState& state = services_.state;
    const int os = state.OsMajorVersion;
    mixerBackend_ = platform_.mixerBackend(os);
    OutputMixer_ = std::make_unique<MixerControl>(*mixerBackend_);
    LineInMixer_ = std::make_unique<MixerControl>(*mixerBackend_);
    engineWindow_ = std::make_unique<EngineWindow>(*this);
    engine_ = std::make_unique<SoundEngine>(SoundEngine::Parts{services_, dsp_, ProcessorWindow(), bufmath_,
                                                               *OutputMixer_, *LineInMixer_, Card(), *engineWindow_,
                                                               platform_.soundDriver(os), platform_.desktopFolder});
    engine_->processPendingEvents = [] { QCoreApplication::processEvents(); };
    // A close asked for during a restart runs once the restart is over.
    engine_->restartEnded = [this] {
        if (closeRequested_ && !unloaded_)
            QTimer::singleShot(0, this, [this] { RequestClose(); });
    };
    SoundEngine& engine = *engine_;

    auto offerDeviceDialog = [this] {
        const int answer = services_.boxes.MsgBox(QString::fromLatin1(SelectAnotherDeviceMessage), 16404,
                                                  QString::fromLatin1(AppTitle),
                                                  services_.programFolder + QStringLiteral("/equalizer.chm"), 300);
        if (answer != MsgResult::Yes) {
            services_.end.EndProgram();
            return false;
        }
        return true;
    };

    SetBusyPointer(true);
    if (!engine.CreateDevices()) {
        if (engine.EndedProgram())
            return false;
        if (os >= 6) {
            try {
                Card().CloseSoundCard();
            } catch (...) {
            }
        }
        if (!offerDeviceDialog())
            return false;
        controls_->GetRegistry();
        ShowDeviceDialog();
    }
    if (engine.EndedProgram())
        return false;

    // Notifications, unless the device dialog has already started capture.
    std::int32_t status = 0;
    try {
        if (engine.dscbLine)
            status = engine.dscbLine->GetCaptureStatus();
    } catch (...) {
    }
    if (status != CapturingAndLooping && !engine.SetEvents()) {
        if (!offerDeviceDialog())
            return false;
        ShowDeviceDialog();
    }
    return true;
}

void FrmMain::RestoreSoundCardState()
{
    SettingsStore& settings = services_.settings;
    const bool vista = services_.state.OsMajorVersion >= 6;

    // The mixers as found, to be put back at the close.
    std::int16_t flags = 0;
    CardStep("taking the playback mixer's state",
             [&] { StartupOutputMixerState = OutputMixer_->SaveMixerState(flags); });
    CardStep("taking the recording mixer's state",
             [&] { StartupLineInMixerState = LineInMixer_->SaveMixerState(flags); });

    // The states stored at the last close; none stored is a first run.
    const QString output = settings.ReadSetting(SoundcardSection, QStringLiteral("OutputMixer"), "");
    const bool firstRun = output.isEmpty();
    if (!firstRun) {
        CardStep("restoring the playback mixer's state",
                 [&] { OutputMixer_->RestoreMixerState(output.toStdString()); });
    }
    const QString lineIn = settings.ReadSetting(SoundcardSection, QStringLiteral("LineIn"), output);
    if (!lineIn.isEmpty()) {
        CardStep("restoring the recording mixer's state",
                 [&] { LineInMixer_->RestoreMixerState(lineIn.toStdString()); });
    }

    // The card's levels as found, then the stored ones. A card that could
    // not be read with nothing stored gets nothing applied: its failure
    // values are no levels.
    if (vista) {
        CardStep("setting the card's stored levels", [&] {
            StartupVistaLevels = FoundVistaLevels(cardctl_);
            const QString levels =
                settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("Vista"), StartupVistaLevels);
            if (!levels.isEmpty() || !StartupVistaLevels.isEmpty())
                SetVistaLevels(cardctl_, services_.boxes, levels);
        });
    }

    SetUpSoundControls();

    SetBusyPointer(false);
    if (firstRun) {
        const int answer =
            services_.boxes.MsgBox(QString::fromLatin1(FirstRunMessage), FirstRunStyle, QString::fromLatin1(AppTitle));
        if (answer == MsgResult::Yes)
            ShowSoundDialog(true);
    }

    SetSoundCardLabel();
}

void FrmMain::RequestClose()
{
    if (unloaded_)
        return;
    closeRequested_ = true;
    // Before the load: the load ends the program at once.
    if (!loadStarted_)
        return;
    const bool boxWaits = services_.boxes.Waiting();
    // The restart recreates the devices and reopens the card: the close
    // that puts them back has to come after it, unless the restart waits
    // for an answer to one of its boxes, which would hold the close for as
    // long as nobody answers.
    if (engine_ && engine_->Restarting() && !boxWaits)
        return;
    // A box or dialog waiting for an answer would hold the close for good;
    // so would the device dialog, which is modal once its load is done.
    if (boxWaits || QApplication::activeModalWidget() != nullptr || services_.state.DeviceDialogOpen) {
        EndWhileModalWaits();
        return;
    }
    if (loading_) {
        heldClose_->start();
        return;
    }
    services_.boxes.StopAsking();
    close();
}

void FrmMain::EndWhileModalWaits()
{
    heldClose_->stop();
    services_.boxes.StopAsking();
    // A start that has not finished decided nothing to store: its boxes and
    // dialogs stay unanswered, the settings as they were, and the card goes
    // back as it was found.
    if (loading_) {
        startInterrupted_ = true;
        services_.settings.StopWriting();
    }
    Form_QueryUnload();
    // The box's or dialog's loop is never returned to, so none of its
    // answers' actions runs; nor does any destructor, so the lock goes now.
    services_.instanceLock.Release();
    services_.end.EndProgram();
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    event->accept();
}

void FrmMain::Form_QueryUnload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    heldClose_->stop();

    services_.windows.SaveWindowPlacement(this);
    // Playback stops, the buffers fall silent, capture stops; pending
    // notifications run in between.
    if (engine_) {
        engine_->StopPlayback();
        QCoreApplication::processEvents();
        engine_->EraseSoundBuff();
        engine_->StopCapture();
        QCoreApplication::processEvents();
    }

    PutBackSoundCard();

    if (engine_)
        engine_->DestroyEventsAndRelease();
}

void FrmMain::PutBackSoundCard()
{
    ProgramState& state = services_.state;
    const bool vista = state.OsMajorVersion >= 6;

    // Open dialogs close through their own closing handling, which stores
    // what they show; an interrupted start leaves them unanswered.
    if (!startInterrupted_ && state.SoundDialogOpen) {
        if (QWidget* dialog = menu_->SoundDialog())
            dialog->close();
        if (vista && frmSoundVista_ && frmSoundVista_->Loaded())
            frmSoundVista_->Unload();
        if (!vista && frmSound_ && frmSound_->Loaded())
            frmSound_->close();
    }
    if (!startInterrupted_ && state.DeviceDialogOpen && deviceDialog_)
        deviceDialog_->Unload();
    hide();

    // Without devices the mixers and the card were never taken.
    if (!engine_)
        return;

    // The card's levels of this moment are stored, those found at start put
    // back; closing the card lets cardctl write back what it found at open.
    // A level that cannot be read (the sound server gone) leaves the stored
    // one as it is.
    if (vista) {
        CardStep("reading the card's levels", [&] {
            const QString vistaName = QStringLiteral("Vista");
            const QString stored = services_.settings.ReadSetting(SoundcardSection, vistaName, "");
            if (const auto levels = VistaLevelsToStore(cardctl_, stored))
                services_.settings.WriteSetting(SoundcardSection, vistaName, *levels);
            else
                std::fprintf(stderr, "tonquill: the card's levels could not be read; the stored ones are kept\n");
        });
        // Levels that could not be taken at start are not put back: an empty
        // text would only be reported as an invalid stored entry.
        if (!StartupVistaLevels.isEmpty()) {
            CardStep("putting back the card's levels",
                     [&] { SetVistaLevels(cardctl_, services_.boxes, StartupVistaLevels); });
        }
        CardStep("closing the card", [&] { Card().CloseSoundCard(); });
    }

    // Both mixers' states are stored (a control that cannot be read keeps
    // its stored entry), then those found at start put back.
    const auto storeState = [this](const char* what, MixerControl& mixer, const QString& name) {
        CardStep(what, [&] {
            std::int16_t flags = 0;
            const QString stored = services_.settings.ReadSetting(SoundcardSection, name, "");
            const MixerStateText text = mixer.SaveMixerState(flags, stored.toStdString());
            services_.settings.WriteSetting(SoundcardSection, name, QString::fromStdString(text));
        });
    };
    storeState("storing the playback mixer's state", *OutputMixer_, QStringLiteral("OutputMixer"));
    storeState("storing the recording mixer's state", *LineInMixer_, QStringLiteral("LineIn"));
    CardStep("putting back the playback mixer's state",
             [&] { OutputMixer_->RestoreMixerState(StartupOutputMixerState); });
    CardStep("putting back the recording mixer's state",
             [&] { LineInMixer_->RestoreMixerState(StartupLineInMixerState); });
}

} // namespace tonquill
