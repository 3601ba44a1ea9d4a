/*
 * Asks whether the input device is wired to the microphone input or the line input, then sets the
 * sound window's controls for that wiring. Form_Load shows the intro text with Continue disabled.
 * Picking a wiring runs optInput_Click, which describes the wiring, enables Continue and hands the
 * choice to the FrmSound given at construction. Continue runs that window's DoAuto and accepts,
 * Cancel rejects without touching the card, and the placement is saved at close for the next
 * PlaceWindow.
 */
#include "frm_auto_setup.h"

#include "app_services.h"
#include "frm_sound.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tonquill {

namespace {
constexpr int LabelWidth = 400; // pixels; the texts wrap within it
}

FrmAutoSetup::FrmAutoSetup(AppServices& services, FrmSound& sound, QWidget* parent)
    : FormDialog(services, parent), sound_(sound)
{
    setObjectName(QStringLiteral("frmAutoSetup"));
    setWindowTitle(QStringLiteral("Audio Level Setup"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setFixedWidth(LabelWidth);

    Frame2 = new QGroupBox(QStringLiteral("Input Device wired to"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    optInput[0] = new QRadioButton(QStringLiteral("Microphone"), Frame2);
    optInput[1] = new QRadioButton(QStringLiteral("Line In"), Frame2);
    auto* wiring = new QVBoxLayout(Frame2);
    for (int i = 0; i < 2; ++i) {
        optInput[i]->setObjectName(QStringLiteral("optInput%1").arg(i));
        wiring->addWidget(optInput[i]);
        // Index 0 is the microphone and 1 the line input; clicked comes only from the user, not
        // from setChecked.
        connect(optInput[i], &QRadioButton::clicked, this, [this, i] { optInput_Click(i); });
    }

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setFixedWidth(LabelWidth);

    cmdContinue = new QPushButton(QStringLiteral("Continue"), this);
    cmdContinue->setObjectName(QStringLiteral("cmdContinue"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdContinue, &QPushButton::clicked, this, [this] { cmdContinue_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {cmdContinue, cmdCancel}) {
        // With auto-default off, neither button becomes the default one when it takes focus.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addWidget(Frame2);
    all->addWidget(Label2);
    all->addLayout(buttons);
    // The window takes the height its wrapped texts need.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

void FrmAutoSetup::Form_Load()
{
    // Continue waits for a wiring to be chosen.
    cmdContinue->setEnabled(false);
    services_.windows.SetFormFont(this);
    // Room for the wiring text (two or three lines), so that the window does
    // not grow when a wiring is chosen.
    Label2->setMinimumHeight(Label2->fontMetrics().lineSpacing() * 3);
    // The text first, so that the window is placed at the size it shows at.
    Label1->setText(
        QStringLiteral("This will help you set the sound mixer controls and levels to good starting point.\n\n"
                       "Please make the appropriate selections as to how you are going to use the Tonquill"));
    services_.windows.PlaceWindow(this);
}

void FrmAutoSetup::optInput_Click(int Index)
{
    // Any index other than 0 gets the line-input text; the device name comes from the shared
    // program state.
    Label2->setText(
        QStringLiteral("The input device whether it is a microphone or the receiver audio is wired ") +
        (Index == 0 ? QStringLiteral("to the Microphone input on the ") : QStringLiteral("to the Line Input on the ")) +
        services_.state.InputDeviceName);
    cmdContinue->setEnabled(true);
    // Runs on every choice, so the last wiring clicked is what the sound window holds when
    // Continue runs.
    sound_.SetTxRX(Index);
}

void FrmAutoSetup::cmdContinue_Click()
{
    // The levels are set before the dialog closes, so the caller's modal Show(true) returns only
    // afterwards.
    sound_.DoAuto();
    done(QDialog::Accepted);
}

void FrmAutoSetup::cmdCancel_Click()
{
    done(QDialog::Rejected);
}

void FrmAutoSetup::Form_QueryUnload()
{
    // Stored here for PlaceWindow to use when the dialog is opened again.
    services_.windows.SaveWindowPlacement(this);
}

} // namespace tonquill
