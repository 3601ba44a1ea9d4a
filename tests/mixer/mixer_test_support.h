// Helpers shared by the mixer tests: the fixture folder and a virtual
// backend loaded from one or more fixture files.
#ifndef TONQUILL_TESTS_MIXER_TEST_SUPPORT_H
#define TONQUILL_TESTS_MIXER_TEST_SUPPORT_H

#include "mixer_control.h"
#include "virtual_mixer.h"

#include <initializer_list>
#include <string>

namespace tonquill::test {

inline std::string MixerFixture(const std::string& name)
{
    return std::string(TONQUILL_MIXER_FIXTURES) + "/" + name;
}

inline void LoadFixtures(VirtualMixerBackend& backend, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        backend.AddFile(MixerFixture(name));
}

// Selects the device named `name` on `mixer`.
inline void SelectDevice(MixerControl& mixer, const std::string& name)
{
    for (int16_t i = 0; i < mixer.MixerDeviceCount(); ++i) {
        mixer.SetMixerDeviceIndex(i);
        if (mixer.MixerDeviceName() == name)
            return;
    }
    throw MixerError("no test device " + name);
}

} // namespace tonquill::test

#endif
