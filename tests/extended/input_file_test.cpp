// SPDX-License-Identifier: MIT
#include "extended/input_file.hpp"
#include "test_support.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

using batch::InputFile;

// Standard input replaced by a pipe holding `bytes`, for the life of this
// object.
class PipedStandardInput {
  public:
    // Keeps a duplicate of descriptor 0, so that the destructor can put the original back after
    // the pipe has taken its place.
    explicit PipedStandardInput(const std::vector<std::uint8_t>& bytes)
        : saved_(::dup(STDIN_FILENO)) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        // Nothing reads yet, so the bytes must fit in the pipe's buffer or this write would block
        // for ever.
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    // Putting the saved descriptor back over 0 also closes the pipe's read end, and any bytes left
    // unread go with it.
    ~PipedStandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    PipedStandardInput(const PipedStandardInput&) = delete;
    PipedStandardInput& operator=(const PipedStandardInput&) = delete;

  private:
    int saved_;
};

const PictureFormat& tga() {
    return *formatNamed("tga");
}

// 4 x 4 pixels of 3 bytes after the header of 18: 66 bytes.
std::vector<std::uint8_t> smallPicture() {
    return testing_support::tgaOf(4, 4, std::vector<Pixel>(16, Pixel(9, 8, 7))).bytes();
}

TEST(InputFile, ReadsAStreamUpToTheEndOfItsPictureAndNoMore) {
    std::vector<std::uint8_t> stream = smallPicture();
    ASSERT_EQ(stream.size(), 66u);
    stream.insert(stream.end(), 100, 0xEE);
    const PipedStandardInput piped(stream);
    InputFile input = InputFile::standardInput();
    ASSERT_TRUE(input.readStart());
    // Two bytes short of the picture's 66: readRest must fetch those two and leave the 100 bytes
    // of 0xEE.
    EXPECT_EQ(input.bytes().size(), 64u);
    EXPECT_EQ(input.readRest(tga(), 1000), InputFile::Outcome::Read);
    EXPECT_EQ(std::vector(input.bytes().begin(), input.bytes().end()), smallPicture());
}

// The header announces 100 x 100 pixels, 30018 bytes, of which the stream
// gives 200: more than the cap of 100.
TEST(InputFile, StopsAStreamAboveTheCap) {
    std::vector<std::uint8_t> stream =
        testing_support::tgaOf(100, 100, std::vector<Pixel>(10000, Pixel(1, 2, 3))).bytes();
    stream.resize(200);
    const PipedStandardInput piped(stream);
    InputFile input = InputFile::standardInput();
    ASSERT_TRUE(input.readStart());
    EXPECT_EQ(input.readRest(tga(), 100), InputFile::Outcome::TooLong);
    // One byte past the cap shows that the stream is too long, without taking all 200.
    EXPECT_EQ(input.bytes().size(), 101u);
}

TEST(InputFile, KeepsTheSystemsReasonWhenAFileCannotBeOpened) {
    InputFile input = InputFile::open("/nonexistent/a.tga");
    // A failed open still gives an object; the failure shows here, at the first read.
    EXPECT_FALSE(input.readStart());
    EXPECT_EQ(input.error(), ENOENT);
}
} // namespace
