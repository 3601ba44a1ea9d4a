// Makes the tests' build of libcardctl.so (loaded from
// CARDCTL_FIXTURE_LIBRARY_FOLDER) use the virtual desktop card: the library
// picks its endpoints at its first use in the process, after this
// environment is set up.
#ifndef TONQUILL_TESTS_FIXTURE_CARDS_H
#define TONQUILL_TESTS_FIXTURE_CARDS_H

#include <gtest/gtest.h>

#include <cstdlib>

namespace tonquill::test {

class UseFixtureCards : public ::testing::Environment {
public:
    void SetUp() override { setenv("TONQUILL_CARDCTL_FIXTURE", CARDCTL_FIXTURE, 1); }
};

inline ::testing::Environment* const fixtureCards = ::testing::AddGlobalTestEnvironment(new UseFixtureCards);

} // namespace tonquill::test

#endif
