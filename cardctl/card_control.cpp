/*
 * Opens a sound card's playback and record endpoints, keeps the mixer controls it finds on them
 * and lets callers read and set those controls as percents, dB levels and on/off flags. Opening
 * finds an endpoint whose id holds a text fragment, activates its volume, walks its part topology
 * for tone controls, line and microphone playback volumes and mutes, and the microphone boost and
 * monitor switches, and records each control's current setting in saved_. FindEndpointById is the
 * only writer of lastDeviceName_ and openDeviceId_, which the open routines then read for the
 * device names. Every accessor reports no card until an open has set openDeviceId_, and
 * CloseSoundCard puts the captured settings back before it drops the controls.
 */
#include "card_control.h"

#include "card_texts.h"

#include <cmath>

namespace tonquill::cardctl {

using namespace endpoints;

namespace {

// The status pointer is optional; null callers get only the return value.
void Report(int32_t* status, int32_t value)
{
    if (status != nullptr)
        *status = value;
}

std::string TextOrEmpty(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

// The name is folded to lower case but the word is not, so callers pass lower-case words; "+2"
// matches as it stands.
bool NameHolds(Part& part, const char* word)
{
    std::string name;
    if (!Succeeded(part.Name(name)))
        return false; // an unreadable name holds no word
    return FoldLower(name).find(word) != std::string::npos;
}

// The level written for a percent: the range minimum for 0, else the range
// maximum plus the percent's dB.
float TargetLevel(int32_t percent, float minimumDb, float maximumDb)
{
    // Zero goes to the very bottom of the range rather than through PercentToDb, which would give
    // -40 dB; with a range of -60..0 dB, 50 percent writes about -6.02 dB.
    if (percent == 0)
        return minimumDb;
    return maximumDb + PercentToDb(percent);
}

// Every channel's level, in channel order; empty when one cannot be read.
template <typename Control, typename Read>
std::vector<float> ChannelLevels(Control& control, Read read)
{
    // All or nothing: one unreadable channel yields an empty list, which PutBackChannels treats as
    // "not captured".
    uint32_t count = 0;
    if (!Succeeded(control.ChannelCount(count)))
        return {};
    std::vector<float> levels;
    for (uint32_t channel = 0; channel < count; ++channel) {
        float db = 0.0f;
        if (!Succeeded(read(channel, db)))
            return {};
        levels.push_back(db);
    }
    return levels;
}

// Writes captured channel levels back, each to its own channel; false when
// none were captured.
template <typename Write>
bool PutBackChannels(const std::vector<float>& levels, Write write)
{
    // The write results are ignored; only an empty list makes the caller fall back to the single
    // captured level.
    for (uint32_t channel = 0; channel < levels.size(); ++channel)
        write(channel, levels[channel]);
    return !levels.empty();
}

} // namespace

float PercentToDb(int32_t percent)
{
    // Zero is taken as 1 percent, so the result is -40 dB instead of the log of zero.
    if (percent == 0)
        percent = 1;
    const float t = static_cast<float>(percent) / 100.0f;
    return 20.0f * std::log10(t);
}

int32_t DbToPercent(float db)
{
    const float q = db / 20.0f;
    const float p = std::pow(10.0f, q);
    // Truncated, forgiving the last twentieth of a percent: a level set from a
    // percent comes back a hair below it (single precision, a server's volume
    // steps), and must read as that percent again, or levels stored and
    // applied at every run creep down.
    const double percent = std::trunc(100.0 * static_cast<double>(p) + 100.0 * LevelShareSlack);
    // The negated comparison also catches NaN; an infinite or out-of-range result reads as 0
    // percent. For 50 percent, PercentToDb gives about -6.02 dB, and p comes back near 0.49999,
    // which would truncate to 49 without the slack.
    if (!(percent > -2147483648.0 && percent < 2147483648.0))
        return 0;
    return static_cast<int32_t>(percent);
}

// ---- Open and close --------------------------------------------------------

void CardControl::ReleaseSlots()
{
    // OpenSoundCard calls this first so controls of a previously opened device never survive into
    // the new one; openDeviceId_ and saved_ are left as they are.
    playbackEndpointVolume_.reset();
    micEndpointVolume_.reset();
    lineEndpointVolume_.reset();
    linePlayVolumeControl_.reset();
    linePlayMuteControl_.reset();
    micPlayVolumeControl_.reset();
    micPlayMuteControl_.reset();
    micBoostSwitch_.reset();
    noMonitorSwitch_.reset();
    bassControl_.reset();
    trebleControl_.reset();
    midrangeControl_.reset();
}

int32_t CardControl::OpenSoundCard(const char* playback, const char* micRecord, const char* lineRecord)
{
    ReleaseSlots();
    int32_t failed = 0;
    const std::string play = TextOrEmpty(playback);
    const std::string mic = TextOrEmpty(micRecord);
    const std::string line = TextOrEmpty(lineRecord);
    if (!play.empty()) {
        if (OpenPlaybackDevice(play) == 0)
            playDeviceName_ = CutToLimit(*lastDeviceName_);
        else
            failed ^= 1;
    }
    if (!mic.empty()) {
        if (OpenMicRecordDevice(mic) == 0)
            micDeviceName_ = CutToLimit(*lastDeviceName_);
        else
            failed ^= 3;
    }
    if (!line.empty()) {
        if (OpenLineRecordDevice(line) == 0)
            lineDeviceName_ = CutToLimit(*lastDeviceName_);
        else
            failed ^= 6;
    }
    return failed;
}

int32_t CardControl::OpenDefaultDevices()
{
    EndpointSystem* system = source_();
    EndpointInfo render;
    EndpointInfo capture;
    const bool haveRender = system != nullptr && Succeeded(system->DefaultEndpoint(Flow::Render, render));
    const bool haveCapture = system != nullptr && Succeeded(system->DefaultEndpoint(Flow::Capture, capture));
    // A default that could not be read leaves its id empty.
    const std::string renderId = CutToLimit(Utf16ToAnsi(Utf8ToUtf16(render.id)));
    const std::string captureId = CutToLimit(Utf16ToAnsi(Utf8ToUtf16(capture.id)));

    if (haveRender) {
        // The open's return value is ignored; only whether the lookup set openDeviceId_ matters,
        // and if it did not, the id of any earlier open is put back.
        const auto before = openDeviceId_;
        openDeviceId_.reset();
        OpenPlaybackDevice(renderId);
        if (openDeviceId_)
            playDeviceName_ = CutToLimit(*lastDeviceName_);
        else
            openDeviceId_ = before;
    }
    // The lookup sets lastDeviceName_ to the capture device's name, which decides below whether it
    // opens as microphone or line.
    if (!haveCapture || FindEndpointById(captureId, Flow::Capture) != 0)
        return 1;
    // A capture device whose upper-cased name holds "MIC" opens as the microphone and clears any
    // line name; otherwise, including when the microphone open fails, it is tried as the line
    // input.
    if (FoldUpper(*lastDeviceName_).find("MIC") != std::string::npos && OpenMicRecordDevice(captureId) == 0) {
        lineDeviceName_.reset();
        micDeviceName_ = CutToLimit(*lastDeviceName_);
        return 0;
    }
    if (OpenLineRecordDevice(captureId) == 0)
        lineDeviceName_ = CutToLimit(*lastDeviceName_);
    return 0;
}

int32_t CardControl::CloseSoundCard()
{
    if (!openDeviceId_)
        return 0;
    // The restore must run before ReleaseSlots, since it writes through the very controls that
    // call drops.
    RestoreSavedLevels();
    lastDeviceName_.reset();
    playDeviceName_.reset();
    lineDeviceName_.reset();
    micDeviceName_.reset();
    ReleaseSlots();
    openDeviceId_.reset();
    return 0;
}

int32_t CardControl::RestoreSavedLevels()
{
    // Each volume goes back channel by channel, at the levels captured. When
    // its channels could not be captured, its one captured level goes back as
    // the percent that gives it again, taken relative to the range maximum as
    // the getters do.
    auto percentOf = [](float levelDb, float maximumDb) { return DbToPercent(levelDb - maximumDb); };
    // minimum and maximum are reused by every volume below; each failed range read pins maximum to
    // 0 so the percent is taken against 0 dB.
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    int32_t status = 0;
    auto endpointChannels = [](EndpointVolume& volume) {
        return [&volume](uint32_t channel, float db) { return volume.SetChannelLevel(channel, db); };
    };
    auto partChannels = [](LevelControl& control) {
        return [&control](uint32_t channel, float db) { return control.SetLevel(channel, db); };
    };

    if (playbackEndpointVolume_) {
        if (!PutBackChannels(saved_.masterChannelsDb, endpointChannels(*playbackEndpointVolume_))) {
            if (!Succeeded(playbackEndpointVolume_->VolumeRange(minimum, maximum, step)))
                maximum = 0.0f;
            SetMasterVolume(percentOf(saved_.masterLevelDb, maximum), &status);
        }
        playbackEndpointVolume_->SetMute(saved_.masterMuted != 0);
    }
    if (linePlayVolumeControl_ && !PutBackChannels(saved_.linePlayChannelsDb, partChannels(*linePlayVolumeControl_))) {
        if (!Succeeded(linePlayVolumeControl_->LevelRange(0, minimum, maximum, step)))
            maximum = 0.0f;
        SetLinePlayBack(percentOf(saved_.linePlayLevelDb, maximum), &status);
    }
    if (linePlayMuteControl_)
        linePlayMuteControl_->SetMute(saved_.linePlayMuted != 0);
    if (micPlayVolumeControl_ && !PutBackChannels(saved_.micPlayChannelsDb, partChannels(*micPlayVolumeControl_))) {
        if (!Succeeded(micPlayVolumeControl_->LevelRange(0, minimum, maximum, step)))
            maximum = 0.0f;
        SetMicPlayBack(percentOf(saved_.micPlayLevelDb, maximum), &status);
    }
    // The mute and tone setters run even when their control is absent; Ready then only writes a
    // no-control code into the ignored status.
    SetMicPlayBackMute(saved_.micPlayMuted, &status);
    if (noMonitorSwitch_)
        noMonitorSwitch_->SetEnabled(saved_.noMonitorEnabled != 0);
    if (micBoostSwitch_)
        micBoostSwitch_->SetEnabled(saved_.micBoostEnabled != 0);
    SetBass(saved_.bassLevelDb, &status);
    SetMidRange(saved_.midrangeLevelDb, &status);
    SetTreble(saved_.trebleLevelDb, &status);
    if (micEndpointVolume_ && !PutBackChannels(saved_.micRecordChannelsDb, endpointChannels(*micEndpointVolume_))) {
        if (!Succeeded(micEndpointVolume_->VolumeRange(minimum, maximum, step)))
            maximum = 0.0f;
        SetMicRecordVolume(percentOf(saved_.micRecordLevelDb, maximum), &status);
    }
    if (lineEndpointVolume_ && !PutBackChannels(saved_.lineRecordChannelsDb, endpointChannels(*lineEndpointVolume_))) {
        if (!Succeeded(lineEndpointVolume_->VolumeRange(minimum, maximum, step)))
            maximum = 0.0f;
        SetLineRecordVolume(percentOf(saved_.lineRecordLevelDb, maximum), &status);
    }
    return 0;
}

// ---- Endpoint lookup and the topology search -------------------------------

int32_t CardControl::FindEndpointById(const std::string& fragment, Flow flow)
{
    EndpointSystem* system = source_();
    std::vector<EndpointInfo> endpoints;
    if (system == nullptr || !Succeeded(system->ActiveEndpoints(flow, endpoints)))
        return -1;
    // Matching is a case-insensitive substring test on the id, and the first active endpoint that
    // holds the fragment wins.
    const std::u16string wanted = FoldLower(AnsiToUtf16(fragment));
    for (const auto& endpoint : endpoints) {
        if (FoldLower(Utf8ToUtf16(endpoint.id)).find(wanted) != std::u16string::npos) {
            // These two members are this routine's only output besides the code; a failed lookup
            // leaves both as they were.
            lastDeviceName_ = NarrowLow8(Utf8ToUtf16(endpoint.friendlyName));
            openDeviceId_ = endpoint.id;
            return 0;
        }
    }
    return -1;
}

int32_t CardControl::ActivateEndpoint(const std::string& fragment, Flow flow, std::shared_ptr<DeviceTopology>& topology,
                                      Slot<EndpointVolume>& volume)
{
    if (FindEndpointById(fragment, flow) != 0)
        return 1;
    EndpointSystem* system = source_();
    std::shared_ptr<Endpoint> endpoint;
    if (system == nullptr || !Succeeded(system->OpenEndpoint(*openDeviceId_, endpoint)))
        return 1;
    // Topology activation is not checked; it may stay null, and callers test for that themselves.
    // The volume is reset first so a failed activation leaves the slot empty rather than stale.
    topology.reset();
    endpoint->ActivateTopology(topology);
    volume.reset();
    return Succeeded(endpoint->ActivateVolume(volume)) && volume ? 0 : 1;
}

int32_t CardControl::OpenPlaybackDevice(const std::string& fragment)
{
    std::shared_ptr<DeviceTopology> topology;
    if (ActivateEndpoint(fragment, Flow::Render, topology, playbackEndpointVolume_) != 0)
        return 1;
    // The level and mute are captured even when the device has no topology:
    // the endpoint volume stays held, and the close puts back what is captured.
    float level = 0.0f;
    // A device whose master level cannot be read counts as failed, though its volume slot stays
    // filled.
    if (!Succeeded(playbackEndpointVolume_->MasterLevel(level)))
        return 1;
    saved_.masterLevelDb = level;
    saved_.masterChannelsDb = ChannelLevels(*playbackEndpointVolume_, [this](uint32_t channel, float& db) {
        return playbackEndpointVolume_->ChannelLevel(channel, db);
    });
    if (bool muted = false; Succeeded(playbackEndpointVolume_->Mute(muted)))
        saved_.masterMuted = muted ? 1 : 0;
    if (!topology)
        return 1;

    std::shared_ptr<Part> endpointConnector;
    std::shared_ptr<Part> start;
    PartList current;
    if (!Succeeded(topology->Connector(0, endpointConnector)) || !Succeeded(endpointConnector->ConnectedTo(start)) ||
        !Succeeded(start->Inputs(current)))
        return 1;

    // Walk up the chain of single inputs; the first part offering a tone
    // control gives it.
    bool bassFound = false, trebleFound = false, midrangeFound = false;
    // References tie each tone kind to its found flag, its member slot and its saved level, so one
    // loop serves all three.
    struct Tone {
        LevelKind kind;
        bool& found;
        Slot<LevelControl>& slot;
        float& saved;
    };
    Tone tones[] = {
        {LevelKind::Bass, bassFound, bassControl_, saved_.bassLevelDb},
        {LevelKind::Treble, trebleFound, trebleControl_, saved_.trebleLevelDb},
        {LevelKind::Midrange, midrangeFound, midrangeControl_, saved_.midrangeLevelDb},
    };
    // The walk continues while a part has exactly one input; it stops on a part with none (current
    // becomes empty and no branch is searched) or with several, which are then the branches.
    while (current.size() == 1) {
        const std::shared_ptr<Part> part = current[0];
        if (!part)
            return 1;
        PartList inputs;
        if (!Succeeded(part->Inputs(inputs)))
            return 1;
        for (Tone& tone : tones) {
            if (tone.found)
                continue;
            Slot<LevelControl> control;
            if (Succeeded(part->ActivateLevel(tone.kind, control)) && control) {
                tone.slot = control;
                tone.found = true;
                if (float db = 0.0f; Succeeded(control->Level(0, db)))
                    tone.saved = db;
            }
        }
        current = std::move(inputs);
    }

    // The branches: line before microphone on each, the first that qualifies wins.
    bool lineFound = false, micFound = false;
    // Each branch is tried for both words, and a word already found is not searched again, so one
    // branch can give the line and a later one the microphone.
    for (const auto& branch : current) {
        if (!branch)
            return 1;
        if (!lineFound)
            lineFound = FindBranch(*branch, "line", linePlayVolumeControl_, linePlayMuteControl_,
                                   saved_.linePlayLevelDb, saved_.linePlayChannelsDb, saved_.linePlayMuted);
        if (!micFound)
            micFound = FindBranch(*branch, "mic", micPlayVolumeControl_, micPlayMuteControl_, saved_.micPlayLevelDb,
                                  saved_.micPlayChannelsDb, saved_.micPlayMuted);
    }
    return 0;
}

bool CardControl::FindBranch(Part& branch, const char* word, Slot<LevelControl>& volume, Slot<MuteControl>& mute,
                             float& savedLevel, std::vector<float>& savedChannels, int32_t& savedMuted)
{
    PartList branchInputs;
    // The search starts at the branch's first input and follows first inputs only.
    if (!Succeeded(branch.Inputs(branchInputs)) || branchInputs.empty())
        return false;
    std::shared_ptr<Part> part = branchInputs[0];
    while (part) {
        if (NameHolds(*part, word)) {
            // Every later named part leads to the same volume search, so the
            // first answer is the answer.
            if (FindVolumeUpstream(branchInputs, volume) != 0)
                return false;
            if (float db = 0.0f; Succeeded(volume->Level(0, db)))
                savedLevel = db;
            savedChannels =
                ChannelLevels(*volume, [&volume](uint32_t channel, float& db) { return volume->Level(channel, db); });
            Slot<MuteControl> control;
            // The mute comes from the branch part itself; a branch without one still counts as
            // found.
            if (Succeeded(branch.ActivateMute(control)) && control) {
                mute = control;
                if (bool muted = false; Succeeded(control->Mute(muted)))
                    savedMuted = muted ? 1 : 0;
            }
            return true;
        }
        PartList inputs;
        if (!Succeeded(part->Inputs(inputs)) || inputs.empty())
            return false;
        part = inputs[0];
    }
    return false;
}

int32_t CardControl::FindVolumeUpstream(const PartList& parts, Slot<LevelControl>& slot)
{
    // Only the first input is followed at each step; the first part offering a volume level gives
    // it.
    std::shared_ptr<Part> part = parts.empty() ? nullptr : parts[0];
    while (part) {
        Slot<LevelControl> control;
        if (Succeeded(part->ActivateLevel(LevelKind::Volume, control)) && control) {
            slot = control;
            return 0;
        }
        PartList inputs;
        if (!Succeeded(part->Inputs(inputs)) || inputs.empty())
            return 1;
        part = inputs[0];
    }
    return 1;
}

int32_t CardControl::FindMicBoost(PartList parts)
{
    while (!parts.empty()) {
        for (const auto& part : parts) {
            // Every part of the current list is checked; the auto-gain switch is preferred over
            // loudness on the same part.
            if (!part || !(NameHolds(*part, "boost") || NameHolds(*part, "+2")))
                continue;
            Slot<SwitchControl> control;
            if ((Succeeded(part->ActivateSwitch(SwitchKind::AutoGain, control)) && control) ||
                (Succeeded(part->ActivateSwitch(SwitchKind::Loudness, control)) && control)) {
                micBoostSwitch_ = control;
                return 0;
            }
        }
        PartList outputs;
        // The search moves downstream only through the last part of the list; the other parts'
        // outputs are never visited.
        if (!parts.back() || !Succeeded(parts.back()->Outputs(outputs)))
            return 1;
        parts = std::move(outputs);
    }
    return 1;
}

int32_t CardControl::AdapterTopology(const std::shared_ptr<DeviceTopology>& topology,
                                     std::shared_ptr<DeviceTopology>& adapter, uint32_t& connectorCount)
{
    std::shared_ptr<Part> endpointConnector;
    std::shared_ptr<Part> adapterConnector;
    // The chain runs from the endpoint's connector 0 to the adapter connector it is joined to,
    // then to the adapter's own topology and its connector count.
    if (!Succeeded(topology->Connector(0, endpointConnector)) ||
        !Succeeded(endpointConnector->ConnectedTo(adapterConnector)) ||
        !Succeeded(adapterConnector->Topology(adapter)) || !Succeeded(adapter->ConnectorCount(connectorCount)))
        return 1;
    return 0;
}

int32_t CardControl::OpenRecordRole(const std::string& fragment, Slot<EndpointVolume>& volume, float& savedLevel,
                                    std::vector<float>& savedChannels,
                                    const std::function<int32_t(Part& connector)>& probe)
{
    std::shared_ptr<DeviceTopology> topology;
    if (ActivateEndpoint(fragment, Flow::Capture, topology, volume) != 0)
        return 1;
    // The levels are captured before the topology is checked, so they are restored at close even
    // when no switch could be searched.
    if (float level = 0.0f; Succeeded(volume->MasterLevel(level)))
        savedLevel = level;
    savedChannels =
        ChannelLevels(*volume, [&volume](uint32_t channel, float& db) { return volume->ChannelLevel(channel, db); });
    if (!topology)
        return 1;
    std::shared_ptr<DeviceTopology> adapter;
    uint32_t count = 0;
    if (AdapterTopology(topology, adapter, count) != 0)
        return 1;
    // Every connector is looked at; a switch found later replaces an earlier one.
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<Part> connector;
        // A connector that cannot be fetched, or a probe that returns nonzero, fails the whole
        // open.
        if (!Succeeded(adapter->Connector(i, connector)) || !connector || probe(*connector) != 0)
            return 1;
    }
    return 0;
}

int32_t CardControl::OpenMicRecordDevice(const std::string& fragment)
{
    return OpenRecordRole(
        fragment, micEndpointVolume_, saved_.micRecordLevelDb, saved_.micRecordChannelsDb, [this](Part& connector) {
            PartList outputs;
            // This probe always returns 0, so a connector without a boost never stops the scan.
            if (NameHolds(connector, "mic") && Succeeded(connector.Outputs(outputs)) && FindMicBoost(outputs) == 0) {
                if (bool enabled = false; Succeeded(micBoostSwitch_->Enabled(enabled)))
                    saved_.micBoostEnabled = enabled ? 1 : 0;
            }
            return 0;
        });
}

int32_t CardControl::OpenLineRecordDevice(const std::string& fragment)
{
    return OpenRecordRole(fragment, lineEndpointVolume_, saved_.lineRecordLevelDb, saved_.lineRecordChannelsDb,
                          [this](Part& connector) {
                              PartList outputs;
                              if (!NameHolds(connector, "line") || !Succeeded(connector.Outputs(outputs)))
                                  return 0;
                              // The switch sits two steps downstream of the line connector.
                              PartList second;
                              // A line connector whose chain is shorter than two steps fails the
                              // open; one without the switch does not.
                              if (outputs.empty() || !outputs[0] || !Succeeded(outputs[0]->Outputs(second)) ||
                                  second.empty() || !second[0])
                                  return 1;
                              Slot<SwitchControl> control;
                              if (Succeeded(second[0]->ActivateSwitch(SwitchKind::AutoGain, control)) && control) {
                                  noMonitorSwitch_ = control;
                                  if (bool enabled = false; Succeeded(control->Enabled(enabled)))
                                      saved_.noMonitorEnabled = enabled ? 1 : 0;
                              }
                              return 0;
                          });
}

// ---- Accessors -------------------------------------------------------------

bool CardControl::Ready(const void* slot, int32_t* status) const
{
    // A missing card is reported before a missing control, so with no card open every accessor
    // reports no card.
    if (!openDeviceId_) {
        Report(status, StatusNoCard);
        return false;
    }
    if (slot == nullptr) {
        Report(status, StatusNoControl);
        return false;
    }
    return true;
}

int32_t CardControl::SetPartLevel(Slot<LevelControl>& control, int32_t percent, int32_t* status,
                                  bool acceptInvalidFunction)
{
    if (!Ready(control.get(), status))
        return 0;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    uint32_t channels = 0;
    // The range of channel 0 is applied to every channel.
    if (!Succeeded(control->LevelRange(0, minimum, maximum, step)) || !Succeeded(control->ChannelCount(channels))) {
        Report(status, StatusCallFailed);
        return 0;
    }
    const float target = TargetLevel(percent, minimum, maximum);
    Result last = Failed;
    // Only the last channel's result decides; with no channels, last stays Failed and the call
    // reports failure.
    for (uint32_t c = 0; c < channels; ++c)
        last = control->SetLevel(c, target);
    // The microphone playback setter passes true here, so an InvalidFunction answer still counts
    // as done.
    if (Succeeded(last) || (acceptInvalidFunction && last == InvalidFunction)) {
        Report(status, StatusDone);
        return percent;
    }
    Report(status, StatusCallFailed);
    return 0;
}

int32_t CardControl::GetPartLevel(Slot<LevelControl>& control, int32_t* status)
{
    if (!Ready(control.get(), status))
        return 0;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f, level = 0.0f;
    if (!Succeeded(control->LevelRange(0, minimum, maximum, step)) || !Succeeded(control->Level(0, level))) {
        Report(status, StatusCallFailed);
        return 0;
    }
    Report(status, StatusDone);
    // For example, -12 dB on a range whose maximum is 0 dB gives 10^-0.6, about 0.251, which reads
    // as 25 percent.
    return DbToPercent(level - maximum);
}

int32_t CardControl::SetEndpointChannels(int32_t percent, int32_t* status)
{
    if (!Ready(playbackEndpointVolume_.get(), status))
        return 0;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    uint32_t channels = 0;
    Result last = Failed;
    if (Succeeded(playbackEndpointVolume_->VolumeRange(minimum, maximum, step)) &&
        Succeeded(playbackEndpointVolume_->ChannelCount(channels))) {
        // The same percent goes to every channel; a failed range or channel count leaves last at
        // Failed.
        const float target = TargetLevel(percent, minimum, maximum);
        for (uint32_t c = 0; c < channels; ++c)
            last = playbackEndpointVolume_->SetChannelLevel(c, target);
    }
    Report(status, Succeeded(last) ? StatusDone : StatusCallFailed);
    // Unlike SetPartLevel, the requested percent is returned even on failure; only the status
    // tells.
    return percent;
}

int32_t CardControl::SetEndpointMaster(Slot<EndpointVolume>& volume, int32_t percent, int32_t* status)
{
    if (!Ready(volume.get(), status))
        return 0;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    Result result = volume->VolumeRange(minimum, maximum, step);
    if (Succeeded(result))
        result = volume->SetMasterLevel(TargetLevel(percent, minimum, maximum));
    Report(status, Succeeded(result) ? StatusDone : StatusCallFailed);
    return percent;
}

int32_t CardControl::GetEndpointLevel(Slot<EndpointVolume>& volume, bool master, int32_t* status)
{
    if (!Ready(volume.get(), status))
        return 0;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f, level = 0.0f;
    Result result = volume->VolumeRange(minimum, maximum, step);
    if (Succeeded(result))
        result = master ? volume->MasterLevel(level) : volume->ChannelLevel(0, level);
    if (!Succeeded(result)) {
        Report(status, StatusCallFailed);
        return 0;
    }
    Report(status, StatusDone);
    return DbToPercent(level - maximum);
}

int32_t CardControl::SetMute(Slot<MuteControl>& control, int32_t flag, int32_t* status, bool acceptInvalidFunction)
{
    if (!Ready(control.get(), status))
        return 0;
    const Result result = control->SetMute(flag != 0);
    Report(status,
           Succeeded(result) || (acceptInvalidFunction && result == InvalidFunction) ? StatusDone : StatusCallFailed);
    // Mute and switch setters always return 0; the outcome is only in the status.
    return 0;
}

int32_t CardControl::ReadFlag(const void* slot, const std::function<Result(bool&)>& read, int32_t* status)
{
    if (!Ready(slot, status))
        return 0;
    bool on = false;
    if (!Succeeded(read(on))) {
        Report(status, StatusCallFailed);
        return 0;
    }
    Report(status, StatusDone);
    return on ? 1 : 0;
}

int32_t CardControl::GetMute(Slot<MuteControl>& control, int32_t* status)
{
    return ReadFlag(
        control.get(), [&control](bool& on) { return control->Mute(on); }, status);
}

int32_t CardControl::SetSwitch(Slot<SwitchControl>& control, int32_t flag, int32_t* status)
{
    if (!Ready(control.get(), status))
        return 0;
    Report(status, Succeeded(control->SetEnabled(flag != 0)) ? StatusDone : StatusCallFailed);
    return 0;
}

int32_t CardControl::GetSwitch(Slot<SwitchControl>& control, int32_t* status)
{
    return ReadFlag(
        control.get(), [&control](bool& on) { return control->Enabled(on); }, status);
}

int32_t CardControl::GetMasterVolume(int32_t* status)
{
    return GetEndpointLevel(playbackEndpointVolume_, false, status);
}
int32_t CardControl::SetMasterVolume(int32_t percent, int32_t* status)
{
    return SetEndpointChannels(percent, status);
}

int32_t CardControl::GetMasterMute(int32_t* status)
{
    // The slot pointer is tested by Ready before the lambda dereferences it.
    return ReadFlag(
        playbackEndpointVolume_.get(), [this](bool& on) { return playbackEndpointVolume_->Mute(on); }, status);
}

int32_t CardControl::SetMasterMute(int32_t flag, int32_t* status)
{
    if (!Ready(playbackEndpointVolume_.get(), status))
        return 0;
    // A refused mute reports "not found", as the callers expect of this call.
    Report(status, Succeeded(playbackEndpointVolume_->SetMute(flag != 0)) ? StatusDone : StatusNoControl);
    return 0;
}

int32_t CardControl::SetLinePlayBack(int32_t percent, int32_t* status)
{
    return SetPartLevel(linePlayVolumeControl_, percent, status, false);
}
int32_t CardControl::GetLinePlayBack(int32_t* status)
{
    return GetPartLevel(linePlayVolumeControl_, status);
}
int32_t CardControl::SetLinePlayBackMute(int32_t flag, int32_t* status)
{
    return SetMute(linePlayMuteControl_, flag, status, false);
}
int32_t CardControl::GetLinePlayBackMute(int32_t* status)
{
    return GetMute(linePlayMuteControl_, status);
}
int32_t CardControl::SetMicPlayBack(int32_t percent, int32_t* status)
{
    return SetPartLevel(micPlayVolumeControl_, percent, status, true);
}
int32_t CardControl::GetMicPlayBack(int32_t* status)
{
    return GetPartLevel(micPlayVolumeControl_, status);
}
int32_t CardControl::SetMicPlayBackMute(int32_t flag, int32_t* status)
{
    return SetMute(micPlayMuteControl_, flag, status, true);
}
int32_t CardControl::GetMicPlayBackMute(int32_t* status)
{
    return GetMute(micPlayMuteControl_, status);
}
int32_t CardControl::SetMicBoost(int32_t flag, int32_t* status)
{
    return SetSwitch(micBoostSwitch_, flag, status);
}
int32_t CardControl::GetMicBoost(int32_t* status)
{
    return GetSwitch(micBoostSwitch_, status);
}
int32_t CardControl::SetNoMonitor(int32_t flag, int32_t* status)
{
    return SetSwitch(noMonitorSwitch_, flag, status);
}
int32_t CardControl::GetNoMonitor(int32_t* status)
{
    return GetSwitch(noMonitorSwitch_, status);
}
int32_t CardControl::GetMicRecordVolume(int32_t* status)
{
    return GetEndpointLevel(micEndpointVolume_, true, status);
}
int32_t CardControl::SetMicRecordVolume(int32_t percent, int32_t* status)
{
    return SetEndpointMaster(micEndpointVolume_, percent, status);
}
int32_t CardControl::GetLineRecordVolume(int32_t* status)
{
    return GetEndpointLevel(lineEndpointVolume_, true, status);
}
int32_t CardControl::SetLineRecordVolume(int32_t percent, int32_t* status)
{
    return SetEndpointMaster(lineEndpointVolume_, percent, status);
}

// ---- Tone ------------------------------------------------------------------

int32_t CardControl::GetEQRange(double* minimumDb, double* maximumDb, double* stepDb)
{
    *minimumDb = 0.0;
    *maximumDb = 0.0;
    *stepDb = 0.0;
    // Returns 3 without a card and 1 without any tone control; 0 when a control exists, even if
    // its range could not be read, in which case the outputs stay 0.
    if (!openDeviceId_)
        return 3;
    // Bass is preferred, then midrange, then treble.
    const Slot<LevelControl>& control = bassControl_       ? bassControl_
                                        : midrangeControl_ ? midrangeControl_
                                                           : trebleControl_;
    if (!control)
        return 1;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    if (Succeeded(control->LevelRange(0, minimum, maximum, step))) {
        *minimumDb = minimum;
        *maximumDb = maximum;
        *stepDb = step;
    }
    return 0;
}

int32_t CardControl::SetTone(Slot<LevelControl>& control, double db, int32_t* status)
{
    // Tone levels take dB directly, not percents.
    if (!Ready(control.get(), status))
        return 1;
    uint32_t channels = 0;
    if (!Succeeded(control->ChannelCount(channels))) {
        Report(status, StatusCallFailed);
        return 1;
    }
    // last starts at Ok, so a control with no channels reports done.
    Result last = Ok;
    for (uint32_t c = 0; c < channels; ++c)
        last = control->SetLevel(c, static_cast<float>(db));
    if (!Succeeded(last)) {
        Report(status, StatusCallFailed);
        return 1;
    }
    Report(status, StatusDone);
    return 0;
}

int32_t CardControl::GetTone(Slot<LevelControl>& control, double* db, int32_t* status)
{
    *db = 0.0;
    if (!Ready(control.get(), status))
        return 1;
    float level = 0.0f;
    if (!Succeeded(control->Level(0, level))) {
        Report(status, StatusCallFailed);
        return 1;
    }
    *db = level;
    Report(status, StatusDone);
    return 0;
}

int32_t CardControl::SetBass(double db, int32_t* status)
{
    return SetTone(bassControl_, db, status);
}
int32_t CardControl::GetBass(double* db, int32_t* status)
{
    return GetTone(bassControl_, db, status);
}
int32_t CardControl::SetTreble(double db, int32_t* status)
{
    return SetTone(trebleControl_, db, status);
}
int32_t CardControl::GetTreble(double* db, int32_t* status)
{
    return GetTone(trebleControl_, db, status);
}

int32_t CardControl::SetMidRange(double db, int32_t* status)
{
    // The status carries the outcome; the return value is always 1.
    SetTone(midrangeControl_, db, status);
    return 1;
}

int32_t CardControl::GetMidRange(double* db, int32_t* status)
{
    GetTone(midrangeControl_, db, status);
    return 1;
}

// ---- Enumeration -----------------------------------------------------------

void CardControl::GetDeviceNames(char* playbackName, char* lineRecordName, char* micRecordName) const
{
    // Only buffers whose name was captured are written; the others are left untouched.
    if (playDeviceName_ && playbackName != nullptr)
        CopyToBuffer(*playDeviceName_, playbackName);
    if (lineDeviceName_ && lineRecordName != nullptr)
        CopyToBuffer(*lineDeviceName_, lineRecordName);
    if (micDeviceName_ && micRecordName != nullptr)
        CopyToBuffer(*micDeviceName_, micRecordName);
}

int32_t CardControl::CountDevices(Flow flow, int32_t* count)
{
    EndpointSystem* system = source_();
    std::vector<EndpointInfo> endpoints;
    if (system == nullptr || !Succeeded(system->ActiveEndpoints(flow, endpoints)))
        return 1;
    *count = static_cast<int32_t>(endpoints.size());
    return 0;
}

int32_t CardControl::GetDevice(Flow flow, uint32_t index, char* name, char* id, bool beyondGivesCount)
{
    EndpointSystem* system = source_();
    std::vector<EndpointInfo> endpoints;
    if (system == nullptr || !Succeeded(system->ActiveEndpoints(flow, endpoints)))
        return -1;
    // Record enumeration passes true, so an index past the end returns the device count; playback
    // returns -1.
    if (index >= endpoints.size())
        return beyondGivesCount ? static_cast<int32_t>(endpoints.size()) : -1;
    // The friendly name is narrowed to its low 8 bits per character, while the id goes through the
    // ANSI conversion the lookup also uses.
    CopyToBuffer(NarrowLow8(Utf8ToUtf16(endpoints[index].friendlyName)), name);
    CopyToBuffer(Utf16ToAnsi(Utf8ToUtf16(endpoints[index].id)), id);
    return 0;
}

int32_t CardControl::GetNumberPlayDevices(int32_t* count)
{
    return CountDevices(Flow::Render, count);
}
int32_t CardControl::GetNumberRecordDevices(int32_t* count)
{
    return CountDevices(Flow::Capture, count);
}
int32_t CardControl::GetPlayBackDevice(uint32_t index, char* name, char* id)
{
    return GetDevice(Flow::Render, index, name, id, false);
}
int32_t CardControl::GetRecordDevice(uint32_t index, char* name, char* id)
{
    return GetDevice(Flow::Capture, index, name, id, true);
}

} // namespace tonquill::cardctl
