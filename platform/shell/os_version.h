// The operating-system major version that selects the program's two paths:
// 6 (the sound-server path) when a PulseAudio-compatible server answers,
// 5 (plain ALSA) otherwise.
#ifndef TONQUILL_PLATFORM_SHELL_OS_VERSION_H
#define TONQUILL_PLATFORM_SHELL_OS_VERSION_H

namespace tonquill {

inline constexpr int SoundServerOsVersion = 6;
inline constexpr int PlainAlsaOsVersion = 5;

// Connects to the sound server (server: a PulseAudio server string, or null
// for the user's default) without starting one, and waits at most timeoutMs.
int DetectOsMajorVersion(const char* server = nullptr, int timeoutMs = 2000);

} // namespace tonquill

#endif
