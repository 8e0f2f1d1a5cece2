// SPDX-License-Identifier: MIT
// Grey with alpha: image types 3 and 11 at 16 bits a pixel, grey then alpha.
#include "test_support.hpp"
#include "tga/tga_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Failure;
using pixsmooth::Pixel;
using Bytes = std::vector<std::uint8_t>;
using File = testing_support::TgaFile;

constexpr std::uint8_t topRowFirst = 0x20;
constexpr std::uint8_t alpha8 = 0x08;

Pixel greyAlpha(std::uint8_t grey, std::uint8_t alpha) {
    return Pixel(grey, grey, grey, alpha);
}

// Six stored pixels, grey then alpha, each value different: file pixel k is
// q[k].
const Bytes sixStored = {10, 200, 20, 150, 30, 100, 40, 50, 50, 0, 60, 255};
const Pixel q0 = greyAlpha(10, 200), q1 = greyAlpha(20, 150), q2 = greyAlpha(30, 100),
            q3 = greyAlpha(40, 50), q4 = greyAlpha(50, 0), q5 = greyAlpha(60, 255);

// A raw packet of two, a run of three that crosses into the second file row,
// a raw packet of one: q0 q1 q2 | q2 q2 q5 in file order.
const Bytes packets = {0x01, 10, 200, 20, 150, 0x82, 30, 100, 0x00, 60, 255};

File threeByTwo(std::uint8_t imageType, std::uint8_t descriptor, Bytes pixelData) {
    return {.imageType = imageType,
            .width = 3,
            .height = 2,
            .pixelDepth = 16,
            .descriptor = descriptor,
            .pixelData = std::move(pixelData)};
}

struct GreyAlphaCase {
    const char* name;
    File file;
    std::vector<Pixel> expected; // top row first, left to right
};

void PrintTo(const GreyAlphaCase& test, std::ostream* out) {
    *out << test.name;
}

class GreyAlphaTga : public testing::TestWithParam<GreyAlphaCase> {};

// From memory, and from a file through the public loader, which reads only
// the file's extent: a wrong extent cuts the pixels short.
TEST_P(GreyAlphaTga, GivesGreyAsRedGreenBlueAndItsAlpha) {
    const GreyAlphaCase& test = GetParam();
    const auto decoded = tga::decodeTga(test.file.bytes(), tga::Policy{});
    ASSERT_TRUE(decoded.ok()) << decoded.detail;
    EXPECT_EQ(decoded.value.width, 3);
    EXPECT_EQ(decoded.value.height, 2);
    EXPECT_EQ(decoded.value.pixels, test.expected);

    testing_support::TemporaryFolder folder;
    const auto path = folder.path() / "grey_alpha.tga";
    testing_support::writeFile(path, test.file.bytes());
    const auto loaded = pixsmooth::load(path.string());
    ASSERT_TRUE(loaded.ok()) << loaded.detail;
    EXPECT_EQ(loaded.value.pixels, test.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GreyAlphaTga,
    testing::Values(GreyAlphaCase{"plain_bottom_left",
                                  threeByTwo(3, alpha8, sixStored),
                                  {q3, q4, q5, q0, q1, q2}},
                    GreyAlphaCase{"plain_top_left",
                                  threeByTwo(3, alpha8 | topRowFirst, sixStored),
                                  {q0, q1, q2, q3, q4, q5}},
                    // Writers that give no alpha bits still store alpha in the second
                    // byte, so it is read as alpha all the same.
                    GreyAlphaCase{"plain_alpha_bits_0_still_alpha",
                                  threeByTwo(3, 0, sixStored),
                                  {q3, q4, q5, q0, q1, q2}},
                    GreyAlphaCase{"run_length_bottom_left",
                                  threeByTwo(11, alpha8, packets),
                                  {q2, q2, q5, q0, q1, q2}},
                    GreyAlphaCase{"run_length_top_left",
                                  threeByTwo(11, alpha8 | topRowFirst, packets),
                                  {q0, q1, q2, q2, q2, q5}},
                    GreyAlphaCase{"run_length_alpha_bits_0_still_alpha",
                                  threeByTwo(11, 0, packets),
                                  {q2, q2, q5, q0, q1, q2}}),
    [](const testing::TestParamInfo<GreyAlphaCase>& info) { return std::string(info.param.name); });

TEST(GreyAlphaTga, EndingInsideTheLastPixelIsTruncated) {
    const struct {
        const char* name;
        File file;
    } cases[] = {
        // The last pixel's grey byte without its alpha.
        {"plain", threeByTwo(3, alpha8, Bytes(sixStored.begin(), sixStored.end() - 1))},
        {"run-length raw packet",
         threeByTwo(11, alpha8, Bytes(packets.begin(), packets.end() - 1))},
        // A run of six whose value lacks its alpha byte.
        {"run-length run value", threeByTwo(11, alpha8, {0x85, 10})},
    };
    for (const auto& test : cases) {
        const auto result = tga::decodeTga(test.file.bytes(), tga::Policy{});
        EXPECT_EQ(result.failure, Failure::Truncated) << test.name;
        EXPECT_TRUE(result.value.pixels.empty()) << test.name;
    }
}

// The classic policy, which the one-argument run reads with, still refuses
// grey pictures by their image type, with no detail.
TEST(GreyAlphaTga, ClassicPolicyRefusesTheImageType) {
    for (const std::uint8_t imageType : {3, 11}) {
        const File file = threeByTwo(imageType, alpha8, imageType == 3 ? sixStored : packets);
        const auto result = tga::decodeTga(file.bytes(), tga::classicPolicy);
        EXPECT_EQ(result.failure, Failure::FormatNotSupported) << int{imageType};
        EXPECT_EQ(result.detail, "") << int{imageType};
    }
}

// Files written by Pillow from an "LA" picture (tests/tga/fixtures/
// make_grey_alpha.py): 4 x 3, pixel (x, y) grey 10 + 40x + 3y and alpha
// 255 - 60x - 20y, except that (3, 0) repeats (2, 0). Pillow stores them
// bottom row first unless told to store the top row first, with 8 alpha
// bits and a footer; its run-length files hold raw packets and one run.
TEST(GreyAlphaTga, ReadsPillowFilesPixelForPixel) {
    const std::vector<Pixel> expected = {
        greyAlpha(10, 255), greyAlpha(50, 195), greyAlpha(90, 135), greyAlpha(90, 135),
        greyAlpha(13, 235), greyAlpha(53, 175), greyAlpha(93, 115), greyAlpha(133, 55),
        greyAlpha(16, 215), greyAlpha(56, 155), greyAlpha(96, 95),  greyAlpha(136, 35)};
    for (const char* name : {"pillow_grey_alpha.tga", "pillow_grey_alpha_rle.tga",
                             "pillow_grey_alpha_top.tga", "pillow_grey_alpha_top_rle.tga"}) {
        const std::string path = std::string(PIXSMOOTH_SOURCE_DIR "/tests/tga/fixtures/") + name;
        const auto loaded = pixsmooth::load(path);
        ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.detail;
        EXPECT_EQ(loaded.value.width, 4) << name;
        EXPECT_EQ(loaded.value.height, 3) << name;
        EXPECT_EQ(loaded.value.pixels, expected) << name;
    }
}

} // namespace
