// The state and operations behind the cardctl exports: one card, its roles'
// endpoints and the controls found in their topologies, the levels found at
// open (put back at close), and the accessors over them.
//
// The exported library keeps one CardControl per process; tests build their
// own over a virtual endpoint system.
#ifndef TONQUILL_CARDCTL_CARD_CONTROL_H
#define TONQUILL_CARDCTL_CARD_CONTROL_H

#include "endpoints.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonquill::cardctl {

// Status written by every accessor.
enum CardStatus : int32_t {
    StatusDone = 0,
    StatusNoControl = 1,
    StatusCallFailed = 2,
    StatusNoCard = 3,
};

// Conversions used by every level accessor, in single precision.
float PercentToDb(int32_t percent);
int32_t DbToPercent(float db);

struct SavedLevels {
    float masterLevelDb = 0.0f;
    int32_t masterMuted = 0;
    float linePlayLevelDb = 0.0f;
    float micPlayLevelDb = 0.0f;
    int32_t linePlayMuted = 0;
    int32_t micPlayMuted = 0;
    float bassLevelDb = 0.0f;
    float midrangeLevelDb = 0.0f;
    float trebleLevelDb = 0.0f;
    float micRecordLevelDb = 0.0f;
    float lineRecordLevelDb = 0.0f;
    int32_t micBoostEnabled = 0;
    int32_t noMonitorEnabled = 0;
    // Every channel's level of the five volumes, taken with the level above
    // and put back channel by channel at close, so that neither the balance
    // nor a level above the range maximum is lost. Empty when the channels
    // could not be read; the single level is then put back as a percent.
    std::vector<float> masterChannelsDb;
    std::vector<float> linePlayChannelsDb;
    std::vector<float> micPlayChannelsDb;
    std::vector<float> micRecordChannelsDb;
    std::vector<float> lineRecordChannelsDb;
};

class CardControl {
public:
    // The endpoint system is asked for at each use; null means the device
    // enumerator cannot be had.
    using SystemSource = std::function<endpoints::EndpointSystem*()>;

    explicit CardControl(SystemSource source) : source_(std::move(source)) {}
    explicit CardControl(endpoints::EndpointSystem& system) : source_([&system] { return &system; }) {}

    // Open and close.
    int32_t OpenSoundCard(const char* playback, const char* micRecord, const char* lineRecord);
    int32_t OpenDefaultDevices();
    int32_t CloseSoundCard();

    // Levels, mutes and switches.
    int32_t GetMasterVolume(int32_t* status);
    int32_t SetMasterVolume(int32_t percent, int32_t* status);
    int32_t GetMasterMute(int32_t* status);
    int32_t SetMasterMute(int32_t flag, int32_t* status);
    int32_t SetLinePlayBack(int32_t percent, int32_t* status);
    int32_t GetLinePlayBack(int32_t* status);
    int32_t SetLinePlayBackMute(int32_t flag, int32_t* status);
    int32_t GetLinePlayBackMute(int32_t* status);
    int32_t SetMicPlayBack(int32_t percent, int32_t* status);
    int32_t GetMicPlayBack(int32_t* status);
    int32_t SetMicPlayBackMute(int32_t flag, int32_t* status);
    int32_t GetMicPlayBackMute(int32_t* status);
    int32_t SetMicBoost(int32_t flag, int32_t* status);
    int32_t GetMicBoost(int32_t* status);
    int32_t SetNoMonitor(int32_t flag, int32_t* status);
    int32_t GetNoMonitor(int32_t* status);
    int32_t GetMicRecordVolume(int32_t* status);
    int32_t SetMicRecordVolume(int32_t percent, int32_t* status);
    int32_t GetLineRecordVolume(int32_t* status);
    int32_t SetLineRecordVolume(int32_t percent, int32_t* status);

    // Tone.
    int32_t GetEQRange(double* minimumDb, double* maximumDb, double* stepDb);
    int32_t SetBass(double db, int32_t* status);
    int32_t GetBass(double* db, int32_t* status);
    int32_t SetTreble(double db, int32_t* status);
    int32_t GetTreble(double* db, int32_t* status);
    int32_t SetMidRange(double db, int32_t* status);
    int32_t GetMidRange(double* db, int32_t* status);

    // Enumeration.
    void GetDeviceNames(char* playbackName, char* lineRecordName, char* micRecordName) const;
    int32_t GetNumberPlayDevices(int32_t* count);
    int32_t GetNumberRecordDevices(int32_t* count);
    int32_t GetPlayBackDevice(uint32_t index, char* name, char* id);
    int32_t GetRecordDevice(uint32_t index, char* name, char* id);

    // Inspection for tests.
    bool IsOpen() const { return openDeviceId_.has_value(); }
    const SavedLevels& Saved() const { return saved_; }

private:
    template <typename Control>
    using Slot = std::shared_ptr<Control>;

    // Role opens and the topology search.
    int32_t FindEndpointById(const std::string& fragment, endpoints::Flow flow);
    int32_t ActivateEndpoint(const std::string& fragment, endpoints::Flow flow,
                             std::shared_ptr<endpoints::DeviceTopology>& topology,
                             Slot<endpoints::EndpointVolume>& volume);
    int32_t OpenPlaybackDevice(const std::string& fragment);
    int32_t OpenMicRecordDevice(const std::string& fragment);
    int32_t OpenLineRecordDevice(const std::string& fragment);
    int32_t FindVolumeUpstream(const endpoints::PartList& parts, Slot<endpoints::LevelControl>& slot);
    int32_t FindMicBoost(endpoints::PartList parts);
    bool FindBranch(endpoints::Part& branch, const char* word, Slot<endpoints::LevelControl>& volume,
                    Slot<endpoints::MuteControl>& mute, float& savedLevel, std::vector<float>& savedChannels,
                    int32_t& savedMuted);
    // A record role: its endpoint, level and the adapter's connectors, each
    // handed to probe (which gives 1 to stop the open with 1).
    int32_t OpenRecordRole(const std::string& fragment, Slot<endpoints::EndpointVolume>& volume, float& savedLevel,
                           std::vector<float>& savedChannels,
                           const std::function<int32_t(endpoints::Part& connector)>& probe);
    // The capture role's start: the adapter topology behind the endpoint.
    int32_t AdapterTopology(const std::shared_ptr<endpoints::DeviceTopology>& topology,
                            std::shared_ptr<endpoints::DeviceTopology>& adapter, uint32_t& connectorCount);
    void ReleaseSlots();
    int32_t RestoreSavedLevels();

    // Accessor families.
    bool Ready(const void* slot, int32_t* status) const;
    int32_t SetPartLevel(Slot<endpoints::LevelControl>& control, int32_t percent, int32_t* status,
                         bool acceptInvalidFunction);
    int32_t GetPartLevel(Slot<endpoints::LevelControl>& control, int32_t* status);
    int32_t SetEndpointChannels(int32_t percent, int32_t* status);
    int32_t SetEndpointMaster(Slot<endpoints::EndpointVolume>& volume, int32_t percent, int32_t* status);
    int32_t GetEndpointLevel(Slot<endpoints::EndpointVolume>& volume, bool master, int32_t* status);
    int32_t SetMute(Slot<endpoints::MuteControl>& control, int32_t flag, int32_t* status, bool acceptInvalidFunction);
    // A flag getter: status 3 or 1 before the read, 2 when the read fails.
    int32_t ReadFlag(const void* slot, const std::function<endpoints::Result(bool&)>& read, int32_t* status);
    int32_t GetMute(Slot<endpoints::MuteControl>& control, int32_t* status);
    int32_t SetSwitch(Slot<endpoints::SwitchControl>& control, int32_t flag, int32_t* status);
    int32_t GetSwitch(Slot<endpoints::SwitchControl>& control, int32_t* status);
    int32_t SetTone(Slot<endpoints::LevelControl>& control, double db, int32_t* status);
    int32_t GetTone(Slot<endpoints::LevelControl>& control, double* db, int32_t* status);
    // Beyond the last endpoint: the endpoint count for capture, -1 for render.
    int32_t GetDevice(endpoints::Flow flow, uint32_t index, char* name, char* id, bool beyondGivesCount);
    int32_t CountDevices(endpoints::Flow flow, int32_t* count);

    SystemSource source_;

    std::optional<std::string> openDeviceId_;
    std::optional<std::string> lastDeviceName_;
    std::optional<std::string> playDeviceName_;
    std::optional<std::string> micDeviceName_;
    std::optional<std::string> lineDeviceName_;

    Slot<endpoints::EndpointVolume> playbackEndpointVolume_;
    Slot<endpoints::EndpointVolume> micEndpointVolume_;
    Slot<endpoints::EndpointVolume> lineEndpointVolume_;
    Slot<endpoints::LevelControl> linePlayVolumeControl_;
    Slot<endpoints::LevelControl> micPlayVolumeControl_;
    Slot<endpoints::MuteControl> linePlayMuteControl_;
    Slot<endpoints::MuteControl> micPlayMuteControl_;
    Slot<endpoints::SwitchControl> micBoostSwitch_;
    Slot<endpoints::SwitchControl> noMonitorSwitch_;
    Slot<endpoints::LevelControl> bassControl_;
    Slot<endpoints::LevelControl> midrangeControl_;
    Slot<endpoints::LevelControl> trebleControl_;

    SavedLevels saved_;
};

} // namespace tonquill::cardctl

#endif
