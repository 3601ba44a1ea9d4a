// The device selection dialog: playback and capture device, sample rate,
// capture buffer size, the equalizer's high-pass corner and the start-up
// warnings. Always shown modally (ShowModal). Opening it stops the streams;
// OK stores the choices and restarts the engine, Cancel restarts or resumes
// the streams, and the close box, while no devices work, offers to try again
// or to end the program.
//
// The lists show items 2 onward of the device lists (item 1 is the system
// default entry); entry j stands for item j + 2, whose id OK stores.
#ifndef TONQUILL_AUDIO_FRM_DEVICES_H
#define TONQUILL_AUDIO_FRM_DEVICES_H

#include "device_dialog_engine.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tonquill {

struct AppServices;

class FrmDevices : public QDialog {
    Q_OBJECT
public:
    FrmDevices(AppServices& services, DeviceDialogEngine& engine, DeviceDialogWindow& window,
               QWidget* parent = nullptr);

    // Form_Load, then the dialog runs modally until it is unloaded.
    void ShowModal();
    // Closes the dialog from code (what OK, Cancel and shutdown do).
    void Unload();

    void Form_Load();
    void cmdOkay_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    // UnloadMode 0: the user's close box; any other value: code unloads it.
    void Form_QueryUnload(bool& Cancel, int UnloadMode);
    void sldHighPass_ShowValue();

    // The dialog's help topic: 360 before Windows 6, 350 from 6 on.
    int HelpContextID = 0;

    // Controls, by their form names.
    QGroupBox* Frame1 = nullptr; // "Sound Devices"
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cmbOutputMixer = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lblLineIn = nullptr;
    QComboBox* cmbLine = nullptr;
    QLabel* lblSampleRate = nullptr;
    QComboBox* cmbSampleRate = nullptr;
    std::array<QRadioButton*, 3> optBufferSize{};
    QLabel* Label2 = nullptr;
    QSlider* sldHighPass = nullptr;
    QLabel* lblHighPass = nullptr;
    QCheckBox* chkWarnings = nullptr;
    QPushButton* cmdOkay = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape: the same as the close box.
    void reject() override;

private:
    void BuildControls();
    // A device list, or nothing after telling the user why not.
    std::optional<DeviceList> TakeDeviceList(bool capture);
    // Fills a list with items 2.. and selects the entry whose id is stored.
    void FillList(QComboBox* list, std::vector<std::string>& ids, const DeviceList& devices, const QString& storedId);
    // OK's store of one device: the id of the chosen entry, checked against
    // a fresh device list. False (after a message) when it cannot be stored.
    bool StoreDevice(bool capture, QComboBox* list, const std::vector<std::string>& ids, const QString& valueName,
                     const QString& invalidMessage);
    QString WarningsSection() const;

    AppServices& services_;
    DeviceDialogEngine& engine_;
    DeviceDialogWindow& window_;
    // The ids of the listed devices, by entry.
    std::vector<std::string> outputIds_;
    std::vector<std::string> lineIds_;
    bool unloadingFromCode_ = false;
    // OK or Cancel is at work (a restart lets window events run meanwhile).
    bool working_ = false;
};

// The dialog's texts.
inline constexpr char SmallBuffersQuestion[] =
    "Using small buffers is not reccomended with sample rates higher then 22050.\r\rContinue ? ";
inline constexpr char SelectPlaybackMessage[] = "Please select valid Playback/Output device";
inline constexpr char SelectLineInputMessage[] = "Please select valid Line Input device";
inline constexpr char CancelNotSelectedQuestion[] =
    "You have not selected all the required sound devices.\rSelecting 'No' will end program.\rTry again ?";
inline constexpr char CloseNotWorkingQuestion[] =
    "There was an error with the selected sound devices\rYou must select 'Okay' to ensure proper "
    "initilazation of the sound card\rTry again ?";
inline constexpr char RestartFailedMessage[] = "Unable to Initialize Sound Devices";

// The sample rate of each entry of the rate list.
inline constexpr std::array<int, 4> SampleRateOfEntry = {44100, 32000, 22050, 16000};

} // namespace tonquill

#endif
