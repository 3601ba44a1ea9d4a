/*
 * A window that mirrors the sound card's mixer controls: each slider, mute box and record-source
 * button stands for one entry of the MixerSlots table in the shared program state.
 * RefreshSoundControls has the host re-read the card and loads the widgets from that table. A user
 * change then goes through a handler to WriteSlot, which writes the card and updates the entry's
 * currentValue only when the write succeeded. Form_Load and Form_Unload bracket the
 * SoundDialogOpen flag, Form_Unload saves both mixers' state to the settings, and DoAuto, run from
 * the automatic set-up dialog, drives the same handlers to preset every control.
 */
#include "frm_sound.h"

#include "app_services.h"
#include "app_title.h"
#include "frm_auto_setup.h"
#include "slider_moves.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tonquill {

namespace {

using namespace mixer_code;

// Runs one piece of work on the card. A failing mixer (a device gone, a
// control that refuses its value) ends the piece; nothing goes further.
bool OnCard(const std::function<void()>& work)
{
    // Only std::exception is caught; the false return tells callers such as WriteSlot not to
    // record a value the card never took.
    try {
        work();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Selects a slot's control on its mixer.
void SelectSlot(MixerControl& mixer, const MixerSlot& slot)
{
    mixer.SetDestinationIndex(slot.selDestination);
    mixer.SetLineIndex(slot.selLine);
    mixer.SetControlIndex(slot.selControl);
}

QSlider* MakeSlider(const char* name, const char* tip, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    // 0..100 is a percentage; FaderValue turns it into the mixer's 0..65535 range.
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setTickInterval(10);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setMinimumWidth(180);
    if (tip != nullptr)
        slider->setToolTip(QString::fromLatin1(tip));
    return slider;
}

template <class W>
W* Make(const char* name, const char* caption, QWidget* parent)
{
    auto* w = new W(QString::fromLatin1(caption), parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The value a switch slot reads when the card has no such switch; the boost and no-monitor boxes
// are disabled on it.
constexpr float NotAvailable = 2.0f;
// The value a monitor slot reads when the card has no such control; the monitor widgets test this
// instead of selControl.
constexpr float MissingValue = -1.0f;

} // namespace

// Percent to raw fader value: 100 gives 65535, 40 gives 26214 and 1 gives 655.
int32_t FaderValue(int percent)
{
    // The default rounding mode rounds halves to even.
    return static_cast<int32_t>(std::nearbyint(percent * 655.35));
}

// A stored percentage to a slider position: 39.6 gives 40, and the missing value -1 gives -1,
// which the slider's 0..100 range turns into 0. NaN or infinity gives 0, and the clamp keeps the
// conversion to int within range.
int SliderPosition(float percent)
{
    const double rounded = std::nearbyint(static_cast<double>(percent));
    if (!std::isfinite(rounded))
        return 0;
    return static_cast<int>(std::clamp(rounded, -1.0e6, 1.0e6));
}

FrmSound::FrmSound(AppServices& services, SoundControlsHost& host, QWidget* parent)
    : FormDialog(services, parent), host_(host)
{
    setObjectName(QStringLiteral("frmSound"));
    setWindowTitle(QStringLiteral("Sound Card Controls "));
    BuildControls();
}

FrmSound::~FrmSound()
{
    // Destroyed without closing (its owner went first): the window is gone
    // all the same.
    if (Loaded())
        services_.state.SoundDialogOpen = false;
}

void FrmSound::BuildControls()
{
    Frame2 = Make<QGroupBox>("Frame2", "Play Controls (Output)", this);
    lblPlay = Make<QLabel>("lblPlay", "lblPlay", Frame2);
    lblMaster = Make<QLabel>("lblMaster", "Master : ", Frame2);
    MasterOut = MakeSlider("MasterOut", " Set sound card output level  ", Frame2);
    MasterMute = Make<QCheckBox>("MasterMute", "Mute", Frame2);
    lblWave = Make<QLabel>("lblWave", "Wave : ", Frame2);
    WaveOut = MakeSlider("WaveOut", " Set sound card output level  ", Frame2);
    WaveMute = Make<QCheckBox>("WaveMute", "Mute", Frame2);
    lblMic = Make<QLabel>("lblMic", "Mic : ", Frame2);
    playMic = MakeSlider("playMic", " Set sound card microphone monitor output (Should probably be muted) ", Frame2);
    micPlayMute = Make<QCheckBox>("micPlayMute", "Mute", Frame2);
    lblLineOut = Make<QLabel>("lblLineOut", "Line Out : ", Frame2);
    LineOut = MakeSlider("LineOut", " Set sound card line OUT level (Receiver audio to speakers) ", Frame2);
    LinePlayMute = Make<QCheckBox>("LinePlayMute", "Mute", Frame2);

    auto* play = new QGridLayout(Frame2);
    play->addWidget(lblPlay, 0, 0, 1, 3);
    const std::array<std::array<QWidget*, 3>, 4> playRows = {{{lblMaster, MasterOut, MasterMute},
                                                              {lblWave, WaveOut, WaveMute},
                                                              {lblMic, playMic, micPlayMute},
                                                              {lblLineOut, LineOut, LinePlayMute}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            play->addWidget(playRows[r][c], r + 1, c);
    // The slider column takes the spare width.
    play->setColumnStretch(1, 1);

    Frame1 = Make<QGroupBox>("Frame1", "Record Controls (Input)", this);
    lblRecord = Make<QLabel>("lblRecord", "lblRecord", Frame1);
    MicIn = MakeSlider("MicIn", " Set sound card microphone IN level ", Frame1);
    chkmic = Make<QRadioButton>("chkmic", "Mic", Frame1);
    chk20Db = Make<QCheckBox>("chk20Db", "+20 Db", Frame1);
    chk20Db->setToolTip(QStringLiteral(" Increase microphone level approx 20 dB"));
    LineIn = MakeSlider("LineIn", " Set sound card line IN level (Receiver) ", Frame1);
    chkline = Make<QRadioButton>("chkline", "Line", Frame1);
    chkNoMon = Make<QCheckBox>("chkNoMon", "Mon Off", Frame1);

    auto* record = new QGridLayout(Frame1);
    record->addWidget(lblRecord, 0, 0, 1, 3);
    record->addWidget(chkmic, 1, 0);
    record->addWidget(MicIn, 1, 1);
    record->addWidget(chk20Db, 1, 2);
    record->addWidget(chkline, 2, 0);
    record->addWidget(LineIn, 2, 1);
    record->addWidget(chkNoMon, 2, 2);
    record->setColumnStretch(1, 1);

    cmdAuto = Make<QPushButton>("cmdAuto", "Auto Set", this);
    Command1 = Make<QPushButton>("Command1", "Sync", this);
    Command1->setToolTip(QStringLiteral(" Update internal controls to current Windows mixer controls "));
    cmdOk = Make<QPushButton>("cmdOk", "Close", this);
    cmdOk->setToolTip(QStringLiteral(" Close this dialog box "));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdAuto, Command1, cmdOk}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame2);
    all->addWidget(Frame1);
    all->addLayout(buttons);
    // The window keeps the size its contents need.
    all->setSizeConstraint(QLayout::SetFixedSize);

    OnUserMove(MicIn, [this] { MicIn_Apply(); });
    OnUserMove(LineIn, [this] { LineIn_Apply(); });
    OnUserMove(MasterOut, [this] { MasterOut_Apply(); });
    OnUserMove(WaveOut, [this] { WaveOut_Apply(); });
    OnUserMove(playMic, [this] { playMic_Apply(); });
    OnUserMove(LineOut, [this] { LineOut_Apply(); });
    // Boxes use toggled, which also fires when the program changes their state, so SetBox and
    // DoAuto reach the card through these handlers; the option buttons use clicked, which only the
    // user raises.
    connect(MasterMute, &QCheckBox::toggled, this, [this] { MasterMute_Click(); });
    connect(WaveMute, &QCheckBox::toggled, this, [this] { WaveMute_Click(); });
    connect(micPlayMute, &QCheckBox::toggled, this, [this] { micPlayMute_Click(); });
    connect(LinePlayMute, &QCheckBox::toggled, this, [this] { LinePlayMute_Click(); });
    connect(chk20Db, &QCheckBox::toggled, this, [this] { chk20Db_Click(); });
    connect(chkNoMon, &QCheckBox::toggled, this, [this] { chkNoMon_Click(); });
    connect(chkmic, &QRadioButton::clicked, this, [this] { chkmic_Click(); });
    connect(chkline, &QRadioButton::clicked, this, [this] { chkline_Click(); });
    connect(cmdAuto, &QPushButton::clicked, this, [this] { cmdAuto_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
}

MixerSlot& FrmSound::Slot(int n)
{
    // The table is shared program state; each refresh reads it after host_.SetUpSoundControls.
    return services_.state.MixerSlots[static_cast<size_t>(n)];
}

MixerControl* FrmSound::BoostMixer()
{
    // With no boost mixer this gives null, and chk20Db_Click then writes nothing.
    switch (services_.state.BoostMixer) {
    case MixerInstance::OutputMixer: return &host_.OutputMixer();
    case MixerInstance::LineInMixer: return &host_.LineInMixer();
    case MixerInstance::None: break;
    }
    return nullptr;
}

// --- Loading, activation, closing ---------------------------------------------

bool FrmSound::event(QEvent* event)
{
    // Not while it unloads: the closing's question hands the activation back.
    if (event->type() == QEvent::WindowActivate && Loaded())
        Form_Activate();
    return FormDialog::event(event);
}

void FrmSound::Form_Load()
{
    services_.windows.SetFormFont(this);
    // Set before the refresh, and cleared again in Form_Unload or the destructor.
    services_.state.SoundDialogOpen = true;
    RefreshSoundControls();

    // A role the card does not offer leaves its control disabled (labels
    // keep their state).
    const std::array<std::pair<int, QWidget*>, 12> roles = {{{slot::MicRecordLevel, MicIn},
                                                             {slot::MicRecordSelect, chkmic},
                                                             {slot::LineInRecordLevel, LineIn},
                                                             {slot::LineInRecordSelect, chkline},
                                                             {slot::MasterVolume, MasterOut},
                                                             {slot::MasterMute, MasterMute},
                                                             {slot::WaveVolume, WaveOut},
                                                             {slot::WaveMute, WaveMute},
                                                             {slot::MicMonitorVolume, playMic},
                                                             {slot::MicMonitorMute, micPlayMute},
                                                             {slot::LineInMonitorVolume, LineOut},
                                                             {slot::LineInMonitorMute, LinePlayMute}}};
    // The refresh already disables absent faders and mute boxes; this pass also catches the two
    // record-source buttons, which the refresh never disables.
    for (const auto& [n, control] : roles)
        if (Slot(n).selControl == -1)
            control->setEnabled(false);

    services_.windows.PlaceWindow(this);
}

void FrmSound::Form_Activate()
{
    // Re-reads the card through the refresh, which also writes the master and line-out levels
    // back.
    RefreshSoundControls();
}

void FrmSound::Form_Unload()
{
    // An unmuted microphone monitor prompts a question with No as the default; answering No checks
    // the box, whose toggled handler writes the mute to the card.
    if (micPlayMute->isEnabled() && !micPlayMute->isChecked()) {
        const int answer = services_.boxes.MsgBox(QString::fromLatin1(MicMonitorWarning),
                                                  MsgStyle::YesNo + MsgStyle::Information + MsgStyle::DefaultButton2,
                                                  QString::fromLatin1(AppTitle));
        if (answer == MsgResult::No)
            micPlayMute->setChecked(true);
    }

    host_.SetSoundCardLabel();

    // A control that cannot be read keeps its stored entry; a mixer that
    // cannot give its state keeps the text stored before.
    const auto store = [this](MixerControl& mixer, const char* name) {
        OnCard([&] {
            int16_t flags = 0;
            const QString section = QStringLiteral("Soundcard");
            const QString stored = services_.settings.ReadSetting(section, QString::fromLatin1(name), "");
            const MixerStateText text = mixer.SaveMixerState(flags, stored.toStdString());
            services_.settings.WriteSetting(section, QString::fromLatin1(name), QString::fromStdString(text));
        });
    };
    // Each mixer's text goes under its own key in the Soundcard section.
    store(host_.OutputMixer(), "OutputMixer");
    store(host_.LineInMixer(), "LineIn");

    services_.windows.SaveWindowPlacement(this);
    // Cleared last, after the mute question and the settings are done.
    services_.state.SoundDialogOpen = false;
}

// --- Refresh --------------------------------------------------------------------

bool FrmSound::LoadFader(QSlider* slider, QLabel* label, int n, bool absent)
{
    // A value set by the program runs no value handler.
    slider->setValue(absent ? 0 : SliderPosition(Slot(n).currentValue));
    slider->setEnabled(!absent);
    if (label != nullptr)
        label->setEnabled(!absent);
    // The return value tells the caller whether the fader exists, so it can write the loaded level
    // back.
    return !absent;
}

void FrmSound::SetBox(QCheckBox* box, float value)
{
    // A switch reads 0 or 1; any other value (a control that is not a
    // switch in a switch's slot) leaves the box as it is.
    if (value == 0.0f || value == 1.0f)
        box->setChecked(value == 1.0f);
}

void FrmSound::RefreshSoundControls()
{
    // Three separate attempts, so a failed set-up or a missing device name does not stop the
    // others; after a failed set-up the table keeps its previous values.
    OnCard([this] { host_.SetUpSoundControls(); });
    OnCard([this] { lblPlay->setText(QString::fromStdString(host_.OutputMixer().MixerDeviceName())); });
    OnCard([this] { lblRecord->setText(QString::fromStdString(host_.LineInMixer().MixerDeviceName())); });

    const auto absent = [this](int n) { return Slot(n).selControl == -1; };
    // The monitor controls are judged by a stored value of -1 rather than by a missing control
    // index.
    const auto missing = [this](int n) { return Slot(n).currentValue == MissingValue; };

    // Master and line-out are written back to both channels, which evens
    // out a fader whose channels differ.
    if (LoadFader(MasterOut, lblMaster, slot::MasterVolume, absent(slot::MasterVolume)))
        MasterOut_Apply();

    if (absent(slot::MasterMute)) {
        MasterMute->setEnabled(false);
    } else {
        // If the box was disabled until now, its handler returns early and the change is not
        // written back; the slot already holds what the card reported.
        SetBox(MasterMute, Slot(slot::MasterMute).currentValue);
        MasterMute->setEnabled(true);
    }

    LoadFader(WaveOut, lblWave, slot::WaveVolume, absent(slot::WaveVolume));

    if (absent(slot::WaveMute)) {
        WaveMute->setEnabled(false);
    } else {
        SetBox(WaveMute, Slot(slot::WaveMute).currentValue);
        WaveMute->setEnabled(true);
    }

    if (LoadFader(LineOut, lblLineOut, slot::LineInMonitorVolume, absent(slot::LineInMonitorVolume)))
        LineOut_Apply();

    if (missing(slot::LineInMonitorMute))
        LinePlayMute->setEnabled(false);
    else
        SetBox(LinePlayMute, Slot(slot::LineInMonitorMute).currentValue);

    LoadFader(playMic, lblMic, slot::MicMonitorVolume, missing(slot::MicMonitorVolume));

    // Enabled first: a changed state is written to the card.
    if (missing(slot::MicMonitorMute)) {
        micPlayMute->setEnabled(false);
    } else {
        micPlayMute->setEnabled(true);
        SetBox(micPlayMute, Slot(slot::MicMonitorMute).currentValue);
    }

    LoadFader(MicIn, nullptr, slot::MicRecordLevel, absent(slot::MicRecordLevel));
    LoadFader(LineIn, nullptr, slot::LineInRecordLevel, absent(slot::LineInRecordLevel));

    // The microphone wins if both selection slots read 1; if neither does, the buttons are left
    // alone. SelectSource writes the source to the card on every refresh.
    if (Slot(slot::MicRecordSelect).currentValue == 1.0f)
        SelectSource(chkmic);
    else if (Slot(slot::LineInRecordSelect).currentValue == 1.0f)
        SelectSource(chkline);

    for (const auto& [box, n] : {std::pair{chk20Db, slot::MicBoost}, std::pair{chkNoMon, slot::RecordWithoutMonitor}}) {
        // A switch the card lacks reads NotAvailable; any other value is loaded and enables the
        // box.
        if (Slot(n).currentValue != NotAvailable) {
            SetBox(box, Slot(n).currentValue);
            box->setEnabled(true);
        } else {
            box->setEnabled(false);
        }
    }
}

// --- Handlers -------------------------------------------------------------------

bool FrmSound::WriteSlot(MixerControl& mixer, int n, int32_t value, bool bothChannels, float current)
{
    // The slot's control is selected on the mixer, channel 0 is written, channel 1 too for
    // two-channel writes, and the values are applied together.
    const bool written = OnCard([&] {
        SelectSlot(mixer, Slot(n));
        mixer.SetControlValue(0, value);
        if (bothChannels)
            mixer.SetControlValue(1, value);
        mixer.ApplyControlValue();
    });
    // The slot keeps the widget's value, not the raw one: a slider at 40 writes 26214 and stores
    // 40, so a later refresh puts the slider back at 40.
    if (written)
        Slot(n).currentValue = current;
    return written;
}

void FrmSound::ApplyLevel(QSlider* slider, int n, MixerControl& mixer)
{
    // A disabled slider stands for a control the card lacks; nothing is written.
    if (!slider->isEnabled())
        return;
    const int v = slider->value();
    WriteSlot(mixer, n, FaderValue(v), true, static_cast<float>(v));
}

void FrmSound::MicIn_Apply()
{
    ApplyLevel(MicIn, slot::MicRecordLevel, host_.LineInMixer());
}

void FrmSound::LineIn_Apply()
{
    ApplyLevel(LineIn, slot::LineInRecordLevel, host_.LineInMixer());
}

void FrmSound::MasterOut_Apply()
{
    ApplyLevel(MasterOut, slot::MasterVolume, host_.OutputMixer());
}

void FrmSound::WaveOut_Apply()
{
    ApplyLevel(WaveOut, slot::WaveVolume, host_.OutputMixer());
}

void FrmSound::playMic_Apply()
{
    ApplyLevel(playMic, slot::MicMonitorVolume, host_.OutputMixer());
}

void FrmSound::LineOut_Apply()
{
    ApplyLevel(LineOut, slot::LineInMonitorVolume, host_.OutputMixer());
}

void FrmSound::ApplyMute(QCheckBox* box, int n)
{
    if (!box->isEnabled())
        return;
    const int32_t state = box->isChecked() ? 1 : 0;
    // Every mute is on the output mixer and is written to both channels as 1 or 0.
    WriteSlot(host_.OutputMixer(), n, state, true, static_cast<float>(state));
}

void FrmSound::MasterMute_Click()
{
    ApplyMute(MasterMute, slot::MasterMute);
}

void FrmSound::WaveMute_Click()
{
    ApplyMute(WaveMute, slot::WaveMute);
}

void FrmSound::micPlayMute_Click()
{
    ApplyMute(micPlayMute, slot::MicMonitorMute);
}

void FrmSound::LinePlayMute_Click()
{
    ApplyMute(LinePlayMute, slot::LineInMonitorMute);
}

void FrmSound::chk20Db_Click()
{
    if (!chk20Db->isEnabled())
        return;
    MixerControl* mixer = BoostMixer();
    if (mixer == nullptr)
        return;
    const int32_t state = chk20Db->isChecked() ? 1 : 0;
    // The boost is a single-channel write; if it fails, the record level is left as it is.
    if (!WriteSlot(*mixer, slot::MicBoost, state, false, static_cast<float>(state)))
        return;
    // The boost changes the input's gain: the record level is written again.
    MicIn_Apply();
}

void FrmSound::chkNoMon_Click()
{
    if (!chkNoMon->isEnabled())
        return;
    // The switch is written as the negated box state: -1 checked, 0 not.
    const bool checked = chkNoMon->isChecked();
    // The slot stores the box state, 1 or 0, which SetBox reads back in a refresh.
    WriteSlot(host_.LineInMixer(), slot::RecordWithoutMonitor, checked ? -1 : 0, false, checked ? 1.0f : 0.0f);
}

void FrmSound::ApplyRecordSource(QRadioButton* button, int16_t lineCode, int chosen, int other, const char* input)
{
    if (!button->isEnabled())
        return;
    // On failure the selection slots and Win2KInput keep their old values.
    const bool written = OnCard([&] { host_.LineInMixer().SetRecordSource(DestinationRecording, lineCode, 1); });
    if (!written)
        return;
    // Both selection slots are set so exactly one reads 1, which the next refresh relies on to
    // pick the button.
    Slot(chosen).currentValue = 1.0f;
    Slot(other).currentValue = 0.0f;
    services_.state.Win2KInput = QString::fromLatin1(input);
}

void FrmSound::chkmic_Click()
{
    ApplyRecordSource(chkmic, LineMicrophone, slot::MicRecordSelect, slot::LineInRecordSelect, "(Microphone)");
}

void FrmSound::chkline_Click()
{
    ApplyRecordSource(chkline, LineLineIn, slot::LineInRecordSelect, slot::MicRecordSelect, "(Line In)");
}

// Selecting an option button from the program runs its click handler, also
// when it was selected already.
void FrmSound::SelectSource(QRadioButton* button)
{
    button->setChecked(true);
    // setChecked raises no clicked signal, so the handler is called directly.
    if (button == chkmic)
        chkmic_Click();
    else
        chkline_Click();
}

void FrmSound::cmdAuto_Click()
{
    // A modal dialog on the stack; Show(true) returns once it closes, after any DoAuto it ran on
    // this window.
    FrmAutoSetup setup(services_, *this, this);
    setup.Show(true);
}

void FrmSound::Command1_Click()
{
    // The table is re-read from the card, then the widgets are reloaded from it.
    OnCard([this] { host_.SetUpSoundControls(); });
    RefreshSoundControls();
}

void FrmSound::cmdOk_Click()
{
    // Close ends the window as rejected; every change was already written to the card by its
    // handler.
    done(QDialog::Rejected);
}

// --- Automatic set-up -------------------------------------------------------------

void FrmSound::DoAuto()
{
    using Apply = void (FrmSound::*)();
    // A fader is moved and its handler called directly, since a value set by the program runs no
    // handler; a disabled fader is skipped.
    const auto level = [this](QSlider* slider, int value, Apply apply) {
        if (!slider->isEnabled())
            return;
        slider->setValue(value);
        (this->*apply)();
    };
    // A box already in its target state runs no handler and writes nothing.
    const auto box = [](QCheckBox* b, bool checked) {
        if (b->isEnabled())
            b->setChecked(checked);
    };

    // Record levels at 40 percent (raw 26214), master and wave at full scale (65535), microphone
    // monitor at 0.
    level(MicIn, 40, &FrmSound::MicIn_Apply);
    level(LineIn, 40, &FrmSound::LineIn_Apply);
    level(MasterOut, 100, &FrmSound::MasterOut_Apply);
    level(WaveOut, 100, &FrmSound::WaveOut_Apply);
    level(playMic, 0, &FrmSound::playMic_Apply);
    box(chk20Db, false);
    box(MasterMute, false);
    // Selecting one option button deselects the other.
    if (chkmic->isEnabled() && chkline->isEnabled())
        SelectSource(txRx_ == 0 ? chkmic : chkline);
    box(WaveMute, false);
    // The source above was the microphone for txRx_ 0 and the line input for any other value. With
    // a record-without-monitor switch, line out goes to 30 percent and its mute follows the
    // wiring, unmuted only when txRx_ is 1; without the switch, line out is set to 0 and muted.
    if (chkNoMon->isEnabled()) {
        box(chkNoMon, true);
        level(LineOut, 30, &FrmSound::LineOut_Apply);
        box(WaveMute, false);
        box(LinePlayMute, txRx_ != 1);
    } else {
        box(LinePlayMute, true);
        level(LineOut, 0, &FrmSound::LineOut_Apply);
        box(LinePlayMute, true);
    }
    // The microphone monitor ends muted, the state Form_Unload asks about.
    box(micPlayMute, true);
    box(chk20Db, false);
}

} // namespace tonquill
