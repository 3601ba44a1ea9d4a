// "Tone Controls": the sound card's own bass, mid-range and treble, in whole
// dB over the range the card reports, written to the card through
// libcardctl.so at every move. Opened modally from the sound controls
// window's "Tone" button; it stores nothing but its window position.
#ifndef TONQUILL_MIXER_FRM_VISTA_TONE_H
#define TONQUILL_MIXER_FRM_VISTA_TONE_H

#include "cardctl_calls.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

namespace tonquill {

struct AppServices;

class FrmVistaTone : public QDialog {
    Q_OBJECT
public:
    FrmVistaTone(AppServices& services, CardCtlCalls& card, QWidget* parent = nullptr);

    // Loads the window (when it is not loaded) and shows it; modal returns
    // when it has been closed.
    void Show(bool modal);
    // Closes the window; its unload handling runs once per load.
    void Unload();
    bool Loaded() const { return loaded_; }

    // Handlers, by the controls' names.
    void Form_Load();
    void Form_QueryUnload();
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

public slots:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using ToneGetter = LateFunction<int32_t(double*, int32_t*)> CardCtlCalls::*;
    using ToneSetter = LateFunction<int32_t(double, int32_t*)> CardCtlCalls::*;
    // A row of Form_Load: the card's level rounded to whole dB, written back
    // through the row's handler; a failed read disables the row.
    void LoadRow(ToneGetter get, QSlider* slider, void (FrmVistaTone::*apply)(), QLabel* name, QLabel* value);
    // A row's handler: the slider's dB to the card, and to the value label.
    void ApplyRow(ToneSetter set, QSlider* slider, QLabel* value);
    void Guard(void (FrmVistaTone::*handler)());

    AppServices& services_;
    CardCtlCalls& card_;
    bool loaded_ = false;
};

// A tone level as its label shows it: "-6 dB", "0 dB", "12 dB".
QString ToneValueText(int db);

} // namespace tonquill

#endif
