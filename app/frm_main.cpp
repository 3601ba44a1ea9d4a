#include "frm_main.h"

#include "app_services.h"
#include "app_title.h"
#include "main_controls.h"
#include "mixer_backend.h"
#include "mixer_control.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>

#include <cmath>

namespace tonquill {

// What the engine asks of the main window.
class FrmMain::EngineWindow : public SoundEngineWindow {
public:
    explicit EngineWindow(FrmMain& window) : window_(window) {}
    void SetDeviceLabel(const QString& caption) override
    {
        window_.Controls().lblSoundCard->setText(caption);
    }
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

} // namespace

FrmMain::FrmMain(AppServices& services, SoundPlatform platform)
    : services_(services),
      platform_(std::move(platform)),
      bufmath_(services.programFolder.toStdString()),
      cardctl_(platform_.libraryFolder),
      dsp_(services.state, bufmath_)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    controls_ = new MainControls(dsp_, services.state, services.settings, services.boxes, this);
    setCentralWidget(controls_);
    resize(controls_->sizeHint());
}

FrmMain::~FrmMain() = default;

void FrmMain::ShowDeviceDialog()
{
    // The device dialog comes with its own change; until then there is
    // nothing to show.
}

void FrmMain::SetSoundCardLabel()
{
    controls_->SetSoundCardLabel();
}

BlockProcessorWindow& FrmMain::ProcessorWindow()
{
    return *controls_;
}

bool FrmMain::Form_Load()
{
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

    SetBusyPointer(true);
    windows.SetFormFont(this);
    services_.state.HelpFile = services_.programFolder + QStringLiteral("/tonquill.chm");

    controls_->ReloadDefaults();

    // Devices and notifications (either failure offers the device dialog).
    if (!StartDevices())
        return false;

    // The last preset: loaded, and its button selected.
    controls_->LoadStartupPreset();

    SetSoundCardLabel();

    // The band-pass filter, then silence and capture.
    SetBusyPointer(true);
    ReadHighPass();
    dsp_.InitHighPass(services_.state.HighPassHz, services_.state.SampleRateHz / 2 - 300);
    SoundEngine& engine = *engine_;
    engine.WriteBlockIndex = 0;
    engine.AwaitingPlayStart = true;
    engine.WriteOffset = 0;
    engine.CaptureBlockIndex = 0;
    engine.PrefillCount = 0;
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
        services_.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("SampleRate"),
                                        QStringLiteral("2"));
    }
    state.SampleRateHz = SampleRates[chosen];
}

void FrmMain::ReadHighPass()
{
    const std::optional<int> corner = WholeNumber(
        services_.settings.ReadSetting(QStringLiteral("SoundCard"), QStringLiteral("HighPass"), 50));
    if (corner && *corner >= 25 && *corner <= 250) {
        services_.state.HighPassHz = *corner;
    } else {
        services_.state.HighPassHz = 50;
        services_.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("HighPass"),
                                        QStringLiteral("50"));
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
    engine_ = std::make_unique<SoundEngine>(SoundEngine::Parts{
        services_, dsp_, ProcessorWindow(), bufmath_, *OutputMixer_, *LineInMixer_,
        Card(),
        *engineWindow_, platform_.soundDriver(os), platform_.desktopFolder});
    engine_->processPendingEvents = [] { QCoreApplication::processEvents(); };
    SoundEngine& engine = *engine_;

    auto offerDeviceDialog = [this] {
        const int answer = services_.boxes.MsgBox(
            QString::fromLatin1(SelectAnotherDeviceMessage), 16404, QString::fromLatin1(AppTitle),
            services_.programFolder + QStringLiteral("/equalizer.chm"), 300);
        if (answer != MsgResult::Yes) {
            services_.end.EndProgram();
            return false;
        }
        ShowDeviceDialog();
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
    if (status != CapturingAndLooping && !engine.SetEvents())
        return offerDeviceDialog();
    return true;
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    services_.windows.SaveWindowPlacement(this);
    if (engine_) {
        // Playback stops, the buffers fall silent, capture stops; pending
        // notifications run in between.
        engine_->StopPlayback();
        QCoreApplication::processEvents();
        engine_->EraseSoundBuff();
        engine_->StopCapture();
        QCoreApplication::processEvents();
        hide();
        engine_->DestroyEventsAndRelease();
    }
    event->accept();
}

} // namespace tonquill
