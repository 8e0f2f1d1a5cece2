// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_band_reader.hpp"
#include "tga/tga_reader.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::TgaFile;

constexpr int width = 5;
constexpr int height = 7;
constexpr tga::Policy anyPolicy{pixsmooth::TgaPolicy::Any, tga::noMemoryLimit};

// A 5 x 7 file of `depth` bits whose stored bytes all differ from their
// neighbours, stored in the row and column order of `descriptor`.
TgaFile storedFile(std::uint8_t imageType, std::uint8_t depth, std::uint8_t descriptor) {
    TgaFile file;
    file.imageType = imageType;
    file.pixelDepth = depth;
    file.descriptor = descriptor;
    file.width = width;
    file.height = height;
    for (int i = 0; i < width * height * ((depth + 7) / 8); ++i) {
        file.pixelData.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    return file;
}

fs::path written(const testing_support::TemporaryFolder& folder,
                 const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder.path() / "picture.tga";
    testing_support::writeFile(path, bytes);
    return path;
}

struct ReaderCase {
    const char* name;
    TgaFile file;
    bool threeBytes;
};

// Bands of three rows (the last of one) come out top row first, as the
// whole file decodes, whatever order the file stores its rows and columns
// in, past an image ID and an unused colour map; only 24-bit rows stored
// left to right are offered as stored.
TEST(TgaBandReader, BandsComeOutAsTheWholeFileDecodes) {
    TgaFile withExtras = storedFile(2, 24, 0);
    withExtras.imageId.assign(5, 'i');
    withExtras.colorMapType = 1;
    withExtras.colorMapLength = 2;
    withExtras.colorMapEntrySize = 24;
    withExtras.colorMap.assign(6, 0x55);
    const std::vector<ReaderCase> cases = {
        {"BottomRowFirst", storedFile(2, 24, 0), true},
        {"TopRowFirst", storedFile(2, 24, 0x20), true},
        {"RightToLeft", storedFile(2, 24, 0x10), false},
        {"TopRowFirstRightToLeft", storedFile(2, 24, 0x30), false},
        {"ImageIdAndColorMap", withExtras, true},
        {"ThirtyTwoBitsWithAlpha", storedFile(2, 32, 0x08), false},
        {"SixteenBits", storedFile(2, 16, 0x21), false},
        {"Grey", storedFile(3, 8, 0), false},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TemporaryFolder folder;
        const std::vector<std::uint8_t> bytes = c.file.bytes();
        std::optional<tga::BandReader> reader =
            tga::BandReader::open(written(folder, bytes), anyPolicy);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->width(), width);
        EXPECT_EQ(reader->height(), height);
        const Result<Image> whole = tga::decodeTga(bytes, anyPolicy);
        ASSERT_TRUE(whole.ok());
        std::vector<Pixel> bands;
        std::vector<std::uint8_t> storedRows;
        for (int first = 0; first < height; first += 3) {
            const int rows = std::min(3, height - first);
            std::vector<Pixel> band(std::size_t(rows) * width);
            ASSERT_EQ(reader->readRows(first, rows, band, storedRows), Failure::None);
            bands.insert(bands.end(), band.begin(), band.end());
            for (int row = 0; row < rows; ++row) {
                const std::uint8_t* stored = reader->bgrRow(storedRows, rows, row);
                ASSERT_EQ(stored != nullptr, c.threeBytes);
                for (int x = 0; stored && x < width; ++x) {
                    const Pixel& pixel = band[std::size_t(row) * width + x];
                    EXPECT_EQ(Pixel(stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]), pixel);
                }
            }
        }
        EXPECT_EQ(bands, whole.value.pixels);
    }
}

// What the whole-file reader reads otherwise, or refuses in its own words,
// is left to it: nothing is read in bands.
TEST(TgaBandReader, LeavesOtherFilesToTheWholeFileReader) {
    TgaFile cutShort = storedFile(2, 24, 0);
    cutShort.pixelData.pop_back();
    TgaFile empty = storedFile(2, 24, 0);
    empty.height = 0;
    TgaFile colorMapped = storedFile(1, 8, 0);
    colorMapped.colorMapType = 1;
    colorMapped.colorMapLength = 256;
    colorMapped.colorMapEntrySize = 24;
    colorMapped.colorMap.assign(768, 1);
    const std::vector<std::pair<const char*, TgaFile>> files = {
        {"RunLength", storedFile(10, 24, 0)}, {"ColorMapped", colorMapped},
        {"OneByteShort", cutShort},           {"NoRows", empty},
        {"BadDepth", storedFile(2, 12, 0)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        testing_support::TemporaryFolder folder;
        EXPECT_FALSE(tga::BandReader::open(written(folder, file.bytes()), anyPolicy));
    }
    testing_support::TemporaryFolder folder;
    const fs::path thirtyTwo = written(folder, storedFile(2, 32, 0).bytes());
    EXPECT_FALSE(tga::BandReader::open(thirtyTwo, tga::classicPolicy));
    EXPECT_FALSE(tga::BandReader::open(thirtyTwo, {pixsmooth::TgaPolicy::Any, 100}));
    EXPECT_FALSE(tga::BandReader::open((folder.path() / "missing.tga").string(), anyPolicy));
    const fs::path fifo = folder.path() / "fifo.tga";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(tga::BandReader::open(fifo, anyPolicy));
}

// A file cut after it was opened, in the middle of the second band of
// three rows (file rows 1 to 3 of the bottom-up file), is truncated there;
// the last two rows, stored first, still read.
TEST(TgaBandReader, FileCutInTheMiddleOfABandIsTruncated) {
    testing_support::TemporaryFolder folder;
    const fs::path path = written(folder, storedFile(2, 24, 0).bytes());
    std::optional<tga::BandReader> reader = tga::BandReader::open(path, anyPolicy);
    ASSERT_TRUE(reader);
    std::vector<Pixel> band(3 * width);
    std::vector<std::uint8_t> stored;
    ASSERT_EQ(reader->readRows(0, 3, band, stored), Failure::None);
    fs::resize_file(path, 18 + 3 * width * 2 + 7);
    EXPECT_EQ(reader->readRows(3, 3, band, stored), Failure::Truncated);
    EXPECT_EQ(reader->readRows(5, 2, band, stored), Failure::None);
}

} // namespace
