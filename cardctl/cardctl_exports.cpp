// The exported C interface over the process's one CardControl.
//
// The endpoint system, chosen at first use, is the PulseAudio server. The
// tests' build of the library (TONQUILL_CARDCTL_FIXTURE_CARDS) takes the
// virtual cards of the fixture file named by TONQUILL_CARDCTL_FIXTURE
// instead when that is set; the library beside the program never does.
//
// No exception leaves an export: each one catches at its boundary and reports
// the failure its callers already handle (status 2, the failure result).
#include "cardctl.h"

#include "card_control.h"
#include "pulse_endpoints.h"
#include "virtual_endpoints.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

using tonquill::cardctl::CardControl;
using tonquill::endpoints::EndpointSystem;

EndpointSystem* ProcessSystem()
{
    static std::unique_ptr<EndpointSystem> system;
    if (system)
        return system.get();
#ifdef TONQUILL_CARDCTL_FIXTURE_CARDS
    static bool virtualChosen = false;
    if (virtualChosen)
        return nullptr; // a fixture that could not be read stays "no enumerator"
    const char* fixture = std::getenv("TONQUILL_CARDCTL_FIXTURE");
    if (fixture != nullptr && *fixture != '\0') {
        std::string error;
        // A read that throws (out of memory) is tried again at the next use.
        system = tonquill::endpoints::VirtualEndpointSystem::FromFile(fixture, error);
        virtualChosen = true;
        return system.get();
    }
#endif
    // Connects at its first call and again after a lost connection; a server
    // that stops answering costs one bounded wait, not one per call.
    system = tonquill::endpoints::PulseEndpointsOnDemand("cardctl");
    return system.get();
}

CardControl& Card()
{
    static CardControl card(ProcessSystem);
    return card;
}

// Runs one call of the card; an exception becomes the call's failure:
// status 2 (the platform call failed) where the call has a status, and the
// result the call gives on failure.
template <typename Call>
auto Guarded(int32_t* status, decltype(std::declval<Call>()()) failure, Call&& call) noexcept
{
    try {
        return call();
    } catch (...) {
        if (status != nullptr)
            *status = 2;
        return failure;
    }
}

// The role-failure code of OpenSoundCard when every asked-for role failed.
int32_t AllRolesFailed(const char* playback, const char* micRecord, const char* lineRecord)
{
    auto asked = [](const char* fragment) { return fragment != nullptr && *fragment != '\0'; };
    return (asked(playback) ? 1 : 0) ^ (asked(micRecord) ? 3 : 0) ^ (asked(lineRecord) ? 6 : 0);
}

} // namespace

extern "C" {

int32_t GetMasterVolume(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMasterVolume(status); });
}
int32_t SetMasterVolume(int32_t percent, int32_t* status)
{
    return Guarded(status, percent, [&] { return Card().SetMasterVolume(percent, status); });
}
int32_t GetMasterMute(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMasterMute(status); });
}
int32_t SetMasterMute(int32_t flag, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetMasterMute(flag, status); });
}
int32_t OpenSoundCard(const char* playback, const char* micRecord, const char* lineRecord)
{
    return Guarded(nullptr, AllRolesFailed(playback, micRecord, lineRecord),
                   [&] { return Card().OpenSoundCard(playback, micRecord, lineRecord); });
}
int32_t CloseSoundCard(void)
{
    return Guarded(nullptr, 0, [] { return Card().CloseSoundCard(); });
}
int32_t SetLinePlayBack(int32_t percent, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetLinePlayBack(percent, status); });
}
int32_t SetLinePlayBackMute(int32_t flag, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetLinePlayBackMute(flag, status); });
}
int32_t GetLinePlayBackMute(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetLinePlayBackMute(status); });
}
int32_t SetMicPlayBack(int32_t percent, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetMicPlayBack(percent, status); });
}
int32_t SetMicPlayBackMute(int32_t flag, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetMicPlayBackMute(flag, status); });
}
int32_t GetMicPlayBackMute(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMicPlayBackMute(status); });
}
int32_t SetMicBoost(int32_t flag, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetMicBoost(flag, status); });
}
int32_t GetMicBoost(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMicBoost(status); });
}
int32_t GetNoMonitor(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetNoMonitor(status); });
}
int32_t SetNoMonitor(int32_t flag, int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().SetNoMonitor(flag, status); });
}
int32_t GetLinePlayBack(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetLinePlayBack(status); });
}
int32_t GetMicPlayBack(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMicPlayBack(status); });
}
int32_t GetEQRange(double* minimumDb, double* maximumDb, double* stepDb)
{
    // The range stays 0.0 as the call leaves it on failure; 1: no tone control usable.
    return Guarded(nullptr, 1, [&] { return Card().GetEQRange(minimumDb, maximumDb, stepDb); });
}
int32_t SetBass(double db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().SetBass(db, status); });
}
int32_t GetBass(double* db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().GetBass(db, status); });
}
int32_t SetTreble(double db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().SetTreble(db, status); });
}
int32_t GetTreble(double* db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().GetTreble(db, status); });
}
int32_t SetMidRange(double db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().SetMidRange(db, status); });
}
int32_t GetMidRange(double* db, int32_t* status)
{
    return Guarded(status, 1, [&] { return Card().GetMidRange(db, status); });
}
int32_t GetMicRecordVolume(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetMicRecordVolume(status); });
}
int32_t SetMicRecordVolume(int32_t percent, int32_t* status)
{
    return Guarded(status, percent, [&] { return Card().SetMicRecordVolume(percent, status); });
}
int32_t GetLineRecordVolume(int32_t* status)
{
    return Guarded(status, 0, [&] { return Card().GetLineRecordVolume(status); });
}
int32_t SetLineRecordVolume(int32_t percent, int32_t* status)
{
    return Guarded(status, percent, [&] { return Card().SetLineRecordVolume(percent, status); });
}
int32_t OpenDefaultDevices(void)
{
    return Guarded(nullptr, 1, [] { return Card().OpenDefaultDevices(); });
}
void GetDeviceNames(char* playbackName, char* lineRecordName, char* micRecordName)
{
    // Buffers are written only by a call that succeeds.
    Guarded(nullptr, 0, [&] {
        Card().GetDeviceNames(playbackName, lineRecordName, micRecordName);
        return 0;
    });
}
int32_t GetNumberPlayDevices(int32_t* count)
{
    return Guarded(nullptr, 1, [&] { return Card().GetNumberPlayDevices(count); });
}
int32_t GetNumberRecordDevices(int32_t* count)
{
    return Guarded(nullptr, 1, [&] { return Card().GetNumberRecordDevices(count); });
}
int32_t GetPlayBackDevice(uint32_t index, char* name, char* id)
{
    return Guarded(nullptr, -1, [&] { return Card().GetPlayBackDevice(index, name, id); });
}
int32_t GetRecordDevice(uint32_t index, char* name, char* id)
{
    return Guarded(nullptr, -1, [&] { return Card().GetRecordDevice(index, name, id); });
}

} // extern "C"
