/*
 * Builds the tone controls window's three rows of label, slider and dB value, and moves each row's
 * whole-dB level between its slider and the card through the CardCtlCalls getters and setters.
 * Form_Load gives all three sliders the range the card reports before any level is read, so each
 * level is held to that range. Each row's handler then writes the slider's value back to the card
 * and sets the row's value label. User moves and button clicks reach the handlers through Guard,
 * and Form_QueryUnload stores only the window placement.
 */
#include "frm_vista_tone.h"

#include "app_services.h"
#include "slider_moves.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <tuple>

namespace tonquill {

QString ToneValueText(int db)
{
    return QString::number(db) + QStringLiteral(" dB");
}

FrmVistaTone::FrmVistaTone(AppServices& services, CardCtlCalls& card, QWidget* parent)
    : FormDialog(services, parent), card_(card)
{
    setObjectName(QStringLiteral("frmVistaTone"));
    setWindowTitle(QStringLiteral("Tone Controls"));

    auto label = [this](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // The form's own range; Form_Load replaces it with the card's.
    auto slider = [this](const char* name, const char* toolTip) {
        return MakeHorizontalSlider(0, 10, 1, 1, 1, QString::fromLatin1(name), QString::fromLatin1(toolTip), this);
    };
    lblBass = label("lblBass", QStringLiteral("Bass : "));
    sldBass = slider("sldBass", " Adjust Bass Response ");
    lblBassValue = label("lblBassValue", {});
    lblMid = label("lblMid", QStringLiteral("Mid Range : "));
    sldMid = slider("sldMid", " Adjust Midrange Response ");
    lblMidValue = label("lblMidValue", {});
    lblTreble = label("lblTreble", QStringLiteral("Treble : "));
    sldTreble = slider("sldTreble", " Adjust Treble Response ");
    lblTrebleValue = label("lblTrebleValue", {});
    cmdFlat = new QPushButton(QStringLiteral("Flat"), this);
    cmdFlat->setObjectName(QStringLiteral("cmdFlat"));
    cmdFlat->setAutoDefault(false);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);

    auto* rows = new QGridLayout;
    int row = 0;
    for (auto [name, control, value] :
         {std::tuple{lblBass, sldBass, lblBassValue}, std::tuple{lblMid, sldMid, lblMidValue},
          std::tuple{lblTreble, sldTreble, lblTrebleValue}}) {
        control->setMinimumWidth(220);
        // The value column is at least as wide as "-99 dB" plus 8 pixels, so a label's changing
        // text does not push the slider. The fixed-size layout below keeps the window at the size
        // these minimums give.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-99 dB")) + 8);
        rows->addWidget(name, row, 0, Qt::AlignRight);
        rows->addWidget(control, row, 1);
        rows->addWidget(value, row, 2);
        ++row;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdFlat);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Handlers run through Guard. Where Form_Load and cmdFlat_Click set a value in code, they call
    // the matching handler themselves right after.
    OnUserMove(sldBass, [this] { Guard(&FrmVistaTone::sldBass_Apply); });
    OnUserMove(sldMid, [this] { Guard(&FrmVistaTone::sldMid_Apply); });
    OnUserMove(sldTreble, [this] { Guard(&FrmVistaTone::sldTreble_Apply); });
    connect(cmdFlat, &QPushButton::clicked, this, [this] { Guard(&FrmVistaTone::cmdFlat_Click); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { Guard(&FrmVistaTone::cmdClose_Click); });
}

void FrmVistaTone::Form_Load()
{
    services_.windows.SetFormFont(this);
    // The size is settled after the form font is set, so PlaceWindow works with the window's final
    // size.
    adjustSize();
    services_.windows.PlaceWindow(this);

    // All three sliders take the one range the library reports (that of the
    // first tone control the card has); the step is not used.
    double minimum = 0.0, maximum = 0.0, step = 0.0;
    card_.GetEQRange(&minimum, &maximum, &step);
    for (QSlider* slider : {sldBass, sldMid, sldTreble}) {
        // The range is set before LoadRow sets any value, so every level read is held to the
        // card's range. For example, a range of -12.0 to 12.0 gives sliders from -12 to 12.
        slider->setMinimum(RoundHalfEven(minimum));
        slider->setMaximum(RoundHalfEven(maximum));
    }

    // Each row reads its level, writes it back and may be disabled on its own, so one failed read
    // leaves the other rows working.
    LoadRow(&CardCtlCalls::GetBass, sldBass, &FrmVistaTone::sldBass_Apply, lblBass, lblBassValue);
    LoadRow(&CardCtlCalls::GetMidRange, sldMid, &FrmVistaTone::sldMid_Apply, lblMid, lblMidValue);
    LoadRow(&CardCtlCalls::GetTreble, sldTreble, &FrmVistaTone::sldTreble_Apply, lblTreble, lblTrebleValue);
}

void FrmVistaTone::LoadRow(ToneGetter get, QSlider* slider, void (FrmVistaTone::*apply)(), QLabel* name, QLabel* value)
{
    double db = 0.0;
    int32_t status = 0;
    (card_.*get)(&db, &status);
    // A level outside the card's own range is held to the slider's range,
    // and that is what the handler writes back.
    slider->setValue(RoundHalfEven(db));
    (this->*apply)();
    // A non-zero status disables the slider and both of the row's labels. Nothing in this window
    // enables them again.
    if (status != 0) {
        slider->setEnabled(false);
        name->setEnabled(false);
        value->setEnabled(false);
    }
}

void FrmVistaTone::ApplyRow(ToneSetter set, QSlider* slider, QLabel* value)
{
    // The setter's status is not examined. The label shows the slider's value whether or not the
    // write took.
    int32_t status = 0;
    (card_.*set)(static_cast<double>(slider->value()), &status);
    value->setText(ToneValueText(slider->value()));
}

void FrmVistaTone::sldBass_Apply()
{
    ApplyRow(&CardCtlCalls::SetBass, sldBass, lblBassValue);
}

void FrmVistaTone::sldMid_Apply()
{
    ApplyRow(&CardCtlCalls::SetMidRange, sldMid, lblMidValue);
}

void FrmVistaTone::sldTreble_Apply()
{
    ApplyRow(&CardCtlCalls::SetTreble, sldTreble, lblTrebleValue);
}

void FrmVistaTone::cmdFlat_Click()
{
    // A range without 0 takes its nearest end: the slider holds the value
    // to its range, and the handler writes what the slider shows.
    sldBass->setValue(0);
    sldBass_Apply();
    sldMid->setValue(0);
    sldMid_Apply();
    sldTreble->setValue(0);
    sldTreble_Apply();
}

void FrmVistaTone::cmdClose_Click()
{
    Unload();
}

void FrmVistaTone::Form_QueryUnload()
{
    // Only the placement is saved. The levels live on the card, which every move has already
    // written.
    services_.windows.SaveWindowPlacement(this);
}

} // namespace tonquill
