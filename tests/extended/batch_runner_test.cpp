// SPDX-License-Identifier: MIT
#include "extended/batch_runner.hpp"
#include "test_support.hpp"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using batch::Job;
using testing_support::TemporaryFolder;

// 13 x 9 pixels of three colours: 468 bytes decoded, in a file of 369.
std::vector<std::uint8_t> spriteFile() {
    const std::array colors = {Pixel(250, 240, 200), Pixel(40, 60, 160), Pixel(200, 30, 30)};
    std::vector<Pixel> pixels;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            pixels.push_back(colors[std::size_t((x + 2 * y) / 3 % 3)]);
        }
    }
    return testing_support::tgaOf(13, 9, pixels).bytes();
}

Job jobFor(const fs::path& folder, const std::string& name) {
    Job job;
    job.shown = name;
    job.source = folder / name;
    job.filtered = folder / "out" / (fs::path(name).stem().string() + "_filtered.tga");
    return job;
}

// Under a limit of 1000 bytes a sprite fits, but the 1422 bytes it is
// counted for in process do not: each holds the whole budget alone, and
// every one is still done.
TEST(Runner, ProcessesEveryJobUnderTheMemoryLimitAndReportsFailuresInOrder) {
    const TemporaryFolder folder;
    fs::create_directory(folder.path() / "out");
    for (const char* name : {"a.tga", "b.tga", "c.tga"}) {
        testing_support::writeFile(folder.path() / name, spriteFile());
    }
    testing_support::writeFile(folder.path() / "bomb.png",
                               testing_support::pngHeaderOf(65535, 65535));
    std::vector<Job> jobs;
    for (const char* name : {"a.tga", "refused.tga", "bomb.png", "b.tga", "missing.tga", "c.tga"}) {
        jobs.push_back(jobFor(folder.path(), name));
    }
    jobs[1].refusal = "refused by the plan";
    BatchOptions options;
    options.jobs = 4;
    options.memoryLimit = 1000;

    testing::internal::CaptureStderr();
    const int status = batch::Runner(options, std::move(jobs)).run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pixsmooth: refused.tga: refused by the plan\n"
              "pixsmooth: bomb.png: picture too large (65535 x 65535 pixels take 16 GiB decoded, "
              "above the memory limit of 1000 bytes)\n"
              "pixsmooth: missing.tga: Can not read file (No such file or directory)\n");
    EXPECT_EQ(status, 1);
    const auto filtered =
        pixsmooth::encode(pixsmooth::smooth(pixsmooth::decode(spriteFile()).value).value,
                          pixsmooth::Format::Tga)
            .value;
    for (const char* name : {"a_filtered.tga", "b_filtered.tga", "c_filtered.tga"}) {
        EXPECT_EQ(testing_support::readFile(folder.path() / "out" / name), filtered) << name;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "out/bomb_filtered.tga"));
}

TEST(Runner, ExitsWithZeroWhenEveryPictureIsWritten) {
    const TemporaryFolder folder;
    fs::create_directory(folder.path() / "out");
    testing_support::writeFile(folder.path() / "a.tga", spriteFile());
    std::vector<Job> jobs;
    jobs.push_back(jobFor(folder.path(), "a.tga"));
    const BatchOptions options;
    testing::internal::CaptureStderr();
    EXPECT_EQ(batch::Runner(options, std::move(jobs)).run(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(folder.path() / "out/a_filtered.tga"));
}
} // namespace
