// A sound platform for engine and window tests: a virtual sound card with
// one capture and one playback device, virtual mixer devices named after
// them, a recording stand-in for cardctl and a desktop folder of its own.
//
//   TestSoundPlatform sound;
//   FrmMain window{t.services, sound.Platform()};
//   ... sound.card->Advance(frames); sound.poster->RunPending(); ...
#ifndef TONQUILL_TESTS_TEST_SOUND_PLATFORM_H
#define TONQUILL_TESTS_TEST_SOUND_PLATFORM_H

#include "late_library.h"
#include "sound_platform.h"
#include "virtual_mixer.h"
#include "virtual_sound_card.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace tonquill::test {

// cardctl's device-creation calls, recorded and answered from fields.
class RecordingEndpointCard : public EndpointCard {
public:
    struct Open {
        std::string playback, micRecord, lineRecord;
    };

    std::int32_t CloseSoundCard() override
    {
        ++closes;
        if (missing)
            throw LibraryError(LibraryError::FileNotFound, "libcardctl.so: cannot open shared object file");
        return 0;
    }
    std::int32_t OpenSoundCard(const std::string& playback, const std::string& micRecord,
                               const std::string& lineRecord) override
    {
        if (missing)
            throw LibraryError(LibraryError::FileNotFound, "libcardctl.so: cannot open shared object file");
        opens.push_back({playback, micRecord, lineRecord});
        return openResult;
    }

    bool missing = false; // the library cannot be loaded
    std::int32_t openResult = 0;
    int closes = 0;
    std::vector<Open> opens;
};

// Mixer devices named exactly as the test card's two devices.
inline constexpr char TestMixerDevices[] = "device Speakers (Test Card)\n"
                                           "destination 1024 Playback\n"
                                           "line 32 Master\n"
                                           "control 133 Volume = 40000 40000\n"
                                           "control 453 Mute = 0\n"
                                           "device Line In (Test Card)\n"
                                           "destination 1025 Recording\n"
                                           "line 32 Master\n"
                                           "control 133 Volume = 30000 30000\n"
                                           "control 453 Mute = 0\n";

// Puts libbufmath.so (beside the test program) into the folder that the
// window takes for the program's folder.
inline void ProvideBufMath(const QString& programFolder)
{
    QFile::link(QString::fromStdString(ProgramFolder()) + QStringLiteral("/libbufmath.so"),
                programFolder + QStringLiteral("/libbufmath.so"));
}

struct TestSoundPlatform {
    static constexpr const char* CaptureId = "test_line_in";
    static constexpr const char* PlaybackId = "test_speakers";
    static constexpr const char* CaptureDescription = "Line In (Test Card)";
    static constexpr const char* PlaybackDescription = "Speakers (Test Card)";

    TestSoundPlatform()
    {
        card->AddCaptureDevice({CaptureId, CaptureDescription, "test.module"});
        card->AddPlaybackDevice({PlaybackId, PlaybackDescription, "test.module"});
    }

    SoundPlatform Platform()
    {
        SoundPlatform platform;
        platform.soundDriver = [this](int) { return std::static_pointer_cast<SoundDriver>(card); };
        platform.mixerBackend = [this](int) -> std::unique_ptr<MixerBackend> {
            auto backend = std::make_unique<VirtualMixerBackend>();
            backend->AddDescription(mixerDescription);
            mixers = backend.get();
            return backend;
        };
        platform.libraryFolder = desktop.path().toStdString();
        platform.card = endpoints;
        platform.desktopFolder = desktop.path();
        return platform;
    }

    std::shared_ptr<ManualPoster> poster = std::make_shared<ManualPoster>();
    std::shared_ptr<VirtualSoundCard> card = std::make_shared<VirtualSoundCard>(poster);
    std::shared_ptr<RecordingEndpointCard> endpoints = std::make_shared<RecordingEndpointCard>();
    std::string mixerDescription = TestMixerDevices;
    VirtualMixerBackend* mixers = nullptr; // the window's, once it made them
    QTemporaryDir desktop;
};

} // namespace tonquill::test

#endif
