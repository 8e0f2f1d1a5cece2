// SPDX-License-Identifier: MIT
// decode, encode and formatOf of the public header: the format told by
// content, the TGA policy, the memory limit and the encoders' refusals.
#include <cstdint>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <vector>

namespace {

using pixsmooth::DecodeOptions;
using pixsmooth::Failure;
using pixsmooth::Format;
using pixsmooth::Image;
using pixsmooth::Pixel;
using pixsmooth::TgaPolicy;

// A 2 x 1 TGA file, top row first, of image type `type` and `depth` bits,
// followed by `pixels` as stored.
std::vector<std::uint8_t> tgaFile(std::uint8_t type, std::uint8_t depth,
                                  std::vector<std::uint8_t> pixels) {
    std::vector<std::uint8_t> file = {0, 0, type, 0, 0, 0, 0, 0,     0,
                                      0, 0, 0,    2, 0, 1, 0, depth, 0x28};
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Blue, green, red and alpha 128 twice, as one run packet of type 10.
const std::vector<std::uint8_t> rleTga = tgaFile(10, 32, {0x81, 30, 20, 10, 128});
// Blue, green, red of two pixels, uncompressed (type 2).
const std::vector<std::uint8_t> plainTga = tgaFile(2, 24, {30, 20, 10, 60, 50, 40});

TEST(PublicApi, TheTgaPolicyChoosesWhatIsRead) {
    const auto any = pixsmooth::decode(rleTga);
    ASSERT_TRUE(any.ok()) << any.detail;
    EXPECT_EQ(any.value.pixels, std::vector<Pixel>(2, Pixel(10, 20, 30, 128)));
    EXPECT_EQ(pixsmooth::decode(rleTga, {.tga = TgaPolicy::Classic}).failure,
              Failure::FormatNotSupported);
    const auto classic = pixsmooth::decode(plainTga, {.tga = TgaPolicy::Classic});
    ASSERT_TRUE(classic.ok());
    EXPECT_EQ(classic.value.pixels, (std::vector<Pixel>{Pixel(10, 20, 30), Pixel(40, 50, 60)}));
}

// A PNG file is told by its signature, also under the classic TGA policy.
TEST(PublicApi, APngIsToldByContent) {
    const Image picture{2, 1, {Pixel(1, 2, 3, 0), Pixel(250, 251, 252, 99)}};
    const auto file = pixsmooth::encode(picture, Format::Png);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(pixsmooth::formatOf(file.value).value, Format::Png);
    EXPECT_EQ(pixsmooth::formatOf(plainTga).value, Format::Tga);
    for (const TgaPolicy policy : {TgaPolicy::Any, TgaPolicy::Classic}) {
        const auto decoded = pixsmooth::decode(file.value, {.tga = policy});
        ASSERT_TRUE(decoded.ok()) << decoded.detail;
        EXPECT_EQ(decoded.value.pixels, picture.pixels);
    }
}

// Two pixels take 8 bytes decoded: a limit of 7 refuses them in both formats.
TEST(PublicApi, TheMemoryLimitHoldsForEveryFormat) {
    const Image picture{2, 1, {Pixel(1, 2, 3), Pixel(4, 5, 6)}};
    for (const Format format : {Format::Tga, Format::Png}) {
        const auto file = pixsmooth::encode(picture, format);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(pixsmooth::decode(file.value, {.memoryLimit = 7}).failure,
                  Failure::PictureTooLarge);
        EXPECT_TRUE(pixsmooth::decode(file.value, {.memoryLimit = 8}).ok());
    }
}

TEST(PublicApi, EncodeRefusesPixelsThatDoNotMatchTheSize) {
    const Image mismatched{2, 2, {Pixel(1, 2, 3)}};
    for (const Format format : {Format::Tga, Format::Png}) {
        EXPECT_EQ(pixsmooth::encode(mismatched, format).failure, Failure::InvalidArgument);
    }
    EXPECT_EQ(pixsmooth::encode(Image{}, Format::Png).failure, Failure::InvalidArgument);
    EXPECT_TRUE(pixsmooth::encode(Image{}, Format::Tga).ok());
}

// The largest side is written; one pixel more is not a picture of any file.
TEST(PublicApi, EncodeTakesTheLargestSideAndRefusesOneMore) {
    for (const Format format : {Format::Tga, Format::Png}) {
        const int largest = pixsmooth::largestSide;
        const Image widest{largest, 1, std::vector<Pixel>(largest, Pixel(1, 2, 3))};
        EXPECT_TRUE(pixsmooth::encode(widest, format).ok());
        const Image tooWide{largest + 1, 1, std::vector<Pixel>(largest + 1, Pixel(1, 2, 3))};
        EXPECT_EQ(pixsmooth::encode(tooWide, format).failure, Failure::InvalidArgument);
    }
}

} // namespace
