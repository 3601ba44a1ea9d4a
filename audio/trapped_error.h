// Errors that the engine's steps trap: a failing step leaves its number and
// description behind and the next step runs.
#ifndef TONQUILL_AUDIO_TRAPPED_ERROR_H
#define TONQUILL_AUDIO_TRAPPED_ERROR_H

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tonquill {

// The number and description of the last error a step trapped.
struct TrappedError {
    std::int32_t number = 0;
    std::string description;
};

// The error number a failed mixer-control call reports.
constexpr std::int32_t MixerErrorNumber = 5;

// The error of the exception in flight, as a number and a description.
TrappedError DescribeError(std::exception_ptr error);

// Runs a step; a failure is trapped into `into` and false returned.
bool TrapStep(const std::function<void()>& step, TrappedError& into);

} // namespace tonquill

#endif
