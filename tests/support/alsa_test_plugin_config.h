// The configuration block of the test ALSA plugins (PCM and control device):
// each field but "comment", "type" and "hint" goes to the plugin, which
// answers whether it knows it and could read it.
#ifndef TONQUILL_TESTS_ALSA_TEST_PLUGIN_CONFIG_H
#define TONQUILL_TESTS_ALSA_TEST_PLUGIN_CONFIG_H

#include <alsa/asoundlib.h>

#include <cerrno>
#include <string>

namespace tonquill::test {

// Calls field(key, node) for each field; 0, or -EINVAL with ALSA's error
// message at the first field the plugin does not take.
template <typename Field>
int ReadPluginFields(snd_config_t* conf, Field field)
{
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) < 0)
            continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint")
            continue;
        if (!field(key, node)) {
            SNDERR("Unknown field %s", id);
            return -EINVAL;
        }
    }
    return 0;
}

// A field's text; false when the field holds none.
inline bool ReadText(snd_config_t* node, std::string& text)
{
    const char* value = nullptr;
    if (snd_config_get_string(node, &value) < 0)
        return false;
    text = value;
    return true;
}

} // namespace tonquill::test

#endif
