// In-memory mixer devices described by small text files, for tests.
//
// A description lists devices, their destinations, lines and controls:
//
//   # comment
//   device Classic Card
//   destination 1024 Playback
//   line 32 Master
//   control 133 Master Volume = 49151 49151
//   control 453 Master Mute = 0
//   line 31 class=49 Wave
//   destination 1025 Recording
//   line 19 Line In
//   control 450 fixed Line In Select = 1
//
// `line <code> [kind=K] [family=F] [class=C] <name>`: kind and family default
// to those of the destination (5/53 playback, 8/52 recording), class to 0.
// `control <type> [fixed] <name> = <values>`: one value per channel (1 or 2);
// a `fixed` control refuses every write. Values are clamped into range.
#ifndef TONQUILL_PLATFORM_VIRTUAL_MIXER_H
#define TONQUILL_PLATFORM_VIRTUAL_MIXER_H

#include "mixer_backend.h"

#include <set>

namespace tonquill {

class VirtualMixerBackend : public MixerBackend {
public:
    VirtualMixerBackend() = default;
    // Adds the devices of a description; raises MixerError on a line it
    // cannot read, naming the line.
    void AddDescription(const std::string& text);
    void AddFile(const std::string& path);
    // The device disappears: later reads and writes of it fail.
    void RemoveDevice(const std::string& name);

    int DeviceCount() override;
    MixerDeviceInfo Device(int index) override;
    std::vector<int32_t> Read(const MixerAddress& address) override;
    void Write(const MixerAddress& address, const std::vector<int32_t>& values) override;

    // Test access to a control's values by names.
    std::vector<int32_t> Values(const std::string& device, const std::string& control) const;
    int WriteCount() const { return writes_; }

private:
    struct Card {
        MixerDeviceInfo info;
        // values[destination][line][control] -> per channel
        std::vector<std::vector<std::vector<std::vector<int32_t>>>> values;
        std::set<std::string> fixed; // "d.l.c" of controls that refuse writes
    };
    Card& Find(const MixerAddress& address, std::vector<int32_t>*& values, const MixerControlInfo*& control);

    std::vector<Card> devices_;
    int nextKey_ = 0;
    int writes_ = 0;
};

} // namespace tonquill

#endif
