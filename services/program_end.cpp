#include "program_end.h"

#include <cstdio>
#include <cstdlib>

namespace tonquill {

void ImmediateProgramEnd::EndProgram()
{
    // Settings are written through at each write, so only the standard
    // streams need flushing; no destructor, exit handler or Qt cleanup runs.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

} // namespace tonquill
