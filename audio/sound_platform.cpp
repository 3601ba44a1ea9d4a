/*
 * Picks the sound driver and mixer backend by operating-system major version, binds cardctl's two
 * calls to an EndpointCard, and finds the desktop folder for the diagnostic files.
 * DefaultSoundPlatform only stores factories, so drivers and backends are made when the caller
 * asks for them.
 */
#include "sound_platform.h"

#include "alsa_sound_driver.h"
#include "cardctl_calls.h"
#include "late_library.h"
#include "pulse_mixer.h"
#include "pulse_sound_driver.h"
#include "virtual_mixer.h"

#include <QDir>
#include <QStandardPaths>

namespace tonquill {

std::shared_ptr<SoundDriver> MakeSoundDriver(int osMajorVersion, std::shared_ptr<UiPoster> poster)
{
    // 6 and up: PulseAudio; below: ALSA.
    if (osMajorVersion >= 6)
        return std::make_shared<PulseSoundDriver>(std::move(poster));
    return std::make_shared<AlsaSoundDriver>(std::move(poster));
}

std::int32_t LateBoundEndpointCard::CloseSoundCard()
{
    return calls_.CloseSoundCard();
}

std::int32_t LateBoundEndpointCard::OpenSoundCard(const std::string& playback, const std::string& micRecord,
                                                  const std::string& lineRecord)
{
    // The c_str pointers are valid only for the length of this call.
    return calls_.OpenSoundCard(playback.c_str(), micRecord.c_str(), lineRecord.c_str());
}

SoundPlatform DefaultSoundPlatform()
{
    SoundPlatform platform;
    platform.soundDriver = [](int os) { return MakeSoundDriver(os, std::make_shared<QtUiPoster>()); };
    platform.mixerBackend = [](int os) -> std::unique_ptr<MixerBackend> {
        // Only MixerError falls back to the virtual backend; any other exception leaves the
        // factory.
        try {
            return MakeMixerBackend(os);
        } catch (const MixerError&) {
            return std::make_unique<VirtualMixerBackend>();
        }
    };
    platform.libraryFolder = ProgramFolder();
    platform.desktopFolder = DesktopFolder();
    return platform;
}

QString DesktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // An empty location or a folder that does not exist falls back to the home folder.
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}

} // namespace tonquill
