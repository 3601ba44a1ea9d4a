// The controls of the main window: the equalizer and tone sliders, the AGC,
// manual-gain and gate groups, the level meter with its lamps, the device
// label and the six presets, with their handlers.
//
// The handlers write the processing state that the block processor reads
// and store every preset value at once in the current preset's section.
// A slider's value handling runs on the user's moves only (mouse, wheel and
// keyboard); a value set by the program runs none of it. A check box runs
// its click handling whenever its state changes, and selecting a preset's
// option button always runs the preset's click handling.
#ifndef TONQUILL_APP_MAIN_CONTROLS_H
#define TONQUILL_APP_MAIN_CONTROLS_H

#include "block_processor.h"
#include "lamp.h"
#include "presets.h"

#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace tonquill {

struct ProgramState;
class SettingsStore;
class MessageBoxes;

class MainControls : public QWidget, public BlockProcessorWindow {
public:
    MainControls(ProcessingState& dsp, ProgramState& program, SettingsStore& settings, MessageBoxes& boxes,
                 QWidget* parent = nullptr);

    // --- Equalizer and tone -------------------------------------------------
    void EQ_Control_Apply(int Index);
    void EQ_Control_KeyPress(int Index, int& KeyAscii);
    void sldBass_Apply();
    void sldTreble_Apply();
    void sldBass_KeyPress(int& KeyAscii);
    void sldTreble_KeyPress(int& KeyAscii);
    void mnu_ResetEqualizer_Click();
    void cmdRest_Click();

    // --- Gain, gate and AGC ---------------------------------------------------
    void chkAgcOn_Click();
    void cmbAttackTime_Click();
    void cmbHangTime_Click();
    void GateLevel_Apply();
    void sldManualGain_Apply();
    void ShowAgcLayout();
    void ShowManualLayout();

    // --- Level meter and device label ----------------------------------------
    // When no block has come for MeterRestAfter (a stream lost, a device
    // unplugged), the bar and the four lamps go to rest: the empty bar and
    // green lamps of a window that has had no audio yet. A timer looks every
    // MeterRestCheck while blocks come, and stands while the meter rests.
    static constexpr std::chrono::milliseconds MeterRestAfter{1000};
    static constexpr std::chrono::milliseconds MeterRestCheck{250};
    void RestMeterWhenIdle();
    // The clock that blocks are timed by (tests set their own).
    std::function<std::chrono::steady_clock::time_point()> meterClock = std::chrono::steady_clock::now;
    void SetSoundCardLabel();
    // Shows the device dialog modally and returns when it closes.
    void lblSoundCard_DblClick();
    // How the window shows the device dialog.
    std::function<void()> showDeviceDialog;

    // --- Presets ---------------------------------------------------------------
    void ReloadDefaults();
    void GetRegistry();
    void optPreset_Click(int Index);
    // Switches option button n on, which runs optPreset_Click(n).
    void SelectPreset(int n);
    // The start-up's preset steps: the stored name of the last preset read
    // early (the device dialog's offer loads it), then its load and the
    // selection of its option button (preset 0, after a message, when the
    // stored name does not end in a digit 0 to 5).
    void ReadLastPresetName();
    void LoadStartupPreset();

    // --- What the block processor asks of the window -------------------------
    bool GateEnabled() override;
    int GateValue() override;
    void SetInputLamp(LampColour colour) override;
    int ManualGain() override;
    void SetProgress(double level, double AvgLevel) override;

    // The section of the current preset.
    QString PresetSection;
    EqBandTable DefaultEqBands{};

    // Controls, by their form names.
    QGroupBox* Frame1 = nullptr; // "EQ Controls"
    std::array<QSlider*, EqBandTotal> EQ_Control{};
    std::array<QLabel*, EqBandTotal> EQ_Setting{};
    std::array<QLabel*, EqBandTotal> CenterFreq{};
    QSlider* sldBass = nullptr;
    QSlider* sldTreble = nullptr;
    QLabel* lblBass = nullptr;
    QLabel* lblTreble = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;

    QGroupBox* Frame5 = nullptr; // "AGC"
    QCheckBox* chkAgcOn = nullptr;
    QComboBox* cmbAttackTime = nullptr;
    QComboBox* cmbHangTime = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;

    QGroupBox* Frame4 = nullptr; // "Manual Gain"
    QSlider* sldManualGain = nullptr;
    QLabel* lblGain = nullptr;

    QGroupBox* Frame3 = nullptr; // "Gate"
    QSlider* GateLevel = nullptr;
    QLabel* Label2 = nullptr;

    QGroupBox* Frame2 = nullptr; // "Levels / Gain"
    std::array<QProgressBar*, 1> ProgreesLevel{};
    Lamp* DACOverLoad = nullptr;
    std::array<Lamp*, 1> OverLoad{};
    std::array<Lamp*, 1> Caution{};
    Lamp* ADCOverload = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;

    QGroupBox* Frame6 = nullptr; // "Presets"
    std::array<QRadioButton*, PresetCount> optPreset{};
    QPushButton* cmdRest = nullptr;

    QLabel* lblSoundCard = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildEqFrame();
    void BuildAgcFrames();
    void BuildLevelFrame();
    void BuildPresetFrame();
    void LayOut();
    // The bass or treble handling: gain, label, tooltip, curve, store.
    void ApplyTone(QSlider* slider, QLabel* label, double& gain, const QString& name);
    void Store(const QString& name, const QString& value);
    QString Read(const QString& name, const QString& fallback) const;

    ProcessingState& dsp_;
    ProgramState& program_;
    SettingsStore& settings_;
    MessageBoxes& boxes_;
    QButtonGroup* presetGroup_ = nullptr;
    QTimer* meterRest_ = nullptr; // runs while the meter shows blocks
    std::chrono::steady_clock::time_point lastBlock_;
};

// The message shown when the stored last preset is not one of the six.
inline constexpr char CorruptLastPresetMessage[] =
    "Corrupt Registry entry for last Preset used.\rResetting to Preset 1";

} // namespace tonquill

#endif
