// "Tone Controls": the sound card's own bass, mid-range and treble, in whole
// dB over the range the card reports, written to the card through
// libcardctl.so at every move. Opened modally from the sound controls
// window's "Tone" button; it stores nothing but its window position.
#ifndef TONQUILL_MIXER_FRM_VISTA_TONE_H
#define TONQUILL_MIXER_FRM_VISTA_TONE_H

#include "cardctl_calls.h"
#include "sound_dialog_support.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tonquill {

class FrmVistaTone : public FormDialog {
    Q_OBJECT
public:
    FrmVistaTone(AppServices& services, CardCtlCalls& card, QWidget* parent = nullptr);

    // Handlers, by the controls' names.
    void Form_Load() override;
    void Form_QueryUnload() override;
    void cmdFlat_Click();
    void cmdClose_Click();
    void sldBass_Apply();
    void sldMid_Apply();
    void sldTreble_Apply();

    QLabel* lblBass = nullptr;
    QSlider* sldBass = nullptr;
    QLabel* lblBassValue = nullptr;
    QLabel* lblMid = nullptr;
    QSlider* sldMid = nullptr;
    QLabel* lblMidValue = nullptr;
    QLabel* lblTreble = nullptr;
    QSlider* sldTreble = nullptr;
    QLabel* lblTrebleValue = nullptr;
    QPushButton* cmdFlat = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    using ToneGetter = LateFunction<int32_t(double*, int32_t*)> CardCtlCalls::*;
    using ToneSetter = LateFunction<int32_t(double, int32_t*)> CardCtlCalls::*;
    // A row of Form_Load: the card's level rounded to whole dB, written back
    // through the row's handler; a failed read disables the row.
    void LoadRow(ToneGetter get, QSlider* slider, void (FrmVistaTone::*apply)(), QLabel* name, QLabel* value);
    // A row's handler: the slider's dB to the card, and to the value label.
    void ApplyRow(ToneSetter set, QSlider* slider, QLabel* value);

    CardCtlCalls& card_;
};

// A tone level as its label shows it: "-6 dB", "0 dB", "12 dB".
QString ToneValueText(int db);

} // namespace tonquill

#endif
