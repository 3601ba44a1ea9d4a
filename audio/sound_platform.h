// What the engine runs on, chosen by the operating-system path: the sound
// driver, cardctl's calls and the desktop folder of the diagnostic files.
#ifndef TONQUILL_AUDIO_SOUND_PLATFORM_H
#define TONQUILL_AUDIO_SOUND_PLATFORM_H

#include "sound_engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace tonquill {

class CardCtlCalls;
class MixerBackend;
class UiPoster;

// The sound driver of a path: the sound server's from 6 on, ALSA's PCM
// devices below.
std::shared_ptr<SoundDriver> MakeSoundDriver(int osMajorVersion, std::shared_ptr<UiPoster> poster);

// cardctl's two device-creation calls through the late binding.
class LateBoundEndpointCard : public EndpointCard {
public:
    explicit LateBoundEndpointCard(CardCtlCalls& calls) : calls_(calls) {}
    std::int32_t CloseSoundCard() override;
    std::int32_t OpenSoundCard(const std::string& playback, const std::string& micRecord,
                               const std::string& lineRecord) override;

private:
    CardCtlCalls& calls_;
};

// Where the main window's engine and mixer controls come from. The program
// uses DefaultSoundPlatform(); tests hand in virtual cards and mixers.
struct SoundPlatform {
    std::function<std::shared_ptr<SoundDriver>(int osMajorVersion)> soundDriver;
    std::function<std::unique_ptr<MixerBackend>(int osMajorVersion)> mixerBackend;
    std::string libraryFolder; // where libcardctl.so lies
    // cardctl's device-creation calls; none: through libcardctl.so.
    std::shared_ptr<EndpointCard> card;
    QString desktopFolder; // where the diagnostic files go
};

// The real drivers of each path, posting notifications through Qt's event
// loop; a mixer backend that cannot reach its devices leaves the mixer
// controls without devices.
SoundPlatform DefaultSoundPlatform();

// The user's desktop folder (the XDG desktop directory), or the home folder
// when there is none.
QString DesktopFolder();

} // namespace tonquill

#endif
