// Reading a device's volume and mute back with the server's own tool.
#ifndef TONQUILL_TESTS_PULSE_TEST_SUPPORT_H
#define TONQUILL_TESTS_PULSE_TEST_SUPPORT_H

#include "private_pulse_server.h"

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tonquill::test {

// The first channel's level in dB as pactl reports it.
inline std::optional<double> PactlSinkDb(const PrivatePulseServer& server, const std::string& sink,
                                         const char* kind = "sink")
{
    std::string output;
    if (!server.Pactl({std::string("get-") + kind + "-volume", sink}, &output))
        return std::nullopt;
    std::smatch match;
    if (std::regex_search(output, match, std::regex("/\\s*(-?inf|-?[0-9.]+) dB")))
        return match[1].str().find("inf") != std::string::npos ? -1e9 : std::strtod(match[1].str().c_str(), nullptr);
    return std::nullopt;
}

// Every channel's volume in percent as pactl reports it ("40% / 70%").
inline std::vector<int> PactlPercents(const PrivatePulseServer& server, const std::string& device,
                                      const char* kind = "sink")
{
    std::string output;
    if (!server.Pactl({std::string("get-") + kind + "-volume", device}, &output))
        return {};
    // Only the first line holds the channels; the balance line follows.
    output = output.substr(0, output.find('\n'));
    std::vector<int> percents;
    const std::regex percent("([0-9]+)%");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), percent); it != std::sregex_iterator(); ++it)
        percents.push_back(std::stoi((*it)[1].str()));
    return percents;
}

inline std::optional<bool> PactlSinkMuted(const PrivatePulseServer& server, const std::string& sink,
                                          const char* kind = "sink")
{
    std::string output;
    if (!server.Pactl({std::string("get-") + kind + "-mute", sink}, &output))
        return std::nullopt;
    if (output.find("yes") != std::string::npos)
        return true;
    if (output.find("no") != std::string::npos)
        return false;
    return std::nullopt;
}

} // namespace tonquill::test

#endif
