/*
 * Tests that DetectOsMajorVersion reports 6 when a private sound server answers, either at an
 * address given or as the environment's default, and 5 when nothing answers.
 */
#include "os_version.h"
#include "private_pulse_server.h"

#include <gtest/gtest.h>

namespace tonquill {
namespace {

TEST(OsMajorVersion, SixWhenASoundServerAnswers)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_EQ(DetectOsMajorVersion(server.ServerAddress().c_str()), 6);
    // This makes the private server the default that the call without arguments reaches.
    server.ExportEnvironment();
    EXPECT_EQ(DetectOsMajorVersion(), 6); // the user's default server
}

TEST(OsMajorVersion, FiveWhenNoServerAnswers)
{
    // Neither a missing socket path nor a TCP port with no listener answers.
    EXPECT_EQ(DetectOsMajorVersion("unix:/nonexistent/tonquill/native", 500), 5);
    EXPECT_EQ(DetectOsMajorVersion("tcp:localhost:1", 500), 5);
}

} // namespace
} // namespace tonquill
