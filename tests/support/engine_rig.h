// A sound engine over the virtual sound card, with a signal core set up as
// the start-up leaves it, recording windows, virtual mixers and a recording
// cardctl.
#ifndef TONQUILL_TESTS_AUDIO_ENGINE_RIG_H
#define TONQUILL_TESTS_AUDIO_ENGINE_RIG_H

#include "dsp_rig.h"
#include "mixer_control.h"
#include "sound_engine.h"
#include "test_app_services.h"
#include "test_sound_platform.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tonquill::test {

// What the engine asks of the main window, recorded.
class RecordingEngineWindow : public SoundEngineWindow {
public:
    void SetDeviceLabel(const QString& caption) override { labels.push_back(caption); }
    void ShowDeviceDialogModal() override
    {
        ++dialogs;
        if (onDialog)
            onDialog();
    }
    void SetBusyPointer(bool busy) override { pointer.push_back(busy); }
    std::uintptr_t WindowHandle() override { return 42; }

    std::vector<QString> labels;
    int dialogs = 0;
    std::function<void()> onDialog;
    std::vector<bool> pointer; // every change, in order
};

// Sets a core up as the start-up does, with a curve that is not flat (the
// fourth band doubled, the treble halved), so the engine's output differs
// from what it captured.
inline void PrepareCore(ProcessingState& dsp, const ProgramState& program)
{
    CoreGains gains;
    gains.bands[3] = 2.0;
    gains.treble = 0.5;
    SetUpCore(dsp, program, gains);
}

// A test tone on both channels, different per channel, never silent.
inline std::int16_t TestSignal(std::int64_t frame, int channel)
{
    const double t = static_cast<double>(frame) / 22050.0;
    const double f = channel == 0 ? 440.0 : 1230.0;
    return static_cast<std::int16_t>(std::lround(9000.0 * std::sin(2 * std::numbers::pi * f * t) +
                                                 2000.0 * std::sin(2 * std::numbers::pi * 97.0 * t)));
}

// A capture signal that numbers its frames (from CountingBase on, so that
// no frame is silent): a block the engine reads tells which frames of the
// captured stream it holds.
inline constexpr std::int64_t CountingBase = 1 << 16;

inline std::int16_t CountingSignal(std::int64_t frame, int channel)
{
    const std::int64_t n = frame + CountingBase;
    return static_cast<std::int16_t>(channel == 0 ? n & 0x7fff : (n >> 15) & 0x7fff);
}

// The frames of the counting signal in the blocks the engine processed, in
// order: the first frame of each, and how many mixed frames of different
// laps. Silent blocks (nothing captured there yet) are left out.
class HandledBlocks {
public:
    void Watch(RecordingWindow& window, const SampleBlock& captureBlock)
    {
        window.onBlock = [this, &captureBlock] { Add(captureBlock); };
    }

    void Add(const SampleBlock& block)
    {
        if (std::all_of(block.begin(), block.end(), [](std::int16_t s) { return s == 0; }))
            return;
        const std::int64_t first = Frame(block, 0);
        for (int f = 1; f < 2048; ++f)
            if (Frame(block, f) != first + f) {
                ++mixed;
                break;
            }
        starts.push_back(first);
    }

    // A block processed twice, or after a later one: the first such index.
    std::optional<std::size_t> FirstRepeat() const
    {
        for (std::size_t i = 1; i < starts.size(); ++i)
            if (starts[i] <= starts[i - 1])
                return i;
        return std::nullopt;
    }

    // Blocks never processed between the first and the last processed one.
    std::int64_t Missing() const
    {
        std::int64_t missing = 0;
        for (std::size_t i = 1; i < starts.size(); ++i)
            missing += std::max<std::int64_t>((starts[i] - starts[i - 1]) / 2048 - 1, 0);
        return missing;
    }

    std::vector<std::int64_t> starts;
    int mixed = 0;

private:
    static std::int64_t Frame(const SampleBlock& block, int frame)
    {
        return block[2 * frame] + (static_cast<std::int64_t>(block[2 * frame + 1]) << 15) - CountingBase;
    }
};

struct EngineRig {
    explicit EngineRig(int os = 6, int sizeKiB = 16)
    {
        t.state.OsMajorVersion = os;
        t.state.SampleRateHz = 22050;
        t.settings.WriteSetting(QStringLiteral("SoundCard"), QStringLiteral("Size"), QString::number(sizeKiB));
        PrepareCore(dsp, t.state);
        mixers.AddDescription(sound.mixerDescription);
        sound.card->SetCaptureSignal(TestSoundPlatform::CaptureId, TestSignal);
    }

    SoundEngine& Engine()
    {
        if (!engine)
            engine.emplace(SoundEngine::Parts{t.services, dsp, processorWindow, bufmath, OutputMixer, LineInMixer,
                                              *sound.endpoints, window, sound.card, sound.desktop.path()});
        return *engine;
    }

    // Device creation, notifications, silence and capture, as the start-up runs them.
    bool Start()
    {
        SoundEngine& e = Engine();
        if (!e.CreateDevices() || !e.SetEvents())
            return false;
        e.EraseSoundBuff();
        e.StartLooping();
        return true;
    }

    // Runs the card for one block and hands its notifications to the engine.
    void Block()
    {
        sound.card->Advance(2048);
        sound.poster->RunPending();
    }

    // The bytes a block holds, as a vector.
    static std::vector<std::byte> Bytes(const SampleBlock& block)
    {
        std::vector<std::byte> out(8192);
        std::memcpy(out.data(), block.data(), 8192);
        return out;
    }

    // The captured block k of a signal.
    static SampleBlock CapturedBlock(std::int64_t k, const VirtualSoundCard::Signal& signal = TestSignal)
    {
        SampleBlock block{};
        for (int f = 0; f < 2048; ++f) {
            block[2 * f] = signal(k * 2048 + f, 0);
            block[2 * f + 1] = signal(k * 2048 + f, 1);
        }
        return block;
    }

    TestAppServices t;
    TestSoundPlatform sound;
    BufMathCalls bufmath;
    ProcessingState dsp{t.state, bufmath};
    RecordingWindow processorWindow;
    VirtualMixerBackend mixers;
    MixerControl OutputMixer{mixers};
    MixerControl LineInMixer{mixers};
    RecordingEngineWindow window;
    std::optional<SoundEngine> engine;
};

} // namespace tonquill::test

#endif
