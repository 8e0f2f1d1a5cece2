/*
 * Checks that a single saveTga call treats its requests independently: files in an existing folder
 * are written, and those in a missing folder are reported on standard output.
 */
#include "test_support.hpp"
#include "tga/tga_writer.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::readFile;
using testing_support::TemporaryFolder;

// The saves run at the same time; a failure in the middle must not disturb
// the others nor the order of the messages.
TEST(SaveTgaFiles, WritesEveryFileAndReportsFailuresInOrder) {
    const TemporaryFolder folder;
    const std::vector<Color> first = {Color(1, 2, 3), Color(4, 5, 6)};
    const std::vector<Color> second = {Color(7, 8, 9), Color(10, 11, 12)};
    const std::string missingFolder = (folder.path() / "missing" / "b").string();
    const std::string missingToo = (folder.path() / "missing" / "d").string();
    // Good and bad requests alternate, so a save that stopped at the first failure would lose
    // c.tga. Two failures are needed to check the order of the messages.
    const std::vector<SaveRequest> requests = {
        {(folder.path() / "a").string(), first},
        {missingFolder, first},
        {(folder.path() / "c").string(), second},
        {missingToo, second},
    };
    testing::internal::CaptureStdout();
    saveTga(2, 1, requests);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error, save not possible (" + missingFolder +
                                                          ")\n" + "Error, save not possible (" +
                                                          missingToo + ")\n");
    // The requested paths have no extension: saveTga adds .tga to the file name, while its
    // messages show the path as given.
    EXPECT_EQ(readFile(folder.path() / "a.tga"), tga::encodeTga(2, 1, first));
    EXPECT_EQ(readFile(folder.path() / "c.tga"), tga::encodeTga(2, 1, second));
}

} // namespace
