// SPDX-License-Identifier: MIT
// Runs of the tool that write into one folder at once: each one's cleanup of
// leftover temporary files must leave the others' live ones alone.
#include "test_support.hpp"
#include "tool/tool_process.hpp"

#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A picture of two colours in stripes that `seed` shifts, so that each
// output differs from the others.
std::vector<std::uint8_t> stripes(int side, int seed) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels.push_back((i + seed) % 5 == 0 ? Pixel(200, 10, 10) : Pixel(10, 10, 200));
    }
    return tgaOf(side, side, pixels).bytes();
}

std::map<std::string, std::vector<std::uint8_t>> filesIn(const fs::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = readFile(entry.path());
    }
    return files;
}

std::vector<std::string> namesOf(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    std::vector<std::string> names;
    for (const auto& entry : files) {
        names.push_back(entry.first);
    }
    return names;
}

// Short runs, six at a time, re-write small pictures into out/, and a long
// one re-writes big pictures there meanwhile. Every run must write every
// picture, and the folder must end as after one run, without temporary
// files: a cleanup that took another run's temporary file would fail that
// run's rename.
class ConcurrentRuns : public testing::TestWithParam<bool> {};

TEST_P(ConcurrentRuns, NoRunRemovesAnothersTemporaryFiles) {
    const bool hideProc = GetParam();
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "art");
    fs::create_directories(folder.path() / "big");
    for (int index = 0; index < 8; ++index) {
        writeFile(folder.path() / "art" / pictureName('a', index), stripes(48, index));
    }
    for (int index = 0; index < 4; ++index) {
        writeFile(folder.path() / "big" / pictureName('b', index), stripes(2048, index));
    }
    const std::vector<std::string> shortRun = {"-q", "-o", "out", "-j", "2", "art"};
    const std::vector<std::string> longRun = {"-q", "-o", "out", "-j", "1", "big"};
    if (const char* why = whyProcCannotBeHidden(hideProc)) {
        GTEST_SKIP() << why;
    }
    // The first runs make the outputs, so that every later save replaces one.
    for (const auto& arguments : {shortRun, longRun}) {
        const RunResult first = ToolProcess(folder.path(), arguments, hideProc).wait();
        if (first.exitCode == cannotHideProc) {
            GTEST_SKIP() << "SKIPPED: hiding /proc needs root and mount namespaces";
        }
        ASSERT_EQ(first.exitCode, 0);
    }
    const auto expected = filesIn(folder.path() / "out");
    ASSERT_EQ(expected.size(), 12u);

    ToolProcess longOne(folder.path(), longRun, hideProc);
    for (int round = 0; round < 12; ++round) {
        std::deque<ToolProcess> runs;
        for (int run = 0; run < 6; ++run) {
            runs.emplace_back(folder.path(), shortRun, hideProc);
        }
        for (ToolProcess& run : runs) {
            const RunResult result = run.wait();
            EXPECT_EQ(result.exitCode, 0) << "round " << round;
        }
    }
    EXPECT_EQ(longOne.wait().exitCode, 0) << "the long run";
    const auto written = filesIn(folder.path() / "out");
    EXPECT_EQ(namesOf(written), namesOf(expected));
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(written.contains(name) && written.at(name) == bytes) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ConcurrentRuns, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Named") : std::string("Unnamed");
                         });

} // namespace
