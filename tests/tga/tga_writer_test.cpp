// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pixsmooth::detail;

namespace {

using testing_support::readFile;
using testing_support::TemporaryFolder;

// Pins the TGA encoder's bytes in memory first, then holds the file writer to them by reading
// written files back and comparing them with what the encoder returns for the same picture. The
// file tests share a fixture that gives each one its own temporary folder and a two-pixel picture.
// Listing that folder after a call shows whether a success or a failure left stray files behind.
TEST(EncodeTga, OnePixelFile) {
    const std::vector<Pixel> pixels = {Pixel(30, 20, 10, 255)};
    EXPECT_EQ(tga::encodeTga(1, 1, pixels),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                         0x20, 0x20, 0x0A, 0x14, 0x1E, 0xFF}));
    EXPECT_EQ(pixels[0], Pixel(30, 20, 10));
}

// 300 is 0x012C, so byte 12 holds 0x2C and byte 13 holds 0x01. 65535 is the largest value two
// bytes can hold.
TEST(EncodeTga, SizesAreLittleEndian) {
    const std::vector<std::uint8_t> header = tga::encodeHeader(300, 65535);
    EXPECT_EQ(header[12], 0x2C);
    EXPECT_EQ(header[13], 0x01);
    EXPECT_EQ(header[14], 0xFF);
    EXPECT_EQ(header[15], 0xFF);
}

// Zero width times height 5 gives no pixels, which leaves the 18 header bytes.
TEST(EncodeTga, EmptyPictureIsHeaderAlone) {
    EXPECT_EQ(tga::encodeTga(0, 5, {}).size(), 18u);
}

TEST(EncodeTga, FourthByteWrittenAsHeld) {
    const std::vector<Pixel> pixels = {Pixel(1, 2, 3, 0), Pixel(4, 5, 6, 77)};
    const auto file = tga::encodeTga(2, 1, pixels);
    // Skips the 18-byte header. The first three values of each pixel come out reversed, while the
    // fourth stays last, even when it is 0.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 18, file.end()),
              (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 77}));
}

TEST(EncodeTga, ReaderReadsBackWhatWriterWrote) {
    // The written file declares 32 bits, which the reader does not take, so
    // compare the pixel bytes against a 24-bit file of the same picture.
    const std::vector<Pixel> pixels = {Pixel(1, 2, 3),    Pixel(4, 5, 6),    Pixel(7, 8, 9),
                                       Pixel(10, 11, 12), Pixel(13, 14, 15), Pixel(16, 17, 18)};
    const Result<Image> loaded =
        tga::decodeTga(testing_support::tgaOf(3, 2, pixels).bytes(), tga::classicPolicy);
    ASSERT_EQ(loaded.failure, Failure::None);
    EXPECT_EQ(testing_support::pixelsOfOutput(tga::encodeTga(3, 2, loaded.value.pixels)), pixels);
}

class WriteTgaFile : public testing::Test {
  protected:
    // Names only the direct entries, subfolders included. They are sorted because directory
    // iteration has no specified order.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryFolder folder;
    const std::vector<Pixel> pixels = {Pixel(9, 8, 7), Pixel(6, 5, 4)};
};

TEST_F(WriteTgaFile, ReplacesAnExistingFileAndLeavesNoTemporary) {
    const auto path = folder.path() / "out.tga";
    testing_support::writeFile(path, {1, 2, 3});
    ASSERT_TRUE(tga::writeTgaFile(path.string(), 2, 1, pixels));
    EXPECT_EQ(readFile(path), tga::encodeTga(2, 1, pixels));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"out.tga"});
}

// The file is written in chunks; a picture of several chunks, with a last one
// that is not full, must come out as the encoder's bytes.
TEST_F(WriteTgaFile, PictureOfSeveralChunksIsTheEncodersBytes) {
    constexpr int width = 301;
    constexpr int height = 500;
    std::vector<Pixel> big;
    for (int i = 0; i < width * height; ++i) {
        // The first three values spell out the index, so all 150500 pixels differ and a lost,
        // repeated or swapped chunk would change the bytes.
        big.emplace_back(i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF, (i * 7) & 0xFF);
    }
    const auto path = folder.path() / "big.tga";
    ASSERT_TRUE(tga::writeTgaFile(path.string(), width, height, big));
    EXPECT_TRUE(readFile(path) == tga::encodeTga(width, height, big));
}

TEST_F(WriteTgaFile, MissingFolderFailsAndWritesNothing) {
    // The parent folder "absent" is never made, so the writer must report failure rather than
    // create it.
    EXPECT_FALSE(tga::writeTgaFile((folder.path() / "absent" / "out.tga").string(), 2, 1, pixels));
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(WriteTgaFile, TargetThatCannotBeReplacedStaysAsItWas) {
    const auto path = folder.path() / "out.tga";
    // A folder that holds a file stands at the target path, and a regular file cannot be renamed
    // over a folder.
    std::filesystem::create_directory(path);
    testing_support::writeFile(path / "inside", {42});
    EXPECT_FALSE(tga::writeTgaFile(path.string(), 2, 1, pixels));
    // Only the old entry may remain, so a temporary file left by the failed save would show here.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"out.tga"});
    EXPECT_EQ(readFile(path / "inside"), std::vector<std::uint8_t>{42});
}

TEST_F(WriteTgaFile, PermissionsFollowTheUmask) {
    const auto path = folder.path() / "out.tga";
    // The umask belongs to the whole process, so the old value is kept and put back after the
    // write.
    const mode_t previous = umask(022);
    ASSERT_TRUE(tga::writeTgaFile(path.string(), 2, 1, pixels));
    umask(previous);
    using std::filesystem::perms;
    // A mode of 0666 under umask 022 gives 0644. The mask with perms::all drops the set-id and
    // sticky bits from the comparison.
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

} // namespace
