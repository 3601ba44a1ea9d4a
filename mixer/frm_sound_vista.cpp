/*
 * Runs the "Sound Controls" window of the card-control path. Each playback and record slider or
 * box writes straight to the card through the CardCtlCalls setters, except the speaker row, which
 * goes through the output mixer at the speaker slots of the mixer-slot table. SetControls loads
 * every control from the card on load, on each return of focus from another of the program's
 * windows, and on "Sync", and it enables or disables rows by whether their getters succeed. Slider
 * handlers are tied to user moves and box handlers to every state change, so a box the refresh
 * loads writes its value back to the card. Unloading stores both mixers' state texts and the
 * card's levels under the Soundcard section, and clears the open flag that loading set.
 */
#include "frm_sound_vista.h"

#include "app_services.h"
#include "cardctl_calls.h"
#include "frm_vista_tone.h"
#include "mixer_control.h"
#include "slider_moves.h"
#include "vista_levels.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <utility>

namespace tonquill {

namespace {

// The settings section that Form_QueryUnload reads and writes: one entry per mixer state text plus
// the "Vista" levels entry.
const QString SoundcardSection = QStringLiteral("Soundcard");

// Placeholders of the two device labels until the first refresh.
const QString OutputPlaceholder = QStringLiteral("lblOutputMixer");
// These are the labels' object names. Form_Load puts them back before SetControls writes the
// device names.
const QString InputPlaceholder = QStringLiteral("lblLineInMixer");

} // namespace

// Turns a speaker fader value into a slider percent, the inverse of sldSpeakers_Apply. A position
// p written as p × SpeakerScale divides back to p, and a value set elsewhere lands on the nearest
// whole percent.
int SpeakerPercent(int32_t faderValue)
{
    return RoundHalfEven(static_cast<double>(faderValue) / FrmSoundVista::SpeakerScale);
}

// lastFocusWindow_ starts at whatever window has focus now. The first time this dialog's own
// window gains focus therefore counts as a change in OnFocusWindowChanged.
FrmSoundVista::FrmSoundVista(AppServices& services, SoundVistaWindow& window, QWidget* parent)
    : FormDialog(services, parent), window_(window), lastFocusWindow_(QGuiApplication::focusWindow())
{
    setObjectName(QStringLiteral("frmSoundVista"));
    setWindowTitle(QStringLiteral("Sound Controls"));
    BuildControls();
    LayOut();
    // Focus changes reach OnFocusWindowChanged, which turns a return to this window into
    // Form_Activate.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FrmSoundVista::OnFocusWindowChanged);
}

void FrmSoundVista::BuildControls()
{
    Frame1 = new QGroupBox(QStringLiteral("Playback"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame2 = new QGroupBox(QStringLiteral("Record"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));

    auto label = [](const char* name, const QString& caption, QWidget* parent) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto slider = [](const char* name, const char* toolTip, QWidget* parent) {
        // Every slider runs 0..100 in whole steps, the same percent range that the card getters
        // and setters use.
        return MakeHorizontalSlider(0, 100, 1, 5, 10, QString::fromLatin1(name), QString::fromLatin1(toolTip), parent);
    };
    auto box = [](const char* name, const char* caption, const char* toolTip, QWidget* parent) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(toolTip));
        return b;
    };
    auto button = [](const char* name, const char* caption, const char* toolTip, QWidget* parent) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(toolTip));
        // With autoDefault off, pressing Enter on a focused button does not click it.
        b->setAutoDefault(false);
        return b;
    };

    lblOutputMixer = label("lblOutputMixer", OutputPlaceholder, Frame1);
    lblSpeaker = label("lblSpeaker", QStringLiteral("Speaker : "), Frame1);
    sldMaster = slider("sldMaster", " Master Speaker Volume ", Frame1);
    chkMasterMute = box("chkMasterMute", "Mute", "Master Mute Speaker ", Frame1);
    Label1 = label("Label1", QStringLiteral("Master % :"), Frame1);
    sldSpeakers = slider("sldSpeakers", " Percentage of Speaker Output ", Frame1);
    chkSpeakerMute = box("chkSpeakerMute", "Mute", " Mute speaker control ", Frame1);
    lblLinePlay = label("lblLinePlay", QStringLiteral("Line : "), Frame1);
    sldLinePlay = slider("sldLinePlay", " Playback Line Level", Frame1);
    chkLinePlay = box("chkLinePlay", "Mute", "Mute Playback Line Out ", Frame1);
    lblMicPlay = label("lblMicPlay", QStringLiteral("Microphone : "), Frame1);
    sldMicPlay = slider("sldMicPlay", " Play Back Microphone Level (Should always be muted) ", Frame1);
    chkMicPlay = box("chkMicPlay", "Mute", "Mute Play Back Microphone  (Should always be muted) ", Frame1);
    cmdTone = button("cmdTone", "Tone", " Internal soundcard tone controls ", Frame1);

    lblLineInMixer = label("lblLineInMixer", InputPlaceholder, Frame2);
    lblLineRecord = label("lblLineRecord", QStringLiteral("Input : "), Frame2);
    sldLine = slider("sldLine", " Recording Line In level", Frame2);
    chkNoMon = box("chkNoMon", "No Mon", " Record without monitoring (should be checked if availble) ", Frame2);
    chk20Db = box("chk20Db", "+20 dB (Only applies using a Mic Input , if available)", "", Frame2);

    cmdAuto = button("cmdAuto", "Auto", "", this);
    cmdSync = button("cmdSync", "Sync",
                     "Sync all controls with windows levels. Only useful if windows controls are adjested while "
                     "this dialog box is open ",
                     this);
    Command1 = button("Command1", "Close", " Close Dialog ", this);

    using Self = FrmSoundVista;
    // Each control is paired with its handler, and every handler is run through Guard. Sliders
    // react only to user moves, which is why cmdAuto calls each _Apply itself after setting a
    // value.
    const std::pair<QSlider*, void (Self::*)()> sliders[] = {{sldMaster, &Self::sldMaster_Apply},
                                                             {sldSpeakers, &Self::sldSpeakers_Apply},
                                                             {sldLinePlay, &Self::sldLinePlay_Apply},
                                                             {sldMicPlay, &Self::sldMicPlay_Apply},
                                                             {sldLine, &Self::sldLine_Apply}};
    for (const auto& [control, apply] : sliders)
        OnUserMove(control, [this, apply] { Guard(apply); });
    // A box runs its click handling whenever its state changes, by the user
    // or by the program; setting the state it already has runs nothing.
    const std::pair<QCheckBox*, void (Self::*)()> boxes[] = {
        {chkMasterMute, &Self::chkMasterMute_Click}, {chkSpeakerMute, &Self::chkSpeakerMute_Click},
        {chkLinePlay, &Self::chkLinePlay_Click},     {chkMicPlay, &Self::chkMicPlay_Click},
        {chkNoMon, &Self::chkNoMon_Click},           {chk20Db, &Self::chk20Db_Click}};
    for (const auto& [control, click] : boxes)
        connect(control, &QCheckBox::toggled, this, [this, click] { Guard(click); });
    const std::pair<QPushButton*, void (Self::*)()> buttons[] = {{cmdTone, &Self::cmdTone_Click},
                                                                 {cmdAuto, &Self::cmdAuto_Click},
                                                                 {cmdSync, &Self::cmdSync_Click},
                                                                 {Command1, &Self::Command1_Click}};
    for (const auto& [control, click] : buttons)
        connect(control, &QPushButton::clicked, this, [this, click] { Guard(click); });
}

void FrmSoundVista::LayOut()
{
    // Gives the sliders a common minimum width so that a short label cannot squeeze a slider.
    for (QSlider* control : {sldMaster, sldSpeakers, sldLinePlay, sldMicPlay, sldLine})
        control->setMinimumWidth(200);

    // Both frames use the same three-column grid: a right-aligned caption, then the slider (the
    // only column that stretches), then the mute box or switch. Row 0 carries the device name
    // across all three columns.
    auto* playback = new QGridLayout(Frame1);
    playback->addWidget(lblOutputMixer, 0, 0, 1, 3);
    int row = 1;
    for (auto [name, control, mute] :
         {std::tuple{lblSpeaker, sldMaster, chkMasterMute}, std::tuple{Label1, sldSpeakers, chkSpeakerMute},
          std::tuple{lblLinePlay, sldLinePlay, chkLinePlay}, std::tuple{lblMicPlay, sldMicPlay, chkMicPlay}}) {
        playback->addWidget(name, row, 0, Qt::AlignRight);
        playback->addWidget(control, row, 1);
        playback->addWidget(mute, row, 2);
        ++row;
    }
    // Tone sits in the switch column under the last playback row.
    playback->addWidget(cmdTone, row, 2);

    auto* record = new QGridLayout(Frame2);
    record->addWidget(lblLineInMixer, 0, 0, 1, 3);
    record->addWidget(lblLineRecord, 1, 0, Qt::AlignRight);
    record->addWidget(sldLine, 1, 1);
    record->addWidget(chkNoMon, 1, 2);
    record->addWidget(chk20Db, 2, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAuto);
    buttons->addWidget(cmdSync);
    buttons->addStretch();
    buttons->addWidget(Command1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addLayout(buttons);
    // SetFixedSize holds the dialog at its size hint, so it resizes itself when device names or
    // fonts change and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    AlignSliderColumns();
}

void FrmSoundVista::AlignSliderColumns()
{
    // The widest caption and the widest switch are measured over both frames. That way column 0
    // and column 2 get the same widths in Playback and Record, and the two columns of sliders line
    // up.
    int labels = 0;
    for (const QWidget* label : {lblSpeaker, Label1, lblLinePlay, lblMicPlay, lblLineRecord})
        labels = std::max(labels, label->sizeHint().width());
    int switches = 0;
    for (const QWidget* control : std::initializer_list<const QWidget*>{chkMasterMute, chkSpeakerMute, chkLinePlay,
                                                                         chkMicPlay, cmdTone, chkNoMon})
        switches = std::max(switches, control->sizeHint().width());
    // The frames are equally wide; what one is wider than its rows (the
    // boost box's long caption) goes to the sliders of both.
    for (QGroupBox* frame : {Frame1, Frame2}) {
        // The cast relies on LayOut having installed a QGridLayout on each frame, so this must not
        // run before LayOut.
        auto* grid = static_cast<QGridLayout*>(frame->layout());
        grid->setColumnMinimumWidth(0, labels);
        grid->setColumnMinimumWidth(2, switches);
        grid->setColumnStretch(1, 1);
    }
}

void FrmSoundVista::changeEvent(QEvent* event)
{
    // The base handling runs first, so the new font is already in effect when the widths are
    // measured again.
    FormDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AlignSliderColumns(); // the captions' widths follow the font
}

int32_t FrmSoundVista::Flag(const QCheckBox* box)
{
    // A box as the 0/1 flag that the card setters and the mute slot take.
    return box->isChecked() ? 1 : 0;
}

// --- Opening and closing ------------------------------------------------------

void FrmSoundVista::Form_Load()
{
    // The labels go back to their placeholders before the refresh writes the current device names.
    lblOutputMixer->setText(OutputPlaceholder);
    lblLineInMixer->setText(InputPlaceholder);
    // The flag stays set until Form_QueryUnload clears it at the end of unloading.
    services_.state.SoundDialogOpen = true;
    SetControls();
    // adjustSize runs after SetControls, so the size takes in the device names just written.
    adjustSize();
    services_.windows.PlaceWindow(this);
}

void FrmSoundVista::OnFocusWindowChanged(QWindow* window)
{
    // The program's active window changes from one of its windows to
    // another; losing the focus to another program and getting it back is
    // no change.
    if (window == nullptr)
        return;
    // lastFocusWindow_ is never set to null. Going from this dialog to another program and back
    // compares equal and does nothing, while going from the main window back to this dialog runs
    // Form_Activate.
    const bool changed = window != lastFocusWindow_;
    lastFocusWindow_ = window;
    // Nothing runs before the load handling has finished or while the window is hidden.
    if (changed && Loaded() && isVisible() && window == windowHandle())
        Guard(&FrmSoundVista::Form_Activate);
}

void FrmSoundVista::Form_Activate()
{
    // Re-applies the program's font and then reloads the card values, which picks up changes made
    // elsewhere while the dialog was in the background.
    services_.windows.SetFormFont(this);
    SetControls();
}

void FrmSoundVista::Form_QueryUnload()
{
    // The placement is saved first, so it is stored even when a mixer fails below.
    services_.windows.SaveWindowPlacement(this);

    // A control that cannot be read keeps its stored entry; a mixer that
    // cannot give its state keeps the text stored before.
    int16_t flags = 0;
    // Each mixer's text is stored under its own key. SaveMixerState gets the stored text and the
    // zero flags; when it throws, WriteSetting is skipped and the entry stays as it was.
    const std::pair<const char*, MixerControl*> mixers[] = {{"OutputMixer", &window_.OutputMixer()},
                                                            {"LineIn", &window_.LineInMixer()}};
    for (const auto& [name, mixer] : mixers) {
        try {
            const QString stored = services_.settings.ReadSetting(SoundcardSection, QString::fromLatin1(name), "");
            const MixerStateText text = mixer->SaveMixerState(flags, stored.toStdString());
            services_.settings.WriteSetting(SoundcardSection, QString::fromLatin1(name), QString::fromStdString(text));
        } catch (const MixerError&) {
        }
    }
    // Levels that cannot be read keep the stored ones, field by field.
    const QString vistaName = QStringLiteral("Vista");
    // An empty result from VistaLevelsToStore writes nothing, so the stored "Vista" entry stays.
    if (const auto levels =
            VistaLevelsToStore(window_.CardCtl(), services_.settings.ReadSetting(SoundcardSection, vistaName, "")))
        services_.settings.WriteSetting(SoundcardSection, vistaName, *levels);
    // Cleared last, after both stores have been attempted; their failures are caught, so this
    // always runs.
    services_.state.SoundDialogOpen = false;
}

// --- The refresh ----------------------------------------------------------------

bool FrmSoundVista::ReadSpeakerRow()
{
    // Selecting a control moves the output mixer's shared index. Each read therefore selects its
    // own slot's control first, the level and then the mute.
    MixerControl& mixer = window_.OutputMixer();
    const MixerSlot& level = services_.state.MixerSlots[slot::SpeakerLevel];
    const MixerSlot& mute = services_.state.MixerSlots[slot::SpeakerMute];
    // Only the control selector moves; the destination and the line stay
    // as the set-up left them. A slot the set-up left missing, a selection
    // or read the mixer refuses, and a mute value that does not fit 16 bits
    // all mean the card has no speaker control.
    if (level.selControl < 0 || mute.selControl < 0)
        return false;
    try {
        mixer.SetControlIndex(level.selControl);
        // The slider moves before the mute is read. If the mute read fails, SetControls puts the
        // slider back to its minimum.
        sldSpeakers->setValue(SpeakerPercent(mixer.GetControlValue(0)));

        mixer.SetControlIndex(mute.selControl);
        const int32_t muted = mixer.GetControlValue(0);
        if (muted < std::numeric_limits<int16_t>::min() || muted > std::numeric_limits<int16_t>::max())
            return false;
        // Setting the box runs chkSpeakerMute_Click, which writes the same state back and records
        // it as the slot's current value.
        chkSpeakerMute->setChecked(muted != 0);
    } catch (const MixerError&) {
        return false;
    }
    return true;
}

void FrmSoundVista::SetControls()
{
    CardCtlCalls& card = window_.CardCtl();
    const ProgramState& state = services_.state;

    // If there is no speaker control, the Master % row is zeroed and disabled together. If there
    // is one, all three of its controls are enabled again.
    const bool speakers = ReadSpeakerRow();
    if (!speakers)
        sldSpeakers->setValue(sldSpeakers->minimum());
    for (QWidget* control :
         {static_cast<QWidget*>(sldSpeakers), static_cast<QWidget*>(chkSpeakerMute), static_cast<QWidget*>(Label1)})
        control->setEnabled(speakers);

    lblOutputMixer->setText(state.OutputDeviceName);
    lblLineInMixer->setText(state.InputDeviceName);

    // A slider takes the getter's value (0 on failure) before the status
    // is looked at; a value outside 0..100 is held to the slider's range.
    // Rows disabled here stay disabled until the window unloads.
    int32_t status = 0;
    // The getter runs as the argument, before the lambda body, so status already holds that call's
    // result when it is tested. On failure the lambda still sets the slider but leaves the box's
    // checked state untouched.
    auto level = [&status](QSlider* slider, int32_t value, QLabel* name) {
        slider->setValue(value);
        if (status != 0) {
            slider->setEnabled(false);
            name->setEnabled(false);
        }
    };
    auto mute = [&status](QCheckBox* box, int32_t flag) {
        if (status != 0)
            box->setEnabled(false);
        else
            box->setChecked(flag != 0);
    };

    level(sldMaster, card.GetMasterVolume(&status), lblSpeaker);
    mute(chkMasterMute, card.GetMasterMute(&status));
    level(sldLinePlay, card.GetLinePlayBack(&status), lblLinePlay);
    mute(chkLinePlay, card.GetLinePlayBackMute(&status));
    level(sldMicPlay, card.GetMicPlayBack(&status), lblMicPlay);
    mute(chkMicPlay, card.GetMicPlayBackMute(&status));
    // The record slider follows whichever input is selected, line or microphone. The setter in
    // sldLine_Apply makes the same choice.
    level(sldLine, state.VistaLineSelected ? card.GetLineRecordVolume(&status) : card.GetMicRecordVolume(&status),
          lblLineRecord);

    // These three follow every refresh.
    const int32_t noMonitor = card.GetNoMonitor(&status);
    // Unlike the level rows, this box is enabled again as soon as a later refresh reads the switch
    // without error.
    chkNoMon->setEnabled(status == 0);
    if (status == 0)
        chkNoMon->setChecked(noMonitor != 0);

    double minimum = 0.0, maximum = 0.0, step = 0.0;
    // Only the success of GetEQRange matters here; the range it reports is not used.
    cmdTone->setEnabled(card.GetEQRange(&minimum, &maximum, &step) == 0);

    const int32_t boost = card.GetMicBoost(&status);
    // The boost box is offered only while the microphone is the recording input. Example: with
    // VistaLineSelected true, it is disabled and keeps whatever state it had.
    const bool boostShown = status == 0 && !state.VistaLineSelected;
    chk20Db->setEnabled(boostShown);
    if (boostShown)
        chk20Db->setChecked(boost != 0);
}

// --- Value handlers -------------------------------------------------------------

void FrmSoundVista::sldMaster_Apply()
{
    int32_t status = 0;
    // The slider shows what the library took: 0 when it has no master control.
    sldMaster->setValue(window_.CardCtl().SetMasterVolume(sldMaster->value(), &status));
}

void FrmSoundVista::sldSpeakers_Apply()
{
    const MixerSlot& level = services_.state.MixerSlots[slot::SpeakerLevel];
    if (level.selControl < 0)
        return; // no speaker control
    MixerControl& mixer = window_.OutputMixer();
    // Whole percent times SpeakerScale is the fader value. The write goes to channel 0 and channel
    // 1, each applied on its own; if channel 0 fails, channel 1 is not written.
    const int32_t value = sldSpeakers->value() * SpeakerScale;
    try {
        mixer.SetControlIndex(level.selControl);
        mixer.SetControlValue(0, value);
        mixer.ApplyControlValue();
        mixer.SetControlValue(1, value);
        mixer.ApplyControlValue();
    } catch (const MixerError&) {
        // A refused write leaves the slider where the user put it.
    }
}

void FrmSoundVista::sldLinePlay_Apply()
{
    int32_t status = 0;
    // The status is not read, so a refused value leaves the slider where the user put it.
    window_.CardCtl().SetLinePlayBack(sldLinePlay->value(), &status);
}

void FrmSoundVista::sldMicPlay_Apply()
{
    int32_t status = 0;
    window_.CardCtl().SetMicPlayBack(sldMicPlay->value(), &status);
}

void FrmSoundVista::sldLine_Apply()
{
    int32_t status = 0;
    CardCtlCalls& card = window_.CardCtl();
    // The setter matches the input that SetControls read for this slider.
    if (services_.state.VistaLineSelected)
        card.SetLineRecordVolume(sldLine->value(), &status);
    else
        card.SetMicRecordVolume(sldLine->value(), &status);
}

// --- Click handlers -------------------------------------------------------------

void FrmSoundVista::chkMasterMute_Click()
{
    int32_t status = 0;
    // Checked means muted: Flag gives 1 to mute and 0 to unmute.
    window_.CardCtl().SetMasterMute(Flag(chkMasterMute), &status);
}

void FrmSoundVista::chkSpeakerMute_Click()
{
    // Speaker mute goes through the output mixer's mute slot rather than a card setter.
    MixerSlot& mute = services_.state.MixerSlots[slot::SpeakerMute];
    const int32_t state = Flag(chkSpeakerMute);
    if (mute.selControl >= 0) {
        MixerControl& mixer = window_.OutputMixer();
        try {
            mixer.SetControlIndex(mute.selControl);
            mixer.SetControlValue(0, state);
            mixer.ApplyControlValue();
        } catch (const MixerError&) {
            // As every setter's failure: the box keeps the user's state.
        }
    }
    // The slot's currentValue takes the box's 0 or 1 after the attempt, including when the slot
    // has no control.
    mute.currentValue = static_cast<float>(state);
}

void FrmSoundVista::chkLinePlay_Click()
{
    int32_t status = 0;
    window_.CardCtl().SetLinePlayBackMute(Flag(chkLinePlay), &status);
}

void FrmSoundVista::chkMicPlay_Click()
{
    int32_t status = 0;
    window_.CardCtl().SetMicPlayBackMute(Flag(chkMicPlay), &status);
}

void FrmSoundVista::chkNoMon_Click()
{
    int32_t status = 0;
    window_.CardCtl().SetNoMonitor(Flag(chkNoMon), &status);
}

void FrmSoundVista::chk20Db_Click()
{
    int32_t status = 0;
    window_.CardCtl().SetMicBoost(Flag(chk20Db), &status);
}

void FrmSoundVista::cmdAuto_Click()
{
    // Nothing changes unless the user answers Yes to AutoQuestion.
    if (services_.boxes.MsgBox(QString::fromLatin1(AutoQuestion), MsgStyle::YesNo | MsgStyle::Information) !=
        MsgResult::Yes)
        return;

    // Each check or uncheck reaches the card only when the box changes.
    const bool noMonitor = chkNoMon->isEnabled();
    // The enabled state is taken before any change, and it decides the line-monitor mute below.
    if (noMonitor)
        chkNoMon->setChecked(true);
    // The record level goes to 50 percent. sldLine_Apply has to be called here because setValue
    // does not run the slider handlers.
    sldLine->setValue(50);
    sldLine_Apply();
    if (sldLinePlay->isEnabled()) {
        sldLinePlay->setValue(50);
        // Example: when the no-monitor switch is unavailable, line playback goes to 50 but
        // chkLinePlay is checked, so the line is muted on the speakers.
        sldLinePlay_Apply();
        // Without the no-monitor switch the line is kept off the speakers.
        chkLinePlay->setChecked(!noMonitor);
    }
    // The speaker share and the master both go to 80 percent. The master's mute is cleared before
    // its level is written.
    sldSpeakers->setValue(80);
    sldSpeakers_Apply();
    chkMasterMute->setChecked(false);
    sldMaster->setValue(80);
    sldMaster_Apply();
    chkSpeakerMute->setChecked(false);
    // Where microphone playback exists, it is set to 0 and muted.
    if (sldMicPlay->isEnabled()) {
        sldMicPlay->setValue(0);
        sldMicPlay_Apply();
        chkMicPlay->setChecked(true);
    }
    // The boost is cleared only while its box is enabled, that is, while the microphone is the
    // recording input.
    if (chk20Db->isEnabled())
        chk20Db->setChecked(false);
}

void FrmSoundVista::cmdSync_Click()
{
    // Reloads every control from the card and the speaker slots without rebuilding the slot table.
    SetControls();
}

void FrmSoundVista::cmdTone_Click()
{
    // The tone window lives on the stack. Show(true) runs it modally, so the object lasts until
    // the window closes.
    FrmVistaTone tone(services_, window_.CardCtl(), this);
    tone.Show(true);
}

void FrmSoundVista::Command1_Click()
{
    // Closes the dialog, which runs Form_QueryUnload to store the placement, the mixer states and
    // the levels.
    Unload();
}

} // namespace tonquill
