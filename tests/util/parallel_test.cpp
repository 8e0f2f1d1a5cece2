// SPDX-License-Identifier: MIT
#include "util/parallel.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <random>

using namespace pixsmooth::detail;

namespace {

// Starts `allowed` threads, then fails as the system does when it has no
// more to give.
struct FailingStart {
    int allowed;
    // Mutable because the call operator is const yet has to count the threads it has handed out.
    mutable int started = 0;

    template <typename Task> std::jthread operator()(Task task) const {
        // With `allowed` at 1, the first call returns a thread and the second throws; `started`
        // then stays at 1, so any later call throws too.
        if (started == allowed) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ++started;
        return std::jthread(std::move(task));
    }
};

TEST(Parallel, WorkNoThreadCouldStartForRunsOnTheCaller) {
    // No thread at all, a single one, and several but fewer than the six pieces of work.
    for (int allowed : {0, 1, 3}) {
        // Atomic, as pieces may run on different threads; each count starts at 0 and must end at
        // exactly 1, so work left out (0) and work done twice (2) both fail.
        std::vector<std::atomic<int>> done(6);
        runInParallel(
            done.size(), [&done](std::size_t i) { ++done[i]; }, FailingStart{allowed});
        for (std::size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i], 1) << "work " << i << " with " << allowed << " threads";
        }
    }
}

pixsmooth::Image randomArt(unsigned seed, int width, int height) {
    std::mt19937 random(seed);
    std::vector<pixsmooth::Pixel> colors;
    for (int i = 0; i < 6; ++i) {
        colors.emplace_back(random() & 0xFF, random() & 0xFF, random() & 0xFF);
    }
    pixsmooth::Image picture{width, height, {}};
    // Fills row by row from the six colors; the same seed and sides give the same picture again
    // within a build.
    while (picture.pixels.size() < std::size_t(width) * height) {
        picture.pixels.push_back(colors[random() % colors.size()]);
        // Two times in three a pixel below the first row takes the color above it, which makes
        // vertical runs. The size test keeps the index from going below zero: at width 700, the
        // 701st pixel copies pixel 701 - 1 - 700 = 0.
        if (random() % 3 != 0 && picture.pixels.size() > std::size_t(width)) {
            picture.pixels.back() = picture.pixels[picture.pixels.size() - 1 - width];
        }
    }
    return picture;
}

// The library holds no state of its own: two pictures smoothed at the same
// time, with other presets, give what each gives alone.
TEST(Parallel, PicturesSmoothedAtOnceGiveTheirOwnResults) {
    // Sides, presets and thread counts all differ, so that anything shared between the two calls
    // would show in the pixels.
    const std::array<pixsmooth::Image, 2> pictures = {randomArt(1, 700, 500),
                                                      randomArt(2, 640, 520)};
    const std::array<pixsmooth::SmoothOptions, 2> options = {
        pixsmooth::SmoothOptions{.preset = 3, .threads = 2},
        pixsmooth::SmoothOptions{.preset = 4, .threads = 3}};
    std::array<pixsmooth::Result<pixsmooth::Image>, 2> alone;
    for (std::size_t i = 0; i < 2; ++i) {
        alone[i] = pixsmooth::smooth(pictures[i], options[i]);
        ASSERT_TRUE(alone[i].ok());
    }
    // Repeated because the two calls may overlap differently each time.
    for (int round = 0; round < 5; ++round) {
        std::array<pixsmooth::Result<pixsmooth::Image>, 2> together;
        // Each call writes only its own element of `together`, so no lock is needed.
        runInParallel(
            2, [&](std::size_t i) { together[i] = pixsmooth::smooth(pictures[i], options[i]); });
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(together[i].ok());
            EXPECT_TRUE(together[i].value.pixels == alone[i].value.pixels) << "picture " << i;
        }
    }
}

TEST(Parallel, SmoothRefusesWhatItCannotFilter) {
    const pixsmooth::Image picture{2, 2,
                                   std::vector<pixsmooth::Pixel>(4, pixsmooth::Pixel(1, 2, 3))};
    // The picture itself is valid, which leaves the preset as the only reason to refuse: 0 and 6
    // fail, 5 below passes.
    EXPECT_EQ(pixsmooth::smooth(picture, {.preset = 0}).failure,
              pixsmooth::Failure::InvalidArgument);
    EXPECT_EQ(pixsmooth::smooth(picture, {.preset = 6}).failure,
              pixsmooth::Failure::InvalidArgument);
    // Sides of 3 x 2 need six pixels, but only four are given.
    EXPECT_EQ(pixsmooth::smooth(pixsmooth::Image{3, 2, picture.pixels}).failure,
              pixsmooth::Failure::InvalidArgument);
    EXPECT_TRUE(pixsmooth::smooth(picture, {.preset = 5}).ok());
    // An empty picture of the largest width passes, one pixel wider does not.
    EXPECT_TRUE(pixsmooth::smooth(pixsmooth::Image{65535, 0, {}}).ok());
    const auto tooWide = pixsmooth::smooth(pixsmooth::Image{65536, 0, {}});
    EXPECT_EQ(tooWide.failure, pixsmooth::Failure::InvalidArgument);
    EXPECT_EQ(tooWide.detail, "picture sides must lie between 0 and 65535");
}

} // namespace
