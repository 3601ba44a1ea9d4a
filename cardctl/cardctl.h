// cardctl: the endpoint control library.
//
// One card per process: a playback endpoint and up to two capture endpoints
// (the microphone-record and the line-record role), opened by a fragment of
// their endpoint id. Levels cross as whole percent, tone levels as dB, every
// switch as one 32-bit flag (0 off, anything else on). Each accessor writes a
// CardStatus through its status pointer: 0 done, 1 control not found when the
// card was opened, 2 the platform call failed, 3 no card open.
//
// Texts are 8-bit; name and id buffers hold at least 255 bytes, and every
// text written holds at most 254 characters and a terminator.
//
// The endpoints are the sound server's. In the tests' build of the library
// only, when the environment variable TONQUILL_CARDCTL_FIXTURE names a
// fixture file, they are the virtual cards that file describes instead.
#ifndef TONQUILL_CARDCTL_H
#define TONQUILL_CARDCTL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CARDCTL_TEXT_BUFFER = 255 };

int32_t GetMasterVolume(int32_t* status);
int32_t SetMasterVolume(int32_t percent, int32_t* status);
int32_t GetMasterMute(int32_t* status);
int32_t SetMasterMute(int32_t flag, int32_t* status);
// Result: 1 when the playback role failed, xor 3 for the microphone-record
// role, xor 6 for the line-record role; an empty fragment skips its role.
int32_t OpenSoundCard(const char* playbackFragment, const char* micRecordFragment, const char* lineRecordFragment);
// Puts back the levels found at open, then releases everything.
int32_t CloseSoundCard(void);
int32_t SetLinePlayBack(int32_t percent, int32_t* status);
int32_t SetLinePlayBackMute(int32_t flag, int32_t* status);
int32_t GetLinePlayBackMute(int32_t* status);
int32_t SetMicPlayBack(int32_t percent, int32_t* status);
int32_t SetMicPlayBackMute(int32_t flag, int32_t* status);
int32_t GetMicPlayBackMute(int32_t* status);
int32_t SetMicBoost(int32_t flag, int32_t* status);
int32_t GetMicBoost(int32_t* status);
int32_t GetNoMonitor(int32_t* status);
int32_t SetNoMonitor(int32_t flag, int32_t* status);
int32_t GetLinePlayBack(int32_t* status);
int32_t GetMicPlayBack(int32_t* status);
// 0 done, 1 no tone control, 3 no card open.
int32_t GetEQRange(double* minimumDb, double* maximumDb, double* stepDb);
int32_t SetBass(double db, int32_t* status);
int32_t GetBass(double* db, int32_t* status);
int32_t SetTreble(double db, int32_t* status);
int32_t GetTreble(double* db, int32_t* status);
// The two mid-range calls return 1 whatever happens; the status tells.
int32_t SetMidRange(double db, int32_t* status);
int32_t GetMidRange(double* db, int32_t* status);
int32_t GetMicRecordVolume(int32_t* status);
int32_t SetMicRecordVolume(int32_t percent, int32_t* status);
int32_t GetLineRecordVolume(int32_t* status);
int32_t SetLineRecordVolume(int32_t percent, int32_t* status);
int32_t OpenDefaultDevices(void);
void GetDeviceNames(char* playbackName, char* lineRecordName, char* micRecordName);
int32_t GetNumberPlayDevices(int32_t* count);
int32_t GetNumberRecordDevices(int32_t* count);
int32_t GetPlayBackDevice(uint32_t index, char* name, char* id);
int32_t GetRecordDevice(uint32_t index, char* name, char* id);

#ifdef __cplusplus
}
#endif

#endif
