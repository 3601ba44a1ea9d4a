// The automatic level set-up, "Audio Level Setup": the user says whether the
// input device is wired to the card's microphone input or to its line input;
// Continue then puts the sound card controls window's controls at a starting
// point for that wiring (FrmSound::DoAuto), whose handlers write the card.
// Cancel and the close box change nothing.
//
// Shown modally (Show(true)) by the sound card controls window's "Auto Set".
#ifndef TONQUILL_MIXER_FRM_AUTO_SETUP_H
#define TONQUILL_MIXER_FRM_AUTO_SETUP_H

#include "sound_dialog_support.h"

#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tonquill {

class FrmSound;

class FrmAutoSetup : public FormDialog {
    Q_OBJECT
public:
    FrmAutoSetup(AppServices& services, FrmSound& sound, QWidget* parent = nullptr);

    void Form_Load() override;
    void optInput_Click(int Index);
    void cmdContinue_Click();
    void cmdCancel_Click();
    void Form_QueryUnload() override;

    QLabel* Label1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    std::array<QRadioButton*, 2> optInput{};
    QLabel* Label2 = nullptr;
    QPushButton* cmdContinue = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    FrmSound& sound_;
};

} // namespace tonquill

#endif
