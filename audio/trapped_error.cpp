/*
 * Turns an exception into a number and a description, and runs steps so that a throw becomes a
 * false result plus that record, not an unwind.
 */
#include "trapped_error.h"

#include "late_library.h"
#include "mixer_backend.h"
#include "sound_types.h"

#include <new>

namespace tonquill {

TrappedError DescribeError(std::exception_ptr error)
{
    try {
        // Order matters: bad_alloc derives from std::exception, so it has to be caught first to
        // get OutOfMemory.
        std::rethrow_exception(error);
    } catch (const SoundError& e) {
        return {e.Number(), e.Description()};
    } catch (const LibraryError& e) {
        return {e.Number(), e.what()};
    } catch (const MixerError& e) {
        return {MixerErrorNumber, e.what()};
    } catch (const std::bad_alloc&) {
        return {SoundResult::OutOfMemory, "Out of memory"};
    } catch (const std::exception& e) {
        return {SoundResult::Generic, e.what()};
    } catch (...) {
        return {SoundResult::Generic, "Unknown error"};
    }
}

bool TrapStep(const std::function<void()>& step, TrappedError& into)
{
    try {
        step();
        return true;
    } catch (...) {
        // Only a failure overwrites `into`; a success leaves the earlier error in place.
        into = DescribeError(std::current_exception());
        return false;
    }
}

} // namespace tonquill
