// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"
#include "stream/tga_stream.hpp"
#include "test_support.hpp"
#include "tga/tga_encoder.hpp"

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

} // namespace
