// SPDX-License-Identifier: MIT
#include "extended/batch_runner.hpp"
#include "test_support.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using batch::Job;
using testing_support::TemporaryFolder;

// 13 x 9 pixels: 468 bytes decoded, in a file of 369.
std::vector<std::uint8_t> spriteFile() {
    return testing_support::tgaOf(13, 9, testing_support::diagonalBands(13, 9)).bytes();
}

// Whether `condition` comes true within a generous while: it does at once
// unless the code is wrong.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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

// A picture holds what it takes from before its pixels are read until its
// outputs are written: a 10 x 10 picture written as TGA, 9 bytes a pixel,
// whose file of 318 bytes comes through a FIFO, holds 900 bytes while the
// rest of its file is awaited, and nothing once it is done.
TEST(Runner, APictureHoldsWhatItTakesUntilItIsDone) {
    const TemporaryFolder folder;
    fs::create_directory(folder.path() / "out");
    const fs::path fifo = folder.path() / "slow.tga";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t> file =
        testing_support::tgaOf(10, 10, testing_support::diagonalBands(10, 10)).bytes();
    ASSERT_EQ(file.size(), 318u);
    std::atomic<bool> restWanted{false};
    std::jthread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        // More than the first bytes that tell the format and the size.
        bool written = ::write(fd, file.data(), 100) == 100;
        restWanted.wait(false);
        written = written && ::write(fd, file.data() + 100, file.size() - 100) > 0;
        ::close(fd);
        EXPECT_TRUE(written);
    });
    std::vector<Job> jobs;
    jobs.push_back(jobFor(folder.path(), "slow.tga"));
    const BatchOptions options;
    batch::Runner runner(options, std::move(jobs));
    int status = -1;
    testing::internal::CaptureStderr();
    std::jthread run([&] { status = runner.run(); });
    EXPECT_TRUE(eventually([&] { return runner.budget().held() == 900; }))
        << "held: " << runner.budget().held();
    restWanted = true;
    restWanted.notify_one();
    run.join();
    writer.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runner.budget().held(), 0u);
    EXPECT_TRUE(fs::exists(folder.path() / "out/slow_filtered.tga"));
}

// A big picture written as PNG has both its files encoded while the filter
// runs when its picture as loaded is written too; without it, it takes the
// usual way.
TEST(Runner, BigPngPictureWithAndWithoutItsPictureAsLoaded) {
    const TemporaryFolder folder;
    const pixsmooth::Image picture{1024, 1024, testing_support::diagonalBands(1024, 1024)};
    testing_support::writeFile(folder.path() / "big.png",
                               pixsmooth::encode(picture, pixsmooth::Format::Png).value);
    const std::vector<Pixel> filtered = pixsmooth::smooth(picture).value.pixels;
    const fs::path out = folder.path() / "out";
    for (const bool withLoaded : {false, true}) {
        SCOPED_TRACE(withLoaded ? "with its picture as loaded" : "alone");
        fs::remove_all(out);
        fs::create_directory(out);
        Job job = jobFor(folder.path(), "big.png");
        job.filtered = out / "big_filtered.png";
        if (withLoaded) {
            job.loaded = out / "big.png";
        }
        std::vector<Job> jobs;
        jobs.push_back(std::move(job));
        BatchOptions options;
        options.jobs = 2;
        testing::internal::CaptureStderr();
        EXPECT_EQ(batch::Runner(options, std::move(jobs)).run(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(
            pixsmooth::decode(testing_support::readFile(out / "big_filtered.png")).value.pixels,
            filtered);
        ASSERT_EQ(fs::exists(out / "big.png"), withLoaded);
        if (withLoaded) {
            EXPECT_EQ(pixsmooth::decode(testing_support::readFile(out / "big.png")).value.pixels,
                      picture.pixels);
        }
    }
}

// A big TGA picture written as TGA files goes through the two passes
// holding 2 bytes a pixel of the budget; one they do not take (run-length
// encoded) is then smoothed the usual way under its 9 bytes a pixel. Both
// give the files that the library's save() writes.
TEST(Runner, BigTgaPictureGoesInPassesUnderItsOwnShare) {
    constexpr int side = 1024;
    constexpr std::uint64_t pixels = std::uint64_t{side} * side;
    const TemporaryFolder folder;
    const std::vector<Pixel> bands = testing_support::diagonalBands(side, side);
    testing_support::TgaFile runLength;
    runLength.width = side;
    runLength.height = side;
    runLength.imageType = 10;
    for (std::uint64_t left = pixels; left > 0; left -= 128) {
        runLength.pixelData.insert(runLength.pixelData.end(), {0xFF, 200, 30, 30});
    }
    testing_support::writeFile(folder.path() / "plain.tga",
                               testing_support::tgaOf(side, side, bands).bytes());
    testing_support::writeFile(folder.path() / "packed.tga", runLength.bytes());
    for (const auto& [name, held] :
         {std::pair{"plain.tga", 2 * pixels}, {"packed.tga", 9 * pixels}}) {
        SCOPED_TRACE(name);
        fs::remove_all(folder.path() / "out");
        fs::create_directory(folder.path() / "out");
        std::vector<Job> jobs;
        jobs.push_back(jobFor(folder.path(), name));
        const BatchOptions options;
        const batch::Runner* runner = nullptr;
        std::vector<std::uint64_t> heldThen;
        batch::OutputWriters writers;
        writers.smoothInPasses = [&, passes = writers.smoothInPasses](
                                     const std::string& path, const pixsmooth::PassesOptions& o) {
            heldThen.push_back(runner->budget().held());
            return passes(path, o);
        };
        writers.save = [&, save = writers.save](const std::string& path, pixsmooth::ImageView image,
                                                pixsmooth::Format format,
                                                const pixsmooth::SaveOptions& saveOptions) {
            heldThen.push_back(runner->budget().held());
            return save(path, image, format, saveOptions);
        };
        batch::Runner batchRunner(options, std::move(jobs), writers);
        runner = &batchRunner;
        testing::internal::CaptureStderr();
        EXPECT_EQ(batchRunner.run(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(heldThen.back(), held);
        const auto loaded = pixsmooth::load((folder.path() / name).string());
        const auto expected =
            pixsmooth::encode(pixsmooth::smooth(loaded.value).value, pixsmooth::Format::Tga);
        const std::string stem = fs::path(name).stem().string();
        EXPECT_TRUE(testing_support::readFile(folder.path() / "out" / (stem + "_filtered.tga")) ==
                    expected.value);
    }
}
} // namespace

namespace {

// A big PNG picture written as PNG files goes through the two passes too,
// holding its file's bytes beside the 2 bytes a pixel, and gives the files
// of the usual way: the picture's palette first in both, or RGB with
// --truecolor; from a file of its own palette and from an RGB file.
TEST(Runner, BigPngPictureGoesInPassesWithTheToolsPalettes) {
    constexpr int side = 1024;
    constexpr std::uint64_t pixels = std::uint64_t{side} * side;
    const TemporaryFolder folder;
    pixsmooth::Image picture{side, side, testing_support::diagonalBands(side, side), {}};
    const auto rgb =
        pixsmooth::encode(picture, pixsmooth::Format::Png, {.truecolor = true, .paletteOrder = {}});
    const std::vector<Pixel> order = {picture.pixels[5], Pixel(1, 2, 3), picture.pixels[0],
                                      picture.pixels[1]};
    const auto indexed = pixsmooth::encode(picture, pixsmooth::Format::Png,
                                           {.truecolor = false, .paletteOrder = order});
    testing_support::writeFile(folder.path() / "rgb.png", rgb.value);
    testing_support::writeFile(folder.path() / "indexed.png", indexed.value);
    for (const char* name : {"rgb.png", "indexed.png"}) {
        for (const bool truecolor : {false, true}) {
            SCOPED_TRACE(std::string(name) + (truecolor ? " --truecolor" : ""));
            fs::remove_all(folder.path() / "out");
            fs::create_directory(folder.path() / "out");
            const fs::path loadedPath = folder.path() / "out" / name;
            const fs::path smoothedPath = folder.path() / "out" / "smoothed.png";
            std::vector<Job> jobs;
            jobs.push_back(jobFor(folder.path(), name));
            jobs.back().loaded = loadedPath;
            jobs.back().filtered = smoothedPath;
            BatchOptions options;
            options.truecolor = truecolor;
            const batch::Runner* runner = nullptr;
            std::uint64_t held = 0;
            batch::OutputWriters writers;
            writers.smoothInPasses =
                [&, passes = writers.smoothInPasses](const std::string& path,
                                                     const pixsmooth::PassesOptions& o) {
                    held = runner->budget().held();
                    return passes(path, o);
                };
            batch::Runner batchRunner(options, std::move(jobs), writers);
            runner = &batchRunner;
            testing::internal::CaptureStderr();
            EXPECT_EQ(batchRunner.run(), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(held, 2 * pixels + fs::file_size(folder.path() / name));
            const auto loaded = pixsmooth::load((folder.path() / name).string());
            const std::vector<Pixel> first =
                !loaded.value.palette.empty() || truecolor
                    ? loaded.value.palette
                    : pixsmooth::exactColorsInOrder(loaded.value).value;
            const auto expectedLoaded = pixsmooth::encode(loaded.value, pixsmooth::Format::Png,
                                                          {truecolor, loaded.value.palette});
            const auto expected = pixsmooth::encode(pixsmooth::smooth(loaded.value).value,
                                                    pixsmooth::Format::Png, {truecolor, first});
            EXPECT_TRUE(testing_support::readFile(loadedPath) == expectedLoaded.value);
            EXPECT_TRUE(testing_support::readFile(smoothedPath) == expected.value);
        }
    }
}

} // namespace
