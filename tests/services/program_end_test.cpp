#include "program_end.h"

#include <gtest/gtest.h>

namespace tonquill {
namespace {

TEST(ProgramEnd, RecordedEndIsObservable)
{
    RecordedProgramEnd end;
    ProgramEnd& asUsed = end;
    EXPECT_FALSE(end.Ended());
    asUsed.EndProgram();
    EXPECT_TRUE(end.Ended());
    EXPECT_EQ(end.Calls(), 1);
}

TEST(ProgramEndDeathTest, ImmediateEndRunsNoExitHandling)
{
    // Ends with status 0 at once: a static destructor or exit handler
    // that would print is never reached.
    EXPECT_EXIT(
        {
            static struct Noisy {
                ~Noisy() { fprintf(stderr, "cleanup ran"); }
            } noisy;
            (void)noisy;
            ImmediateProgramEnd end;
            end.EndProgram();
        },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
} // namespace tonquill
