// The sound card controls window over virtual cards: test services, a host
// standing in for the main window, and a backend that records every write.
#ifndef TONQUILL_TESTS_MIXER_SOUND_DIALOG_RIG_H
#define TONQUILL_TESTS_MIXER_SOUND_DIALOG_RIG_H

#include "frm_sound.h"
#include "sound_controls_setup.h"

#include "mixer_test_support.h"
#include "test_app_services.h"

#include <QApplication>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tonquill::test {

// The main window's part: its two mixer instances, the slot set-up over
// them, and the device label (recorded: what Win2KInput held at each call).
class TestSoundHost : public SoundControlsHost {
public:
    TestSoundHost(MixerBackend& backend, ProgramState& state) : output(backend), lineIn(backend), state_(state) {}

    MixerControl& OutputMixer() override { return output; }
    MixerControl& LineInMixer() override { return lineIn; }
    void SetUpSoundControls() override
    {
        ++setUps;
        tonquill::SetUpSoundControls(state_, output, lineIn);
    }
    void SetSoundCardLabel() override { labels.push_back(state_.Win2KInput); }

    MixerControl output;
    MixerControl lineIn;
    int setUps = 0;
    std::vector<QString> labels;

private:
    ProgramState& state_;
};

// Passes everything to a virtual backend and keeps the name of every
// control written, in order.
class RecordingBackend : public MixerBackend {
public:
    int DeviceCount() override { return cards.DeviceCount(); }
    MixerDeviceInfo Device(int index) override { return cards.Device(index); }
    std::vector<int32_t> Read(const MixerAddress& address) override { return cards.Read(address); }
    void Write(const MixerAddress& address, const std::vector<int32_t>& values) override
    {
        cards.Write(address, values);
        for (int i = 0; i < cards.DeviceCount(); ++i) {
            const MixerDeviceInfo info = cards.Device(i);
            if (info.key == address.key)
                written.push_back(
                    info.destinations[address.destination].lines[address.line].controls[address.control].name);
        }
    }

    VirtualMixerBackend cards;
    std::vector<std::string> written;
};

class SoundDialogTest : public ::testing::Test {
protected:
    SoundDialogTest()
    {
        t.state.OsMajorVersion = 5;
        t.state.InputDeviceName = QStringLiteral("Classic Card Analog");
        LoadFixtures(backend.cards, {"classic.mixer", "sound_dialog.mixer"});
    }

    // Opens the window (not modal) on a card, as the menu item does.
    void Open(const std::string& card) { Open(card, card); }
    void Open(const std::string& output, const std::string& lineIn)
    {
        SelectDevice(host.output, output);
        SelectDevice(host.lineIn, lineIn);
        dialog = std::make_unique<FrmSound>(t.services, host);
        dialog->show();
        // Let the window's activation (a second refresh) come and go.
        QApplication::processEvents();
    }

    std::vector<int32_t> Card(const std::string& device, const std::string& control) const
    {
        return backend.cards.Values(device, control);
    }
    int32_t Switch(const std::string& device, const std::string& control) const { return Card(device, control).at(0); }
    // Both channels of the fader of a line (a line code) on a destination
    // (1024 playback, 1025 recording).
    std::vector<int32_t> Fader(const std::string& device, int16_t destination, int16_t line)
    {
        MixerControl mixer(backend);
        SelectDevice(mixer, device);
        float left = 0, right = 0;
        if (mixer.SelectVolumeControl(destination, line, left, right) != 0)
            return {};
        return {mixer.GetControlValue(0), mixer.GetControlValue(1)};
    }
    // Both mixers' whole state, to show that nothing changed.
    std::string CardState(const std::string& device)
    {
        MixerControl mixer(backend);
        SelectDevice(mixer, device);
        int16_t flags = 0;
        return mixer.SaveMixerState(flags);
    }
    // Puts a control of a card at a value, as another program would.
    void SetCard(const std::string& device, const std::string& control, std::vector<int32_t> values)
    {
        MixerControl mixer(backend);
        SelectDevice(mixer, device);
        for (int16_t d = 0; d < static_cast<int16_t>(mixer.Layout().destinations.size()); ++d) {
            mixer.SetDestinationIndex(d);
            for (int16_t l = 0; l < mixer.LineCount(); ++l) {
                mixer.SetLineIndex(l);
                for (int16_t c = 0; c < mixer.ControlCount(); ++c) {
                    mixer.SetControlIndex(c);
                    if (mixer.SelectionName() == control) {
                        backend.Write(MixerAddress{mixer.Layout().key, d, l, c}, values);
                        return;
                    }
                }
            }
        }
        FAIL() << "no control " << control;
    }

    // A user's move of a slider to a value: the program puts it one step
    // away, the user presses the arrow key.
    static void MoveSlider(QSlider* slider, int value)
    {
        slider->setValue(value == 0 ? 1 : value - 1);
        QTest::keyClick(slider, value == 0 ? Qt::Key_Left : Qt::Key_Right);
        ASSERT_EQ(slider->value(), value);
    }

    QString Stored(const QString& section, const QString& name) const
    {
        return t.settings.ReadSetting(section, name, QStringLiteral("<none>"));
    }

    TestAppServices t;
    RecordingBackend backend;
    TestSoundHost host{backend, t.state};
    std::unique_ptr<FrmSound> dialog;
};

} // namespace tonquill::test

#endif
