// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixsmooth::Failure;
using pixsmooth::Pixel;
using testing_support::readFile;

constexpr int width = 300;
constexpr int height = 200;

// A 32-bit file of diagonal bands, with pixels fully transparent over
// hidden colours (some in the frame) and half transparent ones.
std::vector<std::uint8_t> translucentFile() {
    std::vector<Pixel> pixels = testing_support::diagonalBands(width, height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 7 == 0) {
            pixels[i] = Pixel(static_cast<std::uint8_t>(i), 5, 5, 0);
        } else if (i % 5 == 0) {
            pixels[i].alpha = 100;
        }
    }
    testing_support::TgaFile file;
    file.width = width;
    file.height = height;
    file.pixelDepth = 32;
    file.descriptor = 0x08;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Pixel& p = pixels[std::size_t(y) * width + x];
            file.pixelData.insert(file.pixelData.end(), {p.blue, p.green, p.red, p.alpha});
        }
    }
    return file.bytes();
}

class Passes : public testing::Test {
  protected:
    std::string at(const char* name) const { return (folder.path() / name).string(); }

    pixsmooth::PassesOptions options(bool withLoaded = true) const {
        pixsmooth::PassesOptions passes;
        passes.loadedPath = withLoaded ? at("loaded.tga") : "";
        passes.smoothedPath = at("smoothed.tga");
        passes.smoothing.threads = 3;
        return passes;
    }

    testing_support::TemporaryFolder folder;
};

// Both files as save() writes the loaded picture and smooth() makes of it,
// hidden colours under alpha 0 and the descriptor's alpha bits included.
TEST_F(Passes, WritesWhatLoadSmoothAndSaveWrite) {
    testing_support::writeFile(at("in.tga"), translucentFile());
    const auto loaded = pixsmooth::load(at("in.tga"));
    ASSERT_TRUE(loaded.ok());
    const auto smoothed = pixsmooth::smooth(loaded.value);
    ASSERT_TRUE(smoothed.ok());
    ASSERT_TRUE(pixsmooth::save(at("expected_loaded.tga"), loaded.value, pixsmooth::Format::Tga));
    ASSERT_TRUE(pixsmooth::save(at("expected.tga"), smoothed.value, pixsmooth::Format::Tga));

    const auto result = pixsmooth::smoothFileInPasses(at("in.tga"), options());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value.streamed);
    EXPECT_EQ(result.value.colors.colors, pixsmooth::countColors(loaded.value).value.colors);
    EXPECT_TRUE(result.value.loadedSave.ok());
    EXPECT_EQ(result.value.smoothedSave.value, readFile(at("expected.tga")).size());
    EXPECT_TRUE(readFile(at("loaded.tga")) == readFile(at("expected_loaded.tga")));
    EXPECT_TRUE(readFile(at("smoothed.tga")) == readFile(at("expected.tga")));

    fs::remove(at("loaded.tga"));
    ASSERT_TRUE(pixsmooth::smoothFileInPasses(at("in.tga"), options(false)).ok());
    EXPECT_FALSE(fs::exists(at("loaded.tga")));
}

// Files the passes do not take are left to the usual way, untouched: run
// length, a picture above the memory limit.
TEST_F(Passes, LeavesOtherFilesAlone) {
    testing_support::TgaFile runLength =
        testing_support::tgaOf(2, 1, {Pixel(1, 2, 3), Pixel(1, 2, 3)});
    runLength.imageType = 10;
    runLength.pixelData = {0x81, 3, 2, 1};
    testing_support::writeFile(at("rle.tga"), runLength.bytes());
    testing_support::writeFile(at("in.tga"), translucentFile());
    pixsmooth::PassesOptions small = options();
    small.decoding.memoryLimit = 1000;
    const std::vector<std::pair<std::string, pixsmooth::PassesOptions>> cases = {
        {"rle.tga", options()}, {"in.tga", small}, {"none.tga", options()}};
    for (const auto& [name, passes] : cases) {
        const auto result = pixsmooth::smoothFileInPasses(at(name.c_str()), passes);
        EXPECT_TRUE(result.ok()) << name;
        EXPECT_FALSE(result.value.streamed) << name;
        EXPECT_FALSE(fs::exists(at("smoothed.tga")) || fs::exists(at("loaded.tga"))) << name;
    }
    pixsmooth::PassesOptions grid = options();
    grid.smoothing.grid = {8, 8, 0, 0};
    EXPECT_EQ(pixsmooth::smoothFileInPasses(at("in.tga"), grid).failure, Failure::InvalidArgument);
}

// The memory limit caps the bytes the picture reaches, as load() reads
// them, not the bytes that follow: a file whose footer takes it past twice
// the limit is streamed, and gives what load, smooth and save give.
TEST_F(Passes, BytesAfterThePictureDoNotCountAgainstTheCap) {
    std::vector<std::uint8_t> file = translucentFile();
    file.resize(file.size() + 300000, 'f');
    testing_support::writeFile(at("in.tga"), file);
    pixsmooth::PassesOptions passes = options();
    passes.decoding.memoryLimit = std::uint64_t{width} * height * 4;
    ASSERT_GT(file.size(), 2 * passes.decoding.memoryLimit);
    const auto loaded = pixsmooth::load(at("in.tga"), passes.decoding);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(pixsmooth::save(at("expected.tga"), pixsmooth::smooth(loaded.value).value,
                                pixsmooth::Format::Tga));

    const auto result = pixsmooth::smoothFileInPasses(at("in.tga"), passes);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value.streamed);
    EXPECT_TRUE(readFile(at("smoothed.tga")) == readFile(at("expected.tga")));
}

// Too many colours fail the picture with the whole picture's count, as
// smooth() counts them, and leave an existing file as it was.
TEST_F(Passes, TooManyColoursLeaveTheOldFiles) {
    std::vector<Pixel> pixels = testing_support::diagonalBands(width, height);
    for (int i = 0; i < 300; ++i) {
        pixels[pixels.size() - 1 - std::size_t(i)] = Pixel(static_cast<std::uint8_t>(i), 1, 1);
    }
    testing_support::writeFile(at("in.tga"), testing_support::tgaOf(width, height, pixels).bytes());
    testing_support::writeFile(at("smoothed.tga"), {'o', 'l', 'd'});
    const auto result = pixsmooth::smoothFileInPasses(at("in.tga"), options());
    EXPECT_EQ(result.failure, Failure::TooManyColors);
    const auto expected = pixsmooth::smooth(pixsmooth::load(at("in.tga")).value);
    EXPECT_EQ(pixsmooth::failureText(result), pixsmooth::failureText(expected));
    EXPECT_TRUE(readFile(at("smoothed.tga")) == std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(at("loaded.tga")));
}

// A file that cannot be written says why, as save() does, and the other
// is written.
TEST_F(Passes, AFileThatCannotBeWrittenSaysWhy) {
    testing_support::writeFile(at("in.tga"), translucentFile());
    pixsmooth::PassesOptions passes = options();
    passes.loadedPath = at("missing/loaded.tga");
    const auto result = pixsmooth::smoothFileInPasses(at("in.tga"), passes);
    ASSERT_TRUE(result.ok());
    const auto saved = pixsmooth::save(passes.loadedPath, pixsmooth::load(at("in.tga")).value,
                                       pixsmooth::Format::Tga);
    EXPECT_EQ(result.value.loadedSave.failure, Failure::CannotWrite);
    EXPECT_EQ(result.value.loadedSave.detail, saved.detail);
    EXPECT_TRUE(result.value.smoothedSave.ok());
    EXPECT_TRUE(fs::exists(at("smoothed.tga")));
}

} // namespace
