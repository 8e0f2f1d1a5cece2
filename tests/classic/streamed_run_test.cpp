// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_encoder.hpp"
#include "tga/tga_reader.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

// 600 x 700 pixels: two bands for pass one and at least two for pass two,
// neither dividing the picture.
constexpr int width = 600;
constexpr int height = 700;

// The picture as loaded and the filtered one as the whole-picture path
// writes them.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>
wholePictureFiles(const std::vector<std::uint8_t>& file) {
    const Result<Image> loaded = tga::decodeTga(file, tga::classicPolicy);
    EXPECT_TRUE(loaded.ok());
    const Result<Image> smoothed = pixsmooth::smooth(loaded.value);
    EXPECT_TRUE(smoothed.ok());
    return {tga::encodeTga(loaded.value), tga::encodeTga(smoothed.value)};
}

// Stored from the bottom up, as usual, and from the top down: both files
// come out byte for byte as the whole picture gives them.
TEST(StreamedRun, WritesBothFilesAsTheWholePictureDoes) {
    for (const std::uint8_t descriptor : {0x00, 0x20}) {
        SCOPED_TRACE(int(descriptor));
        testing_support::TemporaryFolder folder;
        fs::create_directory(folder.path() / "result");
        testing_support::TgaFile file =
            testing_support::tgaOf(width, height, testing_support::diagonalBands(width, height));
        if (descriptor == 0x20) {
            // The same rows, the other way round.
            std::vector<std::uint8_t> topDown;
            const std::size_t rowBytes = 3 * width;
            for (int row = height - 1; row >= 0; --row) {
                const auto first = file.pixelData.begin() + std::ptrdiff_t(row * rowBytes);
                topDown.insert(topDown.end(), first, first + std::ptrdiff_t(rowBytes));
            }
            file.pixelData = topDown;
            file.descriptor = descriptor;
        }
        testing_support::writeFile(folder.path() / "pic.tga", file.bytes());
        EXPECT_EQ(testing_support::runTool(folder.path(), {"pic.tga"}).output, "");
        const auto [loaded, filtered] = wholePictureFiles(file.bytes());
        EXPECT_TRUE(readFile(folder.path() / "result/pic.tga") == loaded);
        EXPECT_TRUE(readFile(folder.path() / "result/pic_filtered.tga") == filtered);
    }
}

// Every regular file below `root` with its contents.
std::map<std::string, std::vector<std::uint8_t>> filesBelow(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

// A 257th colour in the picture's last row, met in the last band once the
// first file has been written up to it, and a file cut in the middle of a
// band: the message, and the old outputs left as they were.
TEST(StreamedRun, FailureInTheLastBandLeavesTheOldOutputs) {
    std::vector<Pixel> manyColors = testing_support::diagonalBands(width, height);
    for (int i = 0; i < 256; ++i) {
        manyColors[std::size_t(i)] = Pixel(static_cast<std::uint8_t>(i), 1, 2);
    }
    manyColors.back() = Pixel(3, 3, 3);
    std::vector<std::uint8_t> cut =
        testing_support::tgaOf(width, height, testing_support::diagonalBands(width, height))
            .bytes();
    cut.resize(18 + 3 * width * (height / 2) + 5);
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {testing_support::tgaOf(width, height, manyColors).bytes(),
         "Error: More than 256 colors\n"},
        {cut, "Error: TGA file truncated\n"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        testing_support::TemporaryFolder folder;
        fs::create_directory(folder.path() / "result");
        testing_support::writeFile(folder.path() / "result/pic.tga", {'o', 'l', 'd'});
        testing_support::writeFile(folder.path() / "pic.tga", bytes);
        const auto before = filesBelow(folder.path());
        const auto run = testing_support::runTool(folder.path(), {"pic.tga"});
        EXPECT_EQ(run.output, message);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesBelow(folder.path()), before);
    }
}

} // namespace
