// The program's late-bound calls into libcardctl.so.
//
// Each member is bound by name at its first call, which also loads the
// library from the program's folder; a missing file or name raises
// tonquill::LibraryError at that call.
#ifndef TONQUILL_CARDCTL_CALLS_H
#define TONQUILL_CARDCTL_CALLS_H

#include "cardctl.h"
#include "late_library.h"

#include <string>

namespace tonquill {

// Holds one LateLibrary and one LateFunction for each cardctl.h export it binds. Constructing it
// opens no file, so the object can exist where libcardctl.so is absent and fails only when a
// member is called.
class CardCtlCalls {
public:
    // The file name looked up inside the folder given to the constructor.
    static constexpr const char* LibraryFileName = "libcardctl.so";

    // The default argument calls ProgramFolder() at each construction, and another folder can be
    // passed instead.
    explicit CardCtlCalls(std::string folder = ProgramFolder()) : library_(LibraryFileName, std::move(folder)) {}

    // Exposes the one LateLibrary that every member below refers to.
    LateLibrary& Library() { return library_; }

private:
    // This must be declared before the members below because members are initialized in
    // declaration order. Each LateFunction takes library_ by reference in its initializer, so
    // moving this line below them would hand them an object not yet constructed.
    LateLibrary library_;

public:
    // The type comes from the declaration in cardctl.h, so each call takes exactly the header's
    // parameters and result. The quoted name must match the exported symbol, and the compiler does
    // not check that.
    LateFunction<decltype(::GetMasterVolume)> GetMasterVolume{library_, "GetMasterVolume"};
    LateFunction<decltype(::SetMasterVolume)> SetMasterVolume{library_, "SetMasterVolume"};
    LateFunction<decltype(::GetMasterMute)> GetMasterMute{library_, "GetMasterMute"};
    LateFunction<decltype(::SetMasterMute)> SetMasterMute{library_, "SetMasterMute"};
    // Returns the role-failure code from cardctl.h. With all three fragments given and only
    // line-record failing, the result is 6; with playback and microphone-record failing, it is 1
    // xor 3 = 2.
    LateFunction<decltype(::OpenSoundCard)> OpenSoundCard{library_, "OpenSoundCard"};
    LateFunction<decltype(::CloseSoundCard)> CloseSoundCard{library_, "CloseSoundCard"};
    LateFunction<decltype(::SetLinePlayBack)> SetLinePlayBack{library_, "SetLinePlayBack"};
    LateFunction<decltype(::SetLinePlayBackMute)> SetLinePlayBackMute{library_, "SetLinePlayBackMute"};
    LateFunction<decltype(::GetLinePlayBackMute)> GetLinePlayBackMute{library_, "GetLinePlayBackMute"};
    LateFunction<decltype(::SetMicPlayBack)> SetMicPlayBack{library_, "SetMicPlayBack"};
    LateFunction<decltype(::SetMicPlayBackMute)> SetMicPlayBackMute{library_, "SetMicPlayBackMute"};
    LateFunction<decltype(::GetMicPlayBackMute)> GetMicPlayBackMute{library_, "GetMicPlayBackMute"};
    LateFunction<decltype(::SetMicBoost)> SetMicBoost{library_, "SetMicBoost"};
    LateFunction<decltype(::GetMicBoost)> GetMicBoost{library_, "GetMicBoost"};
    LateFunction<decltype(::GetNoMonitor)> GetNoMonitor{library_, "GetNoMonitor"};
    LateFunction<decltype(::SetNoMonitor)> SetNoMonitor{library_, "SetNoMonitor"};
    LateFunction<decltype(::GetLinePlayBack)> GetLinePlayBack{library_, "GetLinePlayBack"};
    LateFunction<decltype(::GetMicPlayBack)> GetMicPlayBack{library_, "GetMicPlayBack"};
    LateFunction<decltype(::GetEQRange)> GetEQRange{library_, "GetEQRange"};
    LateFunction<decltype(::SetBass)> SetBass{library_, "SetBass"};
    LateFunction<decltype(::GetBass)> GetBass{library_, "GetBass"};
    LateFunction<decltype(::SetTreble)> SetTreble{library_, "SetTreble"};
    LateFunction<decltype(::GetTreble)> GetTreble{library_, "GetTreble"};
    LateFunction<decltype(::SetMidRange)> SetMidRange{library_, "SetMidRange"};
    LateFunction<decltype(::GetMidRange)> GetMidRange{library_, "GetMidRange"};
    LateFunction<decltype(::GetMicRecordVolume)> GetMicRecordVolume{library_, "GetMicRecordVolume"};
    LateFunction<decltype(::SetMicRecordVolume)> SetMicRecordVolume{library_, "SetMicRecordVolume"};
    LateFunction<decltype(::GetLineRecordVolume)> GetLineRecordVolume{library_, "GetLineRecordVolume"};
    LateFunction<decltype(::SetLineRecordVolume)> SetLineRecordVolume{library_, "SetLineRecordVolume"};
    LateFunction<decltype(::OpenDefaultDevices)> OpenDefaultDevices{library_, "OpenDefaultDevices"};
    // Writes into three caller buffers, each of at least CARDCTL_TEXT_BUFFER (255) bytes.
    LateFunction<decltype(::GetDeviceNames)> GetDeviceNames{library_, "GetDeviceNames"};
};

} // namespace tonquill

#endif
