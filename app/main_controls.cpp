/*
 * Builds and runs the main window's processing controls: ten equalizer bands with bass and treble,
 * the AGC and manual gain, the gate, the level meter with its lamps, and the preset buttons. Each
 * user change goes through a handler that updates its caption and writes the derived value into
 * the shared processing state. An equalizer or tone change also rebuilds the equalizer curve. The
 * raw value is stored under the current preset section, PresetSection. Choosing a preset switches
 * that section and reloads every control through GetRegistry. At start-up, ReadLastPresetName must
 * set the section before LoadStartupPreset runs.
 */
#include "main_controls.h"

#include "app_title.h"
#include "msgbox.h"
#include "program_state.h"
#include "settings_store.h"
#include "slider_moves.h"

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace tonquill {

namespace {

// The character code of '0'. Pressing 0 on an equalizer or tone slider sets that slider back to
// zero.
constexpr int KeyZero = 48;

// Band and tone slider ranges, in tenths of a dB.
constexpr int BandMin = -200, BandMax = 200;
// Band sliders cover ±20.0 dB and tone sliders ±16.0 dB.
constexpr int ToneMin = -160, ToneMax = 160;

// The AGC lists: entry index to ramp length (samples) and hang window (blocks).
constexpr std::array<int, 3> AttackRamps = {132, 88, 44};
// Index i matches entry i of the lists built in BuildAgcFrames, so Slow is 132, Medium 88 and Fast
// 44, and Short is 2, Medium 12 and Long 23. GetRegistry's defaults of 88 and 23 select Medium
// attack and Long hang.
constexpr std::array<int, 3> HangWindows = {2, 12, 23};

// GetRegistry writes both values into the processing state on every preset load.
constexpr double AgcMaxGainOnLoad = 5000.0;
constexpr double AgcHistoryOnLoad = 50.0;

// Level meter: full scale of the bar, and the caution and overload levels.
constexpr int BarFullScale = 32000;
constexpr double CautionAbove = 28000.0;
// A level above 28000 lights the caution lamp and one above 31000 also lights the overload lamp;
// both fill the bar.
constexpr double OverloadAbove = 31000.0;

QSlider* MakeSlider(Qt::Orientation orientation, int lo, int hi, int small, int large, int ticks, int initial,
                    QWidget* parent)
{
    auto* slider = new QSlider(orientation, parent);
    slider->setRange(lo, hi);
    slider->setSingleStep(small);
    slider->setPageStep(large);
    slider->setTickInterval(ticks);
    slider->setTickPosition(orientation == Qt::Vertical ? QSlider::TicksBothSides : QSlider::TicksBelow);
    // The value is set after the range, so an initial value outside it is clamped.
    slider->setValue(initial);
    return slider;
}

// 10 ^ (dB / 20) for a value in tenths of a dB.
double GainOfTenths(int tenths)
{
    // For 60 tenths (6 dB) the gain is 10^0.3, about 1.995; 0 gives 1.0 and -60 about 0.501.
    return std::pow(10.0, (tenths / 10.0) / 20.0);
}

QString DbText(int tenths)
{
    return TenthsText(tenths) + QStringLiteral("db");
}

} // namespace

MainControls::MainControls(ProcessingState& dsp, ProgramState& program, SettingsStore& settings, MessageBoxes& boxes,
                           QWidget* parent)
    : QWidget(parent), dsp_(dsp), program_(program), settings_(settings), boxes_(boxes)
{
    BuildEqFrame();
    BuildAgcFrames();
    BuildLevelFrame();
    BuildPresetFrame();

    lblSoundCard = new QLabel(QStringLiteral("Label6"), this);
    lblSoundCard->setObjectName(QStringLiteral("lblSoundCard"));
    lblSoundCard->setToolTip(
        QStringLiteral(" Shows selected sound devices (Double Click to open select sound devices dialog box) "));
    lblSoundCard->setFrameShape(QFrame::Panel);
    lblSoundCard->setFrameShadow(QFrame::Sunken);
    lblSoundCard->installEventFilter(this);

    LayOut();
}

// --- Building the controls ----------------------------------------------------

void MainControls::BuildEqFrame()
{
    static const char* const centres[EqBandTotal] = {"50 Hz",   "100 Hz",  "200 Hz",  "400 Hz",  "800 Hz",
                                                     "1.2 Khz", "1.6 Khz", "2.0 Khz", "2.4 Khz", "3.2 Khz"};
    Frame1 = new QGroupBox(QStringLiteral("EQ Controls"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    for (int i = 0; i < EqBandTotal; ++i) {
        // -200 (+20 dB) at the top: the arrow and page keys move the thumb
        // the way they point.
        QSlider* slider = MakeSlider(Qt::Vertical, BandMin, BandMax, 1, 5, 25, 0, Frame1);
        slider->setObjectName(QStringLiteral("EQ_Control%1").arg(i));
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->installEventFilter(this);
        // The band index is captured by value, so each slider applies only its own band.
        OnUserMove(slider, [this, i] { EQ_Control_Apply(i); });
        EQ_Control[i] = slider;

        EQ_Setting[i] = new QLabel(QStringLiteral("0.0"), Frame1);
        EQ_Setting[i]->setObjectName(QStringLiteral("EQ_Setting%1").arg(i));
        EQ_Setting[i]->setToolTip(QStringLiteral(" db Boost or Cut Relative to the 0 db Setting "));
        EQ_Setting[i]->setAlignment(Qt::AlignCenter);

        CenterFreq[i] = new QLabel(QString::fromLatin1(centres[i]), Frame1);
        CenterFreq[i]->setObjectName(QStringLiteral("CenterFreq%1").arg(i));
        CenterFreq[i]->setAlignment(Qt::AlignCenter);
    }

    sldBass = MakeSlider(Qt::Horizontal, ToneMin, ToneMax, 1, 5, 20, 0, Frame1);
    sldBass->setObjectName(QStringLiteral("sldBass"));
    sldBass->installEventFilter(this);
    OnUserMove(sldBass, [this] { sldBass_Apply(); });
    sldTreble = MakeSlider(Qt::Horizontal, ToneMin, ToneMax, 1, 5, 20, 0, Frame1);
    sldTreble->setObjectName(QStringLiteral("sldTreble"));
    sldTreble->installEventFilter(this);
    OnUserMove(sldTreble, [this] { sldTreble_Apply(); });
    lblBass = new QLabel(Frame1);
    lblBass->setObjectName(QStringLiteral("lblBass"));
    lblTreble = new QLabel(Frame1);
    lblTreble->setObjectName(QStringLiteral("lblTreble"));
    Label8 = new QLabel(QStringLiteral("Bass : "), Frame1);
    Label9 = new QLabel(QStringLiteral("Treble : "), Frame1);
    // Both labels are sized for the widest text they show, so a changing caption does not shift
    // the tone row.
    for (QLabel* label : {lblBass, lblTreble})
        label->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-16.0db ")));
}

void MainControls::BuildAgcFrames()
{
    Frame5 = new QGroupBox(QStringLiteral("AGC"), this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    chkAgcOn = new QCheckBox(QStringLiteral("AGC On"), Frame5);
    chkAgcOn->setObjectName(QStringLiteral("chkAgcOn"));
    // toggled also fires on setChecked, so GetRegistry's setChecked runs this handler whenever the
    // check state changes.
    connect(chkAgcOn, &QCheckBox::toggled, this, [this] { chkAgcOn_Click(); });
    Label1 = new QLabel(QStringLiteral("Attack Time : "), Frame5);
    Label3 = new QLabel(QStringLiteral("Hang Time : "), Frame5);
    cmbAttackTime = new QComboBox(Frame5);
    cmbAttackTime->setObjectName(QStringLiteral("cmbAttackTime"));
    cmbAttackTime->addItems({QStringLiteral("Slow"), QStringLiteral("Medium"), QStringLiteral("Fast")});
    cmbHangTime = new QComboBox(Frame5);
    cmbHangTime->setObjectName(QStringLiteral("cmbHangTime"));
    cmbHangTime->addItems({QStringLiteral("Short"), QStringLiteral("Medium"), QStringLiteral("Long")});
    // The lists start with no entry selected; only the user's choice (or a
    // preset's load, which calls the handler itself) runs their handling.
    for (QComboBox* list : {cmbAttackTime, cmbHangTime})
        list->setCurrentIndex(-1);
    // activated fires only on user choice, not on setCurrentIndex, so GetRegistry calls both
    // handlers itself after selecting entries.
    connect(cmbAttackTime, &QComboBox::activated, this, [this] { cmbAttackTime_Click(); });
    connect(cmbHangTime, &QComboBox::activated, this, [this] { cmbHangTime_Click(); });

    Frame4 = new QGroupBox(QStringLiteral("Manual Gain"), this);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    // Manual gain runs from 1 to 100 and starts at 1; lblGain is sized for four digits.
    sldManualGain = MakeSlider(Qt::Horizontal, 1, 100, 1, 5, 10, 1, Frame4);
    sldManualGain->setObjectName(QStringLiteral("sldManualGain"));
    OnUserMove(sldManualGain, [this] { sldManualGain_Apply(); });
    lblGain = new QLabel(Frame4);
    lblGain->setObjectName(QStringLiteral("lblGain"));
    lblGain->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1000")));

    Frame3 = new QGroupBox(QStringLiteral("Gate"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    GateLevel = MakeSlider(Qt::Horizontal, 0, 100, 1, 3, 10, 0, Frame3);
    GateLevel->setObjectName(QStringLiteral("GateLevel"));
    GateLevel->setToolTip(QStringLiteral(" Gate Level"));
    OnUserMove(GateLevel, [this] { GateLevel_Apply(); });
    Label2 = new QLabel(QStringLiteral("Gate Level"), Frame3);
    Label2->setObjectName(QStringLiteral("Label2"));
}

void MainControls::BuildLevelFrame()
{
    Frame2 = new QGroupBox(QStringLiteral("Levels / Gain"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* bar = new QProgressBar(Frame2);
    bar->setObjectName(QStringLiteral("ProgreesLevel0"));
    bar->setRange(0, BarFullScale);
    bar->setValue(0);
    bar->setTextVisible(false);
    // Filling its own background lets the bar repaint without the frame
    // behind it.
    bar->setAutoFillBackground(true);
    bar->setToolTip(QStringLiteral("Indicates Peak Audio Level "));
    ProgreesLevel[0] = bar;

    DACOverLoad = new Lamp(Frame2);
    DACOverLoad->setObjectName(QStringLiteral("DACOverLoad"));
    DACOverLoad->setToolTip(QStringLiteral("Digtal to Analog Overload (Output)"));
    OverLoad[0] = new Lamp(Frame2);
    OverLoad[0]->setObjectName(QStringLiteral("OverLoad0"));
    Caution[0] = new Lamp(Frame2);
    Caution[0]->setObjectName(QStringLiteral("Caution0"));
    ADCOverload = new Lamp(Frame2);
    ADCOverload->setObjectName(QStringLiteral("ADCOverload"));
    ADCOverload->setToolTip(QStringLiteral("Analog to Digtal Overload (Input)"));
    Label4 = new QLabel(QStringLiteral("DAC Overload"), Frame2);
    Label5 = new QLabel(QStringLiteral("ADC Overload"), Frame2);

    meterRest_ = new QTimer(this);
    meterRest_->setObjectName(QStringLiteral("meterRest"));
    // Each tick checks whether blocks have stopped; SetProgress starts the timer and
    // RestMeterWhenIdle stops it.
    meterRest_->setInterval(MeterRestCheck);
    connect(meterRest_, &QTimer::timeout, this, [this] { RestMeterWhenIdle(); });
}

void MainControls::BuildPresetFrame()
{
    Frame6 = new QGroupBox(QStringLiteral("Presets"), this);
    Frame6->setObjectName(QStringLiteral("Frame6"));
    presetGroup_ = new QButtonGroup(this);
    presetGroup_->setExclusive(true);
    for (int n = 0; n < PresetCount; ++n) {
        auto* option = new QRadioButton(QStringLiteral("#%1").arg(n + 1), Frame6);
        option->setObjectName(QStringLiteral("optPreset%1").arg(n));
        option->setToolTip(QStringLiteral(" Select new eq parameters "));
        presetGroup_->addButton(option, n);
        optPreset[n] = option;
    }
    // idToggled fires both for the button being unchecked and for the one being checked. Keeping
    // only the checked one runs optPreset_Click once per switch, with the new preset's index.
    connect(presetGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            optPreset_Click(id);
    });
    cmdRest = new QPushButton(QStringLiteral("Set Flat"), Frame6);
    cmdRest->setObjectName(QStringLiteral("cmdRest"));
    cmdRest->setToolTip(QStringLiteral(" Set Eq sliders to zero "));
    connect(cmdRest, &QPushButton::clicked, this, [this] { cmdRest_Click(); });
}

void MainControls::LayOut()
{
    // Equalizer: one column per band, the tone sliders underneath.
    auto* eq = new QGridLayout(Frame1);
    for (int i = 0; i < EqBandTotal; ++i) {
        EQ_Control[i]->setMinimumHeight(170);
        eq->addWidget(EQ_Control[i], 0, i, Qt::AlignHCenter);
        eq->addWidget(EQ_Setting[i], 1, i, Qt::AlignHCenter);
        eq->addWidget(CenterFreq[i], 2, i, Qt::AlignHCenter);
    }
    auto* tone = new QHBoxLayout;
    tone->addWidget(Label8);
    tone->addWidget(sldBass, 1);
    tone->addWidget(lblBass);
    tone->addSpacing(16);
    tone->addWidget(Label9);
    tone->addWidget(sldTreble, 1);
    tone->addWidget(lblTreble);
    // The tone row sits in row 3 and spans every band column under the sliders.
    eq->addLayout(tone, 3, 0, 1, EqBandTotal);

    auto* agc = new QGridLayout(Frame5);
    agc->addWidget(chkAgcOn, 0, 0, 1, 2);
    agc->addWidget(Label1, 1, 0);
    agc->addWidget(cmbAttackTime, 1, 1);
    agc->addWidget(Label3, 2, 0);
    agc->addWidget(cmbHangTime, 2, 1);

    auto* manual = new QHBoxLayout(Frame4);
    manual->addWidget(sldManualGain, 1);
    manual->addWidget(lblGain);

    auto* gate = new QVBoxLayout(Frame3);
    gate->addWidget(GateLevel);
    gate->addWidget(Label2, 0, Qt::AlignHCenter);

    auto* levels = new QGridLayout(Frame2);
    // The bar spans columns 0 to 3 and the caution and overload lamps sit in columns 4 and 5.
    // Column 3 takes spare width, so the second row's lamps and labels stay packed to the left.
    levels->addWidget(ProgreesLevel[0], 0, 0, 1, 4);
    levels->addWidget(Caution[0], 0, 4);
    levels->addWidget(OverLoad[0], 0, 5);
    levels->addWidget(DACOverLoad, 1, 0);
    levels->addWidget(Label4, 1, 1);
    levels->addWidget(ADCOverload, 1, 2);
    levels->addWidget(Label5, 1, 3);
    levels->setColumnStretch(3, 1);

    auto* presets = new QHBoxLayout(Frame6);
    for (QRadioButton* option : optPreset)
        presets->addWidget(option);
    presets->addSpacing(12);
    presets->addWidget(cmdRest);

    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(Frame5);
    auto* sliders = new QVBoxLayout;
    sliders->addWidget(Frame4);
    sliders->addWidget(Frame3);
    gainRow->addLayout(sliders, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(Frame2);
    right->addWidget(Frame6);
    gainRow->addLayout(right, 1);

    auto* page = new QVBoxLayout(this);
    page->addWidget(Frame1, 1);
    page->addLayout(gainRow);
    page->addWidget(lblSoundCard);
}

// --- Store ----------------------------------------------------------------------

void MainControls::Store(const QString& name, const QString& value)
{
    // Values go to whichever section PresetSection names at the time of the call, so switching it
    // first, as optPreset_Click does, sends every later write to the new preset.
    settings_.WriteSetting(PresetSection, name, value);
}

QString MainControls::Read(const QString& name, const QString& fallback) const
{
    return settings_.ReadSetting(PresetSection, name, fallback);
}

// --- Equalizer and tone ------------------------------------------------------

void MainControls::EQ_Control_Apply(int Index)
{
    // The slider's value is the negative of the shown boost, because -200 is at the top. For v =
    // -60 the caption is built from +60 tenths (+6.0 dB) and the gain is about 1.995. The raw -60
    // is what gets stored, so a reload can set the slider directly.
    const int v = EQ_Control[Index]->value();
    const QString caption = DbText(-v);
    EQ_Setting[Index]->setText(caption);
    EQ_Control[Index]->setToolTip(caption);
    dsp_.EqBandGain[Index] = GainOfTenths(-v);
    Store(QStringLiteral("eq ") + QString::number(Index), QString::number(v));
    dsp_.BuildEqCurve();
}

void MainControls::EQ_Control_KeyPress(int Index, int& KeyAscii)
{
    // Any other key is left to the slider's own handling.
    if (KeyAscii != KeyZero)
        return;
    EQ_Control[Index]->setValue(0);
    EQ_Control_Apply(Index);
}

// Tone sliders are not inverted, so v is used as is. For v = -160 the label shows -16.0 dB and
// gain becomes 10^-0.8, about 0.158, written through the reference into the processing state.
void MainControls::ApplyTone(QSlider* slider, QLabel* label, double& gain, const QString& name)
{
    const int v = slider->value();
    gain = GainOfTenths(v);
    label->setText(DbText(v));
    slider->setToolTip(label->text());
    dsp_.BuildEqCurve();
    Store(name, QString::number(v));
}

void MainControls::sldBass_Apply()
{
    ApplyTone(sldBass, lblBass, dsp_.BassGain, QStringLiteral("Bass"));
}

void MainControls::sldTreble_Apply()
{
    ApplyTone(sldTreble, lblTreble, dsp_.TrebleGain, QStringLiteral("Treble"));
}

void MainControls::sldBass_KeyPress(int& KeyAscii)
{
    if (KeyAscii != KeyZero)
        return;
    sldBass->setValue(0);
    sldBass_Apply();
}

void MainControls::sldTreble_KeyPress(int& KeyAscii)
{
    if (KeyAscii != KeyZero)
        return;
    sldTreble->setValue(0);
    sldTreble_Apply();
}

void MainControls::mnu_ResetEqualizer_Click()
{
    // Every band is stored as "0" too, so that the preset holds the flat
    // equalizer the user sees. The labels of bands 1 to 9 keep their blank
    // before "db"; band 0's is rewritten by its apply handling.
    const QString flat = QStringLiteral("0.0 db");
    for (int i = 0; i < EqBandTotal; ++i) {
        EQ_Control[i]->setValue(0);
        dsp_.EqBandGain[i] = 1.0;
        EQ_Setting[i]->setText(flat);
        EQ_Control[i]->setToolTip(flat);
        if (i > 0)
            Store(QStringLiteral("eq ") + QString::number(i), QStringLiteral("0"));
    }
    // Band 0's apply stores its zero and rebuilds the curve once, after every band gain has
    // already been set to 1.0.
    EQ_Control_Apply(0);
    sldBass->setValue(0);
    sldBass_Apply();
    sldTreble->setValue(0);
    sldTreble_Apply();
}

void MainControls::cmdRest_Click()
{
    mnu_ResetEqualizer_Click();
}

bool MainControls::eventFilter(QObject* watched, QEvent* event)
{
    // The double-click is consumed here and never reaches the label.
    if (watched == lblSoundCard && event->type() == QEvent::MouseButtonDblClick) {
        lblSoundCard_DblClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys with no text, such as arrows and page keys, or with more than one character, skip
        // the zero handling.
        if (text.size() == 1 && text.front().unicode() < 128) {
            int KeyAscii = text.front().unicode();
            for (int i = 0; i < EqBandTotal; ++i)
                if (watched == EQ_Control[i])
                    EQ_Control_KeyPress(i, KeyAscii);
            if (watched == sldBass)
                sldBass_KeyPress(KeyAscii);
            else if (watched == sldTreble)
                sldTreble_KeyPress(KeyAscii);
        }
    }
    // The key goes on to the slider either way.
    return QWidget::eventFilter(watched, event);
}

// --- Gain, gate and AGC -------------------------------------------------------

void MainControls::chkAgcOn_Click()
{
    // AgcOn holds only 0 or 1, and the stored "On" value matches it.
    dsp_.AgcOn = chkAgcOn->isChecked() ? 1 : 0;
    Store(QStringLiteral("On"), QString::number(dsp_.AgcOn));
    if (dsp_.AgcOn != 0) {
        ShowAgcLayout();
    } else {
        ShowManualLayout();
        // SetProgress holds the bar at zero while GateClosed is set, so leaving AGC clears it to
        // let the meter show levels again.
        program_.GateClosed = false;
    }
}

void MainControls::cmbAttackTime_Click()
{
    const int entry = cmbAttackTime->currentIndex();
    // An index of -1, when nothing is selected, leaves the ramp as it is, but the current value is
    // still stored.
    if (entry >= 0 && entry < static_cast<int>(AttackRamps.size()))
        dsp_.AgcRampSamples = AttackRamps[entry];
    Store(QStringLiteral("Attacktime"), QString::number(dsp_.AgcRampSamples));
}

void MainControls::cmbHangTime_Click()
{
    const int entry = cmbHangTime->currentIndex();
    if (entry >= 0 && entry < static_cast<int>(HangWindows.size()))
        dsp_.AgcHangBlocks = HangWindows[entry];
    Store(QStringLiteral("HangTime"), QString::number(dsp_.AgcHangBlocks));
}

void MainControls::GateLevel_Apply()
{
    const int v = GateLevel->value();
    // Example: a value of 5 shows " 5". The slider's range is 0 to 100, so the leading blank is
    // added for every value it can hold.
    Label2->setText((v >= 0 ? QStringLiteral(" ") : QString()) + QString::number(v));
    Store(QStringLiteral("GateLevel"), QString::number(v));
}

void MainControls::sldManualGain_Apply()
{
    const QString text = QString::number(sldManualGain->value());
    lblGain->setText(text);
    Store(QStringLiteral("Manual Gain"), text);
}

void MainControls::ShowAgcLayout()
{
    // The AGC layout enables the attack and hang lists and the gate, and disables the manual gain
    // frame.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbAttackTime, cmbHangTime, Label1, Label3})
        w->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{sldManualGain, lblGain, Frame4})
        w->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{Frame3, GateLevel, Label2})
        w->setEnabled(true);
}

void MainControls::ShowManualLayout()
{
    // The manual layout leaves the gate's enabled state as the previous layout left it.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbAttackTime, cmbHangTime, Label1, Label3})
        w->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{Frame4, sldManualGain, lblGain})
        w->setEnabled(true);
}

// --- Level meter and device label --------------------------------------------

bool MainControls::GateEnabled()
{
    // In Qt, isEnabled is also false when any parent is disabled, so this follows Frame3 as well
    // as the slider.
    return GateLevel->isEnabled();
}

int MainControls::GateValue()
{
    return GateLevel->value();
}

void MainControls::SetInputLamp(LampColour colour)
{
    // The colour value packs red, green and blue as 0xRRGGBB, so 0xFF0000 gives (255, 0, 0).
    const auto rgb = static_cast<std::uint32_t>(colour);
    ADCOverload->SetColour(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

int MainControls::ManualGain()
{
    return sldManualGain->value();
}

void MainControls::RestMeterWhenIdle()
{
    // Blocks are still arriving while less than MeterRestAfter has passed since the last
    // SetProgress.
    if (meterClock() - lastBlock_ < MeterRestAfter)
        return;
    meterRest_->stop();
    // With no blocks, the bar is emptied and all four lamps go back to green, including the input
    // lamp that SetInputLamp sets; the next SetProgress restarts the timer.
    ProgreesLevel[0]->setValue(0);
    for (Lamp* lamp : {DACOverLoad, OverLoad[0], Caution[0], ADCOverload})
        lamp->SetColour(LampPalette::Green);
}

void MainControls::SetProgress(double level, double /*AvgLevel*/)
{
    lastBlock_ = meterClock();
    if (!meterRest_->isActive())
        meterRest_->start();

    QProgressBar* bar = ProgreesLevel[0];
    // While the gate is closed, the lamps keep their last colours.
    if (program_.GateClosed) {
        bar->setValue(0);
        return;
    }

    // The whole new state is worked out first and set once, so that a
    // block repaints only what changed, and each of those once.
    // The bar takes 0 to 32000 only. A level it cannot show lights the
    // output-overload lamp when it lies above the overload level and fills
    // the bar; any other such level ends the update here.
    QColor dac = LampPalette::Green;
    int value = 0;
    // Traced cases: 12345.6 shows 12346 with green lamps. 29000 fills the bar and turns caution
    // yellow. 31500 also turns overload red. 40000 also turns the output lamp red. -5 sets only
    // the output lamp green and leaves the bar and the other lamps unchanged.
    const double rounded = std::nearbyint(level);
    if (rounded >= 0.0 && rounded <= BarFullScale) {
        value = static_cast<int>(rounded);
    } else if (level > OverloadAbove) {
        dac = LampPalette::Red;
        value = BarFullScale;
    } else {
        DACOverLoad->SetColour(dac);
        return;
    }

    QColor overload = LampPalette::Green;
    QColor caution = LampPalette::Green;
    if (level > OverloadAbove) {
        value = BarFullScale;
        overload = LampPalette::Red;
        caution = LampPalette::Yellow;
    } else if (level > CautionAbove) {
        value = BarFullScale;
        caution = LampPalette::Yellow;
    }
    bar->setValue(value);
    DACOverLoad->SetColour(dac);
    OverLoad[0]->SetColour(overload);
    Caution[0]->SetColour(caution);
}

void MainControls::SetSoundCardLabel()
{
    // Device names are cut to 50 and 40 characters to keep the caption short; a system major
    // version below 6 adds Win2KInput.
    QString caption = QStringLiteral("Output is ") + program_.OutputDeviceName.left(50) +
                      QStringLiteral("   /   Input is ") + program_.InputDeviceName.left(40);
    if (program_.OsMajorVersion < 6)
        caption += QLatin1Char(' ') + program_.Win2KInput;
    lblSoundCard->setText(caption);
}

void MainControls::lblSoundCard_DblClick()
{
    // With no callback set, a double-click does nothing.
    if (showDeviceDialog)
        showDeviceDialog();
}

// --- Presets ------------------------------------------------------------------

void MainControls::ReloadDefaults()
{
    // The default band table is copied both into DefaultEqBands and into the processing state.
    DefaultEqBands = DefaultEqBandTable();
    dsp_.EqBands = DefaultEqBands;
}

void MainControls::GetRegistry()
{
    // Hand-edited values are tolerated: a text that is not a number loads
    // the value's default, and the sliders hold every value within their
    // ranges. "Attacktime" and "HangTime" are kept as they are (the block
    // processor bounds what it uses).
    dsp_.AgcRampSamples = WholeNumberOrDefault(Read(QStringLiteral("Attacktime"), QStringLiteral("88")), 88);
    dsp_.AgcHangBlocks = WholeNumberOrDefault(Read(QStringLiteral("HangTime"), QStringLiteral("23")), 23);

    // Any stored value other than 0 or 1 counts as on.
    int on = WholeNumberOrDefault(Read(QStringLiteral("On"), QStringLiteral("1")), 1);
    if (on != 0 && on != 1)
        on = 1;
    dsp_.AgcOn = on;
    // When the check state does not change, the handler does not run, so the layout is also chosen
    // explicitly below.
    chkAgcOn->setChecked(on == 1); // runs chkAgcOn_Click when the state changes

    // setValue clamps to 1 to 100, so a stored "500" becomes 100.
    sldManualGain->setValue(WholeNumberOrDefault(Read(QStringLiteral("Manual Gain"), QStringLiteral("30")), 30));
    lblGain->setText(QString::number(sldManualGain->value()));

    // GateLevel_Apply also writes the clamped value back into the preset.
    GateLevel->setValue(WholeNumberOrDefault(Read(QStringLiteral("GateLevel"), QStringLiteral("5")), 5));
    GateLevel_Apply();

    // A stored value that matches no entry leaves the list's index as it was.
    for (int entry = 0; entry < static_cast<int>(AttackRamps.size()); ++entry)
        if (dsp_.AgcRampSamples == AttackRamps[entry])
            cmbAttackTime->setCurrentIndex(entry);
    cmbAttackTime_Click();
    for (int entry = 0; entry < static_cast<int>(HangWindows.size()); ++entry)
        if (dsp_.AgcHangBlocks == HangWindows[entry])
            cmbHangTime->setCurrentIndex(entry);
    cmbHangTime_Click();

    if (dsp_.AgcOn != 0)
        ShowAgcLayout();
    else
        ShowManualLayout();

    dsp_.AgcMaxGain = AgcMaxGainOnLoad;

    for (int i = 0; i < EqBandTotal; ++i) {
        const QString text = Read(QStringLiteral("eq ") + QString::number(i), QStringLiteral("0"));
        // RoundedWithin keeps the band inside ±200 before the apply handler stores it again.
        EQ_Control[i]->setValue(RoundedWithin(LeadingNumber(text), BandMin, BandMax));
        EQ_Control_Apply(i);
    }
    sldBass->setValue(WholeNumberOrDefault(Read(QStringLiteral("Bass"), QStringLiteral("0")), 0));
    sldBass_Apply();
    sldTreble->setValue(WholeNumberOrDefault(Read(QStringLiteral("Treble"), QStringLiteral("0")), 0));
    sldTreble_Apply();

    // Every slot of the gain history starts at 50 after a load.
    dsp_.AgcGainHistory.fill(AgcHistoryOnLoad);
}

void MainControls::optPreset_Click(int Index)
{
    // The chosen section name is written under "Preset"/"PresetName", where ReadLastPresetName
    // finds it at the next start.
    PresetSection = PresetSectionName(Index);
    settings_.WriteSetting(QStringLiteral("Preset"), QStringLiteral("PresetName"), PresetSection);
    // The title uses a 1-based number: index 2 gives "[Preset 3]", and a name with no index shows
    // 1.
    const int shown = PresetIndexOfSection(PresetSection).value_or(0) + 1;
    window()->setWindowTitle(QString::fromLatin1(AppTitle) + QStringLiteral(" [Preset ") + QString::number(shown) +
                             QLatin1Char(']'));
    GetRegistry();
}

void MainControls::SelectPreset(int n)
{
    // setChecked on a button that is already checked emits no toggle, so the handler is called
    // directly; either way the preset loads once.
    if (optPreset[n]->isChecked())
        optPreset_Click(n);
    else
        optPreset[n]->setChecked(true); // runs optPreset_Click(n)
}

void MainControls::ReadLastPresetName()
{
    PresetSection =
        settings_.ReadSetting(QStringLiteral("Preset"), QStringLiteral("PresetName"), QStringLiteral("Preset0"));
}

void MainControls::LoadStartupPreset()
{
    // This first load uses the section read by ReadLastPresetName. SelectPreset then loads it
    // again through optPreset_Click, which also sets the title and stores the name.
    GetRegistry();
    const std::optional<int> last = PresetIndexOfSection(PresetSection);
    if (!last) {
        // A last-preset name with no index is reported, and preset 0 is loaded in its place.
        boxes_.MsgBox(QString::fromLatin1(CorruptLastPresetMessage), MsgStyle::Information);
        SelectPreset(0);
    } else {
        SelectPreset(*last);
    }
}

} // namespace tonquill
