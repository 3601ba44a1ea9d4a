// libcardctl.so as the program binds it: loaded late by name from the
// program's folder, over the virtual cards that TONQUILL_CARDCTL_FIXTURE names.
#include "cardctl_calls.h"
#include "fixture_cards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tonquill {
namespace {

// Checks two things: the export list file names the exports in this order, and the loaded library
// lets exactly these names bind while the internal names probed below do not.
TEST(CardCtlLibrary, ExportListKeepsTheOrdinalOrder)
{
    // A name's position here is its ordinal. The vector is compared whole with the list file, so
    // adding, dropping or reordering a name on either side fails the test.
    const std::vector<std::string> ordinals = {"GetMasterVolume",
                                               "SetMasterVolume",
                                               "GetMasterMute",
                                               "SetMasterMute",
                                               "OpenSoundCard",
                                               "CloseSoundCard",
                                               "SetLinePlayBack",
                                               "SetLinePlayBackMute",
                                               "GetLinePlayBackMute",
                                               "SetMicPlayBack",
                                               "SetMicPlayBackMute",
                                               "GetMicPlayBackMute",
                                               "SetMicBoost",
                                               "GetMicBoost",
                                               "GetNoMonitor",
                                               "SetNoMonitor",
                                               "GetLinePlayBack",
                                               "GetMicPlayBack",
                                               "GetEQRange",
                                               "SetBass",
                                               "GetBass",
                                               "SetTreble",
                                               "GetTreble",
                                               "SetMidRange",
                                               "GetMidRange",
                                               "GetMicRecordVolume",
                                               "SetMicRecordVolume",
                                               "GetLineRecordVolume",
                                               "SetLineRecordVolume",
                                               "OpenDefaultDevices",
                                               "GetDeviceNames",
                                               "GetNumberPlayDevices",
                                               "GetNumberRecordDevices",
                                               "GetPlayBackDevice",
                                               "GetRecordDevice"};
    // The file holds one export name per line. If the file cannot be opened, the loop reads
    // nothing and the empty vector fails the comparison.
    std::ifstream list(CARDCTL_EXPORT_LIST);
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        names.push_back(line);
    EXPECT_EQ(names, ordinals);

    // Every name binds; nothing else of the library does.
    LateLibrary library(CardCtlCalls::LibraryFileName);
    // A null result from Bind counts as a failure here. The streamed name shows which export is
    // missing.
    for (const auto& name : ordinals)
        EXPECT_NE(library.Bind(name.c_str()), nullptr) << name;
    // The last entry is a mangled C++ symbol, so a C++ function made visible by mistake is caught
    // as well as a C one.
    for (const char* hidden :
         {"RestoreSavedLevels", "FindEndpointById", "BstrToAnsi", "_ZN8tonquill7cardctl11PercentToDbEi"}) {
        // Bind reports a missing entry point by throwing LibraryError, not by returning null.
        // Reaching ADD_FAILURE therefore means the name was found.
        try {
            library.Bind(hidden);
            ADD_FAILURE() << hidden << " is exported";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.Number(), LibraryError::EntryPointNotFound);
        }
    }
}

// With no card open, the library answers without failing. After an open, changes made through the
// late-bound calls are undone when the card closes.
TEST(CardCtlLibrary, OpensSetsAndPutsBackThroughTheLateBinding)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    int32_t status = -1;
    // Before any open, the test expects a value of 0 and status 3.
    EXPECT_EQ(card.GetMasterVolume(&status), 0);
    EXPECT_EQ(status, 3);

    // The play and mic fragments match fixture cards but the line fragment matches nothing, so the
    // open returns 6. The names fetched below show which roles opened.
    ASSERT_EQ(card.OpenSoundCard("aaaa-1111", "cccc", "no-such-line"), 6);
    EXPECT_EQ(card.GetMasterVolume(&status), 31);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card.GetMasterMute(&status), 1);
    EXPECT_EQ(card.SetMasterVolume(80, &status), 80);
    const int32_t back = card.GetMasterVolume(&status);
    // The set level may read back one lower than it was set, so 79 is accepted as well as 80.
    EXPECT_TRUE(back == 80 || back == 79) << back;
    double db = 0;
    EXPECT_EQ(card.SetTreble(2.5, &status), 0);
    EXPECT_EQ(card.GetTreble(&db, &status), 0);
    // The treble value is compared for exact equality, so 2.5 dB must come back without rounding.
    EXPECT_EQ(db, 2.5);
    EXPECT_EQ(card.GetNoMonitor(&status), 0);
    EXPECT_EQ(status, 1);

    // Every buffer starts as "-", so a buffer the call leaves alone is easy to spot. The line
    // buffer stays "-" because the line role did not open.
    char play[255] = "-", line[255] = "-", mic[255] = "-";
    card.GetDeviceNames(play, line, mic);
    EXPECT_STREQ(play, "Speakers (HD Audio)");
    EXPECT_STREQ(mic, "Microphone (HD Audio)");
    EXPECT_STREQ(line, "-");

    EXPECT_EQ(card.CloseSoundCard(), 0);
    // A second close on an already closed card must also return 0.
    EXPECT_EQ(card.CloseSoundCard(), 0);
    // Reopening with empty line and mic fragments lets the values read below show what the
    // previous close left on the fixture card.
    ASSERT_EQ(card.OpenSoundCard("aaaa-1111", "", ""), 0);
    // The volume reads 31 again and the treble reads -2.0, the values found before the changes
    // above, so the close restored both.
    EXPECT_EQ(card.GetMasterVolume(&status), 31); // put back at close
    EXPECT_EQ(card.GetTreble(&db, &status), 0);
    EXPECT_EQ(db, -2.0);
    card.CloseSoundCard();
}

// The enumeration exports are bound by name with LateFunction, typed from the declarations in the
// header, and share the library that CardCtlCalls loaded.
TEST(CardCtlLibrary, EnumerationCallsBindByNameToo)
{
    CardCtlCalls card{CARDCTL_FIXTURE_LIBRARY_FOLDER};
    LateFunction<decltype(::GetNumberRecordDevices)> count(card.Library(), "GetNumberRecordDevices");
    LateFunction<decltype(::GetRecordDevice)> device(card.Library(), "GetRecordDevice");
    int32_t n = 0;
    EXPECT_EQ(count(&n), 0);
    EXPECT_EQ(n, 2);
    char name[255] = "-", id[255] = "-";
    // Index 5 is out of range among the two record devices, and the call returns 2, the device
    // count. Index 1 then fills both buffers.
    EXPECT_EQ(device(5, name, id), 2);
    EXPECT_EQ(device(1, name, id), 0);
    EXPECT_STREQ(name, "Line In (HD Audio)");
    EXPECT_STREQ(id, "{0.0.1.00000000}.{dddd-4444}");
}

// Constructing CardCtlCalls with a folder that holds no library does not fail. The failure comes
// at the first call, as a LibraryError with FileNotFound.
TEST(CardCtlLibrary, MissingLibraryFailsAtTheFirstCall)
{
    CardCtlCalls card("/nonexistent-folder");
    int32_t status = 0;
    try {
        card.GetMasterVolume(&status);
        FAIL() << "called without the library";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.Number(), LibraryError::FileNotFound);
    }
}

} // namespace
} // namespace tonquill
