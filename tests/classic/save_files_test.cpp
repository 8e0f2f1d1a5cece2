// SPDX-License-Identifier: MIT
#include "classic/steps.hpp"
#include "test_support.hpp"
#include "tga/tga_writer.hpp"

#include <gtest/gtest.h>

using namespace pixsmooth::detail;

namespace {

using testing_support::readFile;
using testing_support::TemporaryFolder;

// The saves run at the same time; a failure in the middle must not disturb
// the others nor the order of the failures.
TEST(SaveTgaFiles, WritesEveryFileAndReportsFailuresInOrder) {
    const TemporaryFolder folder;
    const std::vector<Pixel> first = {Pixel(1, 2, 3), Pixel(4, 5, 6)};
    const std::vector<Pixel> second = {Pixel(7, 8, 9), Pixel(10, 11, 12)};
    const std::string missingFolder = (folder.path() / "missing" / "b").string();
    const std::string missingToo = (folder.path() / "missing" / "d").string();
    std::vector<SaveRequest> requests = {
        {(folder.path() / "a").string(), first},
        {missingFolder, first},
        {(folder.path() / "c").string(), second},
        {missingToo, second},
    };
    saveTga(2, 1, requests);
    std::vector<bool> saved;
    for (const SaveRequest& request : requests) {
        saved.push_back(request.saved);
    }
    EXPECT_EQ(saved, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(readFile(folder.path() / "a.tga"), tga::encodeTga(2, 1, first));
    EXPECT_EQ(readFile(folder.path() / "c.tga"), tga::encodeTga(2, 1, second));
}

} // namespace
