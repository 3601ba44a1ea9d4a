// Reading a device's volume and mute back with the server's own tool.
#ifndef TONQUILL_TESTS_PULSE_TEST_SUPPORT_H
#define TONQUILL_TESTS_PULSE_TEST_SUPPORT_H

#include "private_pulse_server.h"

#include <cctype>
#include <cstdlib>
#include <optional>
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
    // "... / 100% / 0.00 dB, ...": the text between the slash and " dB".
    const auto db = output.find(" dB");
    const auto slash = db == std::string::npos ? db : output.rfind('/', db);
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string value = output.substr(slash + 1, db - slash - 1);
    if (value.find("inf") != std::string::npos)
        return -1e9;
    char* end = nullptr;
    const double level = std::strtod(value.c_str(), &end);
    if (end == value.c_str())
        return std::nullopt;
    return level;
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
    for (auto sign = output.find('%'); sign != std::string::npos; sign = output.find('%', sign + 1)) {
        auto first = sign;
        while (first > 0 && std::isdigit(static_cast<unsigned char>(output[first - 1])))
            --first;
        if (first < sign)
            percents.push_back(std::stoi(output.substr(first, sign - first)));
    }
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
