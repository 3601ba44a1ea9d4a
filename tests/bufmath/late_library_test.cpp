// Late binding: a missing file and a missing name are distinct errors raised
// at the first call, never at load.
#include "bufmath_calls.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tonquill {
namespace {

TEST(LateLibrary, MissingFileFailsAtFirstCallWithFileNotFound)
{
    // Neither building the library object for a file that does not exist nor binding a function to
    // it throws; the failure has to wait for the first call below.
    LateLibrary library("libtonquill-absent.so");
    // The function type comes from the declared SetDblArrayZero, so the bound pointer is called
    // with that exact signature.
    LateFunction<decltype(::SetDblArrayZero)> zero(library, "SetDblArrayZero");
    double work[11] = {};
    int32_t n = 10;
    try {
        // The file is looked up at this first call. The error must be FileNotFound, and its
        // message must carry the file name.
        zero(work, &n);
        FAIL() << "call succeeded without the library";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.Number(), LibraryError::FileNotFound);
        EXPECT_NE(std::string(error.what()).find("libtonquill-absent.so"), std::string::npos);
    }
}

TEST(LateLibrary, MissingNameFailsOnlyAtItsOwnCall)
{
    BufMathCalls calls;
    // This name differs from the exported SetDblArrayZero, so only this binding can fail, while
    // the library itself is sound.
    LateFunction<decltype(::SetDblArrayZero)> absent(calls.Library(), "SetDoubleArrayZero");
    double work[11] = {1.0};
    int32_t n = 10;

    // Calling a real export first proves the file loads. The failure below can then only come from
    // the name, and it must be EntryPointNotFound rather than FileNotFound.
    EXPECT_EQ(calls.SetDblArrayZero(work, &n), 0); // the library itself loads
    try {
        absent(work, &n);
        FAIL() << "an unknown name was bound";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.Number(), LibraryError::EntryPointNotFound);
        EXPECT_NE(std::string(error.what()).find("SetDoubleArrayZero"), std::string::npos);
    }
}

TEST(LateLibrary, LibraryFromAnotherFolderIsNotFound)
{
    // The folder argument sets where the library is looked for. A folder without it makes the
    // first call throw.
    BufMathCalls calls("/nonexistent-folder");
    double work[11] = {};
    int32_t n = 10;
    EXPECT_THROW(calls.SetDblArrayZero(work, &n), LibraryError);
}

TEST(LateLibrary, ProgramFolderHoldsTheLibrary)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    LateLibrary library(BufMathCalls::LibraryFileName, folder);
    // Bind returns a non-null pointer for a name the library exports.
    EXPECT_NE(library.Bind("FindAverage"), nullptr);
}

} // namespace
} // namespace tonquill
