// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "stream/picture_stream.hpp"
#include "stream/tga_stream.hpp"
#include "test_support.hpp"
#include "tga/tga_band_reader.hpp"
#include "tga/tga_encoder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <vector>

using namespace pixsmooth::detail;

namespace {

// Written band by band, a file is byte for byte the whole picture's file:
// opaque, and with transparency, which only the last band shows, so that
// the descriptor is set once every band is written.
TEST(TgaFileSink, WritesTheWholePicturesFile) {
    constexpr int width = 3;
    constexpr int height = 5;
    std::vector<Pixel> opaque = testing_support::diagonalBands(width, height);
    std::vector<Pixel> translucent = opaque;
    translucent.back().alpha = 7;
    for (const std::vector<Pixel>* pixels : {&opaque, &translucent}) {
        testing_support::TemporaryFolder folder;
        const std::string path = (folder.path() / "out.tga").string();
        std::optional<PendingFile> file = PendingFile::create(path, nullptr);
        ASSERT_TRUE(file);
        TgaFileSink sink(&*file, width, height);
        for (int first = 0; first < height; first += 2) {
            const int rows = std::min(2, height - first);
            sink.writeRows(
                std::span(*pixels).subspan(std::size_t(first) * width, std::size_t(rows) * width));
        }
        ASSERT_TRUE(sink.finish());
        ASSERT_TRUE(file->commit());
        EXPECT_TRUE(testing_support::readFile(path) == tga::encodeTga(width, height, *pixels));
    }
    TgaFileSink nowhere(nullptr, width, height);
    nowhere.writeRows(opaque);
    EXPECT_FALSE(nowhere.finish());
}

// Bands written at their rows' places in any order, the last first, give
// the whole picture's file: each at its offset, the header with the first
// row's band whenever it comes, the descriptor once every band is in, and
// the file as long as the picture, not as the space set aside for it.
TEST(TgaFileSink, BandsAtTheirPlacesInAnyOrderGiveTheWholePicturesFile) {
    constexpr int width = 3;
    constexpr int height = 7;
    std::vector<Pixel> opaque = testing_support::diagonalBands(width, height);
    std::vector<Pixel> translucent = opaque;
    translucent[4].alpha = 9;
    for (const std::vector<Pixel>* pixels : {&opaque, &translucent}) {
        testing_support::TemporaryFolder folder;
        const std::string path = (folder.path() / "out.tga").string();
        std::optional<PendingFile> file = PendingFile::create(path, nullptr);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->reserve(tga::tgaFileSize(width, height) + 4096));
        TgaFileSink sink(&*file, width, height);
        for (const int first : {6, 2, 0, 4}) {
            const int rows = std::min(2, height - first);
            const auto band =
                std::span(*pixels).subspan(std::size_t(first) * width, std::size_t(rows) * width);
            std::vector<std::uint8_t> bytes(band.size() * sink.encodedBytesPerPixel());
            const bool bandOpaque = sink.encodeRows(band, bytes);
            sink.writeEncodedRowsAt(first, bytes, bandOpaque);
        }
        ASSERT_TRUE(sink.finish());
        ASSERT_TRUE(file->commit());
        EXPECT_TRUE(testing_support::readFile(path) == tga::encodeTga(width, height, *pixels));
    }
}

// A 32-bit file of diagonal bands with transparency in a middle row, so
// that only a band the threads write out of turn shows it.
std::vector<std::uint8_t> translucentTga(int width, int height) {
    std::vector<Pixel> pixels = testing_support::diagonalBands(width, height);
    pixels[std::size_t(height / 2) * std::size_t(width) + 1].alpha = 100;
    testing_support::TgaFile file;
    file.width = static_cast<std::uint16_t>(width);
    file.height = static_cast<std::uint16_t>(height);
    file.pixelDepth = 32;
    file.descriptor = 0x28; // top row first, 8 alpha bits
    for (const Pixel& p : pixels) {
        file.pixelData.insert(file.pixelData.end(), {p.blue, p.green, p.red, p.alpha});
    }
    return file.bytes();
}

// Both passes on several threads, bands of two rows written by the threads
// that made them: both files are byte for byte what saving the picture
// loaded whole, and its smoothing, gives.
TEST(TgaFileSink, ThreadsWritingTheirBandsGiveWhatWholePicturesGive) {
    constexpr int width = 37;
    constexpr int height = 41;
    testing_support::TemporaryFolder folder;
    const auto at = [&](const char* name) { return (folder.path() / name).string(); };
    testing_support::writeFile(at("in.tga"), translucentTga(width, height));
    const auto whole = pixsmooth::load(at("in.tga"));
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE(pixsmooth::save(at("loaded_whole.tga"), whole.value, pixsmooth::Format::Tga));
    ASSERT_TRUE(pixsmooth::save(at("smoothed_whole.tga"), pixsmooth::smooth(whole.value).value,
                                pixsmooth::Format::Tga));

    std::optional<tga::BandReader> reader =
        tga::BandReader::open(at("in.tga"), {pixsmooth::TgaPolicy::Any, tga::noMemoryLimit});
    ASSERT_TRUE(reader);
    const TgaBandSource source(*reader);
    std::optional<PendingFile> loadedFile = PendingFile::create(at("loaded.tga"), nullptr);
    std::optional<PendingFile> smoothedFile = PendingFile::create(at("smoothed.tga"), nullptr);
    ASSERT_TRUE(loadedFile && smoothedFile);
    TgaFileSink loaded(&*loadedFile, width, height);
    Result<StreamedPicture> picture = readInBands(source, loaded, 4, 2);
    ASSERT_EQ(picture.failure, Failure::None);
    ASSERT_TRUE(loaded.finish());
    TgaFileSink smoothed(&*smoothedFile, width, height);
    const WeightTable weights = presetWeightTable(pixsmooth::defaultPreset);
    ASSERT_EQ(filterInBands(picture.value, exportFilterPalette(picture.value.palette), weights,
                            smoothed, 4, 2),
              Failure::None);
    ASSERT_TRUE(smoothed.finish());
    ASSERT_TRUE(loadedFile->commit() && smoothedFile->commit());
    EXPECT_TRUE(testing_support::readFile(at("loaded.tga")) ==
                testing_support::readFile(at("loaded_whole.tga")));
    EXPECT_TRUE(testing_support::readFile(at("smoothed.tga")) ==
                testing_support::readFile(at("smoothed_whole.tga")));
}

} // namespace
