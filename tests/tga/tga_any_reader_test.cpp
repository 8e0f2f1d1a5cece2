// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <utility>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Failure;
using pixsmooth::Pixel;
using Bytes = std::vector<std::uint8_t>;

using File = testing_support::TgaFile;

// Checks the TGA decoder against files forged in memory, with expected pixels written out by hand.
// Two tables drive the parameterised tests: one pairs a file description with the pixels it must
// give, the other pairs raw bytes with the failure they must cause. Small helpers derive variants
// of a few base files, so each case differs in the field it is about. The remaining tests cover
// how many bytes of a file count as needed, loading such files from disk, and the palette kept
// from a colour map. Expected pixels are listed top row first, whatever order the file stores.
Bytes cut(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Alpha is spelled out as 255: grey pixels and 24-bit map entries must both read as opaque.
Pixel grey(std::uint8_t value) {
    return Pixel(value, value, value, 255);
}

// A 3 x 2 picture of six different 24-bit pixels, file pixel k stored as
// blue, green, red = 10k + 1, 10k + 2, 10k + 3.
const Bytes sixPixels = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33, 41, 42, 43, 51, 52, 53};
// Those pixels as read, in file order.
const Pixel p0(3, 2, 1), p1(13, 12, 11), p2(23, 22, 21), p3(33, 32, 31), p4(43, 42, 41),
    p5(53, 52, 51);

// A 24-bit colour map of three entries and what they read as.
const Bytes threeEntries = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// Numbered by place in the map, not by the index a pixel uses: with a first entry index of 5,
// index 5 means entry0.
const Pixel entry0(3, 2, 1), entry1(6, 5, 4), entry2(9, 8, 7);

// Two descriptor bits give the origin. With neither set, rows run from the bottom up and pixels
// from left to right.
constexpr std::uint8_t topRowFirst = 0x20;
constexpr std::uint8_t rightToLeft = 0x10;
// The low four descriptor bits hold the number of alpha bits, so these two constants are counts of
// 8 and 1, not flags.
constexpr std::uint8_t alpha8 = 0x08;
constexpr std::uint8_t alpha1 = 0x01;

// 16-bit pixels: 0xFE01 is alpha 1, red 31, green 16, blue 1; 0x03E5 is
// alpha 0, red 0, green 31, blue 5.
const Bytes two16BitPixels = {0x01, 0xFE, 0xE5, 0x03};
// Five-bit channels widen to eight by repeating their top bits: 31 gives 255, 16 gives 128 + 4 =
// 132, 1 gives 8 and 5 gives 40 + 1 = 41.
const Pixel first16(255, 132, 8), second16(0, 255, 41);

// 256 24-bit colour-map entries, entry k stored as k, k, k: grey(k).
const Bytes ramp256 = [] {
    Bytes entries;
    for (int k = 0; k < 256; ++k) {
        // Inserts three copies of the byte, so entry k starts at offset 3k and the map is 768
        // bytes long.
        entries.insert(entries.end(), 3, static_cast<std::uint8_t>(k));
    }
    return entries;
}();

// The expected size is not listed: the test takes width and height from the file's own header
// fields.
struct DecodeCase {
    // Also becomes part of the test's name, so it must be unique in its table and made of letters,
    // digits and underscores.
    const char* name;
    File file;
    std::vector<Pixel> expected; // top row first, left to right
};

// GoogleTest finds this by the argument's type and shows the name where it would otherwise dump
// the bytes of the structure.
void PrintTo(const DecodeCase& test, std::ostream* out) {
    *out << test.name;
}

// Has no set-up of its own; it ties the parameter type to the test body and to the table below.
class DecodeAnyTga : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAnyTga, GivesTopRowFirstRgba) {
    const DecodeCase& test = GetParam();
    const auto result = tga::decodeTga(test.file.bytes(), tga::Policy{});
    // Stops here on failure, since the comparisons below mean nothing without a picture.
    ASSERT_TRUE(result.ok()) << result.detail;
    // The pixel list alone cannot tell 3 x 2 from 2 x 3, and for the empty pictures the size is
    // all there is to compare.
    EXPECT_EQ(result.value.width, test.file.width);
    EXPECT_EQ(result.value.height, test.file.height);
    EXPECT_EQ(result.value.pixels, test.expected);
}

// In a packet's first byte the top bit marks a run and the low seven bits hold the count less one:
// 0x83 repeats one value four times, 0x01 is followed by two separate values. A bottom-left file
// stores its bottom row first, so p3, p4, p5 lead the result; bottom-right reverses the whole
// list. With the first entry at 254, three entries would be 254, 255 and 256, and no 8-bit index
// reaches the last. With it at 1, index 255 reads ramp entry 254.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeAnyTga,
    testing::Values(
        // Row order and direction, on a picture that is not square.
        DecodeCase{"bottom_left_origin",
                   {.width = 3, .height = 2, .pixelData = sixPixels},
                   {p3, p4, p5, p0, p1, p2}},
        DecodeCase{"bottom_right_origin",
                   {.width = 3, .height = 2, .descriptor = rightToLeft, .pixelData = sixPixels},
                   {p5, p4, p3, p2, p1, p0}},
        DecodeCase{"top_left_origin",
                   {.width = 3, .height = 2, .descriptor = topRowFirst, .pixelData = sixPixels},
                   {p0, p1, p2, p3, p4, p5}},
        DecodeCase{"top_right_origin",
                   {.width = 3,
                    .height = 2,
                    .descriptor = topRowFirst | rightToLeft,
                    .pixelData = sixPixels},
                   {p2, p1, p0, p5, p4, p3}},
        DecodeCase{"image_id_and_unused_colour_map_skipped_trailing_bytes_ignored",
                   {.colorMapType = 1,
                    .colorMapLength = 2,
                    .colorMapEntrySize = 15,
                    .width = 1,
                    .height = 1,
                    .imageId = {7, 7, 7},
                    .colorMap = {9, 9, 9, 9},
                    .pixelData = {10, 20, 30, 99, 99}},
                   {Pixel(30, 20, 10)}},
        // Alpha by depth and alpha-bit count.
        DecodeCase{"true_colour_32_alpha_8",
                   {.width = 2,
                    .height = 1,
                    .pixelDepth = 32,
                    .descriptor = alpha8,
                    .pixelData = {10, 20, 30, 40, 50, 60, 70, 0}},
                   {Pixel(30, 20, 10, 40), Pixel(70, 60, 50, 0)}},
        DecodeCase{"true_colour_32_alpha_0_opaque",
                   {.width = 2,
                    .height = 1,
                    .pixelDepth = 32,
                    .pixelData = {10, 20, 30, 40, 50, 60, 70, 0}},
                   {Pixel(30, 20, 10), Pixel(70, 60, 50)}},
        // Only 8 alpha bits make the fourth byte alpha.
        DecodeCase{"true_colour_32_alpha_4_opaque",
                   {.width = 2,
                    .height = 1,
                    .pixelDepth = 32,
                    .descriptor = topRowFirst | 4,
                    .pixelData = {10, 20, 30, 40, 50, 60, 70, 0}},
                   {Pixel(30, 20, 10), Pixel(70, 60, 50)}},
        DecodeCase{"true_colour_16_alpha_bit",
                   {.width = 2,
                    .height = 1,
                    .pixelDepth = 16,
                    .descriptor = alpha1,
                    .pixelData = two16BitPixels},
                   {first16, Pixel(0, 255, 41, 0)}},
        DecodeCase{"true_colour_16_no_alpha_bit",
                   {.width = 2, .height = 1, .pixelDepth = 16, .pixelData = two16BitPixels},
                   {first16, second16}},
        DecodeCase{"true_colour_15_has_no_alpha_bit",
                   {.width = 2,
                    .height = 1,
                    .pixelDepth = 15,
                    .descriptor = alpha1,
                    .pixelData = two16BitPixels},
                   {first16, second16}},
        DecodeCase{"grey_8",
                   {.imageType = 3,
                    .width = 3,
                    .height = 1,
                    .pixelDepth = 8,
                    .descriptor = alpha8,
                    .pixelData = {0, 77, 255}},
                   {grey(0), grey(77), grey(255)}},
        // Colour maps: entry sizes and the first entry index.
        DecodeCase{"colour_mapped_24",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapLength = 3,
                    .colorMapEntrySize = 24,
                    .width = 2,
                    .height = 2,
                    .pixelDepth = 8,
                    .colorMap = threeEntries,
                    .pixelData = {2, 0, 1, 1}},
                   {entry1, entry1, entry2, entry0}},
        DecodeCase{"colour_mapped_first_entry_index_5",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapFirst = 5,
                    .colorMapLength = 3,
                    .colorMapEntrySize = 24,
                    .width = 3,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = threeEntries,
                    .pixelData = {7, 5, 6}},
                   {entry2, entry0, entry1}},
        DecodeCase{"colour_mapped_first_entry_past_index_range_ignored",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapFirst = 254,
                    .colorMapLength = 3,
                    .colorMapEntrySize = 24,
                    .width = 2,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = threeEntries,
                    .pixelData = {255, 254}},
                   {entry1, entry0}},
        DecodeCase{"colour_mapped_first_entry_index_1_of_256",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapFirst = 1,
                    .colorMapLength = 256,
                    .colorMapEntrySize = 24,
                    .width = 3,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = ramp256,
                    .pixelData = {255, 1, 128}},
                   {grey(254), grey(0), grey(127)}},
        DecodeCase{"colour_mapped_32_alpha_8",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapLength = 2,
                    .colorMapEntrySize = 32,
                    .width = 2,
                    .height = 1,
                    .pixelDepth = 8,
                    .descriptor = alpha8,
                    .colorMap = {1, 2, 3, 4, 5, 6, 7, 8},
                    .pixelData = {1, 0}},
                   {Pixel(7, 6, 5, 8), Pixel(3, 2, 1, 4)}},
        DecodeCase{"colour_mapped_32_alpha_0_opaque",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapLength = 2,
                    .colorMapEntrySize = 32,
                    .width = 2,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = {1, 2, 3, 4, 5, 6, 7, 8},
                    .pixelData = {1, 0}},
                   {Pixel(7, 6, 5), Pixel(3, 2, 1)}},
        DecodeCase{"colour_mapped_16_alpha_bit",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapLength = 2,
                    .colorMapEntrySize = 16,
                    .width = 2,
                    .height = 1,
                    .pixelDepth = 8,
                    .descriptor = alpha1,
                    .colorMap = two16BitPixels,
                    .pixelData = {1, 0}},
                   {Pixel(0, 255, 41, 0), first16}},
        DecodeCase{"colour_mapped_15",
                   {.imageType = 1,
                    .colorMapType = 1,
                    .colorMapLength = 2,
                    .colorMapEntrySize = 15,
                    .width = 2,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = two16BitPixels,
                    .pixelData = {1, 0}},
                   {second16, first16}},
        // Run-length packets: runs and raw packets, crossing rows.
        DecodeCase{"rle_24_run_crosses_row_then_raw",
                   {.imageType = 10,
                    .width = 3,
                    .height = 2,
                    .descriptor = topRowFirst,
                    .pixelData = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}},
                   {entry0, entry0, entry0, entry0, entry1, entry2}},
        DecodeCase{"rle_24_bottom_right_origin",
                   {.imageType = 10,
                    .width = 3,
                    .height = 2,
                    .descriptor = rightToLeft,
                    .pixelData = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}},
                   {entry2, entry1, entry0, entry0, entry0, entry0}},
        DecodeCase{"rle_24_raw_packet_crosses_rows",
                   {.imageType = 10,
                    .width = 2,
                    .height = 3,
                    .descriptor = topRowFirst,
                    .pixelData = {0x80, 1,  2,  3,  0x04, 1,  2,  3,  11, 12,
                                  13,   21, 22, 23, 31,   32, 33, 41, 42, 43}},
                   {p0, p0, p1, p2, p3, p4}},
        DecodeCase{
            "rle_grey_run_longer_than_a_row",
            {.imageType = 11,
             .width = 3,
             .height = 3,
             .pixelDepth = 8,
             .pixelData = {0x01, 5, 6, 0x86, 9}},
            {grey(9), grey(9), grey(9), grey(9), grey(9), grey(9), grey(5), grey(6), grey(9)}},
        DecodeCase{"rle_32_alpha_8",
                   {.imageType = 10,
                    .width = 3,
                    .height = 1,
                    .pixelDepth = 32,
                    .descriptor = alpha8,
                    .pixelData = {0x81, 10, 20, 30, 40, 0x00, 50, 60, 70, 80}},
                   {Pixel(30, 20, 10, 40), Pixel(30, 20, 10, 40), Pixel(70, 60, 50, 80)}},
        DecodeCase{"rle_16_alpha_bit",
                   {.imageType = 10,
                    .width = 3,
                    .height = 1,
                    .pixelDepth = 16,
                    .descriptor = alpha1,
                    .pixelData = {0x00, 0xE5, 0x03, 0x81, 0x01, 0xFE}},
                   {Pixel(0, 255, 41, 0), first16, first16}},
        DecodeCase{"rle_colour_mapped_first_entry_index_1",
                   {.imageType = 9,
                    .colorMapType = 1,
                    .colorMapFirst = 1,
                    .colorMapLength = 3,
                    .colorMapEntrySize = 24,
                    .width = 4,
                    .height = 1,
                    .pixelDepth = 8,
                    .colorMap = threeEntries,
                    .pixelData = {0x82, 3, 0x00, 1}},
                   {entry2, entry2, entry2, entry0}},
        // Empty pictures need no pixel data, however tall or wide.
        DecodeCase{"width_0", {.width = 0, .height = 65535}, {}},
        DecodeCase{"rle_height_0", {.imageType = 10, .width = 65535, .height = 0}, {}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Holds finished bytes, not a File, because some cases cut the file short after it is built.
struct BadCase {
    const char* name;
    Bytes bytes;
    Failure failure;
    // Left empty, the text is not compared; the failure kind still is.
    std::string detail = {}; // checked when given
};

void PrintTo(const BadCase& test, std::ostream* out) {
    *out << test.name;
}

// Kept apart from the decoding fixture because its parameter is a different type.
class RefusesAnyTga : public testing::TestWithParam<BadCase> {};

TEST_P(RefusesAnyTga, WithFailureAndNoPixels) {
    const BadCase& test = GetParam();
    const auto result = tga::decodeTga(test.bytes, tga::Policy{});
    // Expectations here do not stop the test, so a wrong failure kind still shows whether pixels
    // or a wrong text came with it.
    EXPECT_EQ(result.failure, test.failure) << result.detail;
    // Holds even when the fault comes late: in rle_run_past_end the first packet gives three good
    // pixels before the second one overruns the picture.
    EXPECT_TRUE(result.value.pixels.empty());
    if (!test.detail.empty()) {
        EXPECT_EQ(result.detail, test.detail);
    }
    // A corrupt picture must come with some explanation, even for a case that lists no text, such
    // as a colour-mapped file without a map.
    if (test.failure == Failure::CorruptPicture) {
        EXPECT_FALSE(result.detail.empty());
    }
}

// Comes to 21 bytes, 18 of header and 3 of pixel. Cutting 4 leaves 17, one short of a header;
// cutting 1 leaves the header whole and the pixel incomplete.
const File onePixel24 = {.width = 1, .height = 1, .pixelData = {1, 2, 3}};

// Works on a copy, so the shared onePixel24 stays as it is for the other cases.
File withType(File file, std::uint8_t type) {
    file.imageType = type;
    return file;
}

// Sets type and depth together because a depth is judged by its type: 24 bits suit true colour,
// yet must be refused for grey.
File withDepth(File file, std::uint8_t type, std::uint8_t depth) {
    file.imageType = type;
    file.pixelDepth = depth;
    return file;
}

// One row of 8-bit indices into the three-entry map, starting at `first`.
File indexed(std::uint8_t type, std::uint16_t first, Bytes indices) {
    // The width is fixed at 4, so type 1 needs four index bytes, while for type 9 `indices` holds
    // packets. An empty list ends the file with the map, so cutting one byte then cuts the map
    // itself.
    return {.imageType = type,
            .colorMapType = 1,
            .colorMapFirst = first,
            .colorMapLength = 3,
            .colorMapEntrySize = 24,
            .width = 4,
            .height = 1,
            .pixelDepth = 8,
            .colorMap = threeEntries,
            .pixelData = std::move(indices)};
}

// The packets are taken as they are and need not add up to width x height; the cases below rely on
// giving too many pixels or too few.
File rleGrey(std::uint16_t width, std::uint16_t height, Bytes packets) {
    return {.imageType = 11,
            .width = width,
            .height = height,
            .pixelDepth = 8,
            .pixelData = std::move(packets)};
}

// Each file should break one rule, so that the failure has one cause. Map entries starting at 2
// cover indices 2 to 4, so in 2, 3, 1, 4 the third index is the bad one. 0x84 is a run of five in
// a picture of four pixels. For 300 pixels the fewest packets are three, since one holds at most
// 128, and three take at least six bytes: the file has exactly six, passes that bound and fails
// while decoding. In the last case the second run needs a three-byte value and finds two.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, RefusesAnyTga,
    testing::Values(
        BadCase{"shorter_than_header", cut(onePixel24.bytes(), 4), Failure::Truncated},
        BadCase{"type_0_no_image", withType(onePixel24, 0).bytes(), Failure::FormatNotSupported},
        BadCase{"type_8_no_image_rle", withType(onePixel24, 8).bytes(),
                Failure::FormatNotSupported},
        BadCase{"type_4_unknown", withType(onePixel24, 4).bytes(), Failure::FormatNotSupported},
        BadCase{"type_32_unknown", withType(onePixel24, 32).bytes(), Failure::FormatNotSupported},
        BadCase{"colour_map_type_2",
                File{.colorMapType = 2, .width = 1, .height = 1, .pixelData = {1, 2, 3}}.bytes(),
                Failure::FormatNotSupported},
        BadCase{"colour_mapped_without_colour_map",
                File{.imageType = 1, .width = 1, .height = 1, .pixelDepth = 8, .pixelData = {0}}
                    .bytes(),
                Failure::CorruptPicture},
        BadCase{"colour_mapped_16_bit_indices",
                [] {
                    // Eight bytes are four complete 16-bit indices, so the file is not short and
                    // the index depth is what gets it refused.
                    File file = indexed(1, 0, {0, 0, 0, 0, 0, 0, 0, 0});
                    file.pixelDepth = 16;
                    return file.bytes();
                }(),
                Failure::ModeNotSupported},
        BadCase{"colour_map_entry_size_8",
                [] {
                    // One-byte entries would need three bytes of map and nine are present, so the
                    // entry size is at fault and not a missing byte.
                    File file = indexed(1, 0, {0, 0, 0, 0});
                    file.colorMapEntrySize = 8;
                    return file.bytes();
                }(),
                Failure::ModeNotSupported},
        BadCase{"true_colour_8", withDepth(onePixel24, 2, 8).bytes(), Failure::ModeNotSupported},
        BadCase{"true_colour_rle_12", withDepth(onePixel24, 10, 12).bytes(),
                Failure::ModeNotSupported},
        BadCase{"grey_24", withDepth(onePixel24, 3, 24).bytes(), Failure::ModeNotSupported},
        BadCase{"grey_rle_24", withDepth(onePixel24, 11, 24).bytes(), Failure::ModeNotSupported},
        BadCase{"image_id_cut", cut(File{.imageId = {1, 2, 3}}.bytes(), 1), Failure::Truncated},
        BadCase{"colour_map_cut", cut(indexed(1, 0, {}).bytes(), 1), Failure::Truncated},
        BadCase{"pixels_cut", cut(onePixel24.bytes(), 1), Failure::Truncated},
        BadCase{"huge_uncompressed_claim",
                File{.width = 65535, .height = 65535, .pixelData = Bytes(4096, 0)}.bytes(),
                Failure::Truncated},
        // 65535 x 65535 grey pixels need at least 33 553 409 packets of 2 bytes.
        BadCase{"huge_run_length_claim", rleGrey(65535, 65535, Bytes(4096, 0xFF)).bytes(),
                Failure::Truncated},
        BadCase{"index_past_colour_map", indexed(1, 0, {0, 1, 2, 3}).bytes(),
                Failure::CorruptPicture, "colour index 3 past the colour map"},
        BadCase{"index_before_first_entry", indexed(1, 2, {2, 3, 1, 4}).bytes(),
                Failure::CorruptPicture, "colour index 1 before the colour map"},
        // Entries 1 to 256: the last lies past the table and is skipped, so
        // that index 0 stays outside the map.
        BadCase{"index_before_map_that_runs_past_index_255",
                [] {
                    // Index 0 comes first, one below the first entry at 1. The 1 and 255 after it
                    // are valid and would read ramp entries 0 and 254.
                    File file = indexed(1, 1, {0, 1, 255, 0});
                    // Length and map change together: 256 entries of 3 bytes match the 768 bytes
                    // of the ramp, so the indices still start where the header puts them.
                    file.colorMapLength = 256;
                    file.colorMap = ramp256;
                    return file.bytes();
                }(),
                Failure::CorruptPicture, "colour index 0 before the colour map"},
        BadCase{"empty_colour_map",
                [] {
                    // The colour map type stays 1, so the file has a map, but one with no entries:
                    // even index 0 lies past its end.
                    File file = indexed(1, 0, {0, 0, 0, 0});
                    file.colorMapLength = 0;
                    // Without this the nine map bytes would be read as pixel data, and the first
                    // index would be 1 instead of 0.
                    file.colorMap.clear();
                    return file.bytes();
                }(),
                Failure::CorruptPicture, "colour index 0 past the colour map"},
        BadCase{"rle_run_index_past_colour_map", indexed(9, 0, {0x80, 0, 0x82, 12}).bytes(),
                Failure::CorruptPicture, "colour index 12 past the colour map"},
        BadCase{"rle_raw_index_past_colour_map", indexed(9, 0, {0x03, 0, 1, 2, 3}).bytes(),
                Failure::CorruptPicture, "colour index 3 past the colour map"},
        // 2 x 2 = 4 pixels: a run of 3 then a run of 2.
        BadCase{"rle_run_past_end", rleGrey(2, 2, {0x82, 1, 0x81, 2}).bytes(),
                Failure::CorruptPicture, "run-length packet past the end of the picture"},
        BadCase{"rle_raw_packet_past_end", rleGrey(2, 2, {0x80, 1, 0x03, 1, 2, 3, 4}).bytes(),
                Failure::CorruptPicture, "run-length packet past the end of the picture"},
        BadCase{"rle_single_packet_past_end", rleGrey(2, 2, {0x84, 1}).bytes(),
                Failure::CorruptPicture, "run-length packet past the end of the picture"},
        // 129 pixels need two packets, four bytes at least: the two given are
        // found short before a packet is read.
        BadCase{"rle_shorter_than_its_fewest_packets", rleGrey(129, 1, {0xFF, 5}).bytes(),
                Failure::Truncated, "the file ends before its last pixel"},
        // 300 pixels pass the size bound with 3 packets, but these cover 3.
        BadCase{"rle_packets_end_early", rleGrey(300, 1, {0x00, 1, 0x00, 2, 0x00, 3}).bytes(),
                Failure::Truncated},
        BadCase{"rle_raw_packet_cut", rleGrey(4, 1, {0x03, 1, 2, 3}).bytes(), Failure::Truncated},
        BadCase{
            "rle_24_run_value_cut",
            File{.imageType = 10, .width = 2, .height = 1, .pixelData = {0x80, 1, 2, 3, 0x80, 4, 5}}
                .bytes(),
            Failure::Truncated}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// How much of a file is read for the decoder: the header, the image ID, the
// colour map and every pixel as stored, at worst a run-length packet of one
// pixel for each pixel. The sizes are worked out by hand.
TEST(TgaFileExtent, CoversEveryByteTheDecoderMayUse) {
    struct ExtentCase {
        const char* name;
        File file;
        // Counted from the start of the file, header included.
        std::uint64_t extent;
    };
    // A 15-bit entry takes two bytes, so three entries count as 6, although the map vector still
    // holds the nine bytes of threeEntries.
    File mappedRle15 = indexed(9, 0, {});
    mappedRle15.colorMapEntrySize = 15;
    // A run-length pixel counts one byte more than a plain one, for a packet header of its own:
    // six 24-bit pixels need 6 x 4 = 24 bytes instead of 18. Depth 15 counts as two bytes. For a
    // refused type nothing after the header is of use, so the extent stays 18 although pixel bytes
    // follow.
    const ExtentCase cases[] = {
        {"true colour 24 after an image ID of 5",
         {.width = 3, .height = 2, .imageId = Bytes(5, 0)},
         18 + 5 + 6 * 3},
        {"true colour 15", {.width = 3, .height = 2, .pixelDepth = 15}, 18 + 6 * 2},
        {"true colour 32", {.width = 3, .height = 2, .pixelDepth = 32}, 18 + 6 * 4},
        {"run-length true colour 24", {.imageType = 10, .width = 3, .height = 2}, 18 + 6 * 4},
        {"run-length true colour 15",
         {.imageType = 10, .width = 2, .height = 2, .pixelDepth = 15},
         18 + 4 * 3},
        {"run-length grey", rleGrey(4, 1, {}), 18 + 4 * 2},
        {"grey with alpha",
         {.imageType = 3, .width = 3, .height = 2, .pixelDepth = 16},
         18 + 6 * 2},
        {"run-length grey with alpha",
         {.imageType = 11, .width = 3, .height = 2, .pixelDepth = 16},
         18 + 6 * 3},
        {"colour-mapped, three 24-bit entries", indexed(1, 0, {}), 18 + 9 + 4},
        {"run-length colour-mapped, three 15-bit entries", mappedRle15, 18 + 6 + 4 * 2},
        {"refused image type", withType(onePixel24, 4), 18},
    };
    for (const ExtentCase& test : cases) {
        // Apart from the refused one, these files carry no pixel data, so the extent has to come
        // from the header's fields and not from the length of the bytes passed in.
        EXPECT_EQ(tga::fileExtent(test.file.bytes()), test.extent) << test.name;
    }
    // Even ten bytes ask for a whole header, as its fields are needed before anything more can be
    // worked out.
    EXPECT_EQ(tga::fileExtent(Bytes(10, 0)), 18u) << "shorter than a header";
}

// A file is read only as far as its extent: files that need every byte of
// theirs load whole.
TEST(TgaFileExtent, FilesThatFillTheirExtentLoad) {
    // Both sizes equal their extent: 18 + 2 x 2 = 22 bytes for the 15-bit file, and 18 + 2 x 4 =
    // 26 for the run-length one, whose two packets hold one pixel each. An extent one byte too
    // small would lose part of the last pixel.
    const std::pair<const char*, File> files[] = {
        {"15-bit pixels", {.width = 2, .height = 1, .pixelDepth = 15, .pixelData = two16BitPixels}},
        {"one run-length packet a pixel",
         {.imageType = 10, .width = 2, .height = 1, .pixelData = {0x00, 1, 2, 3, 0x00, 4, 5, 6}}},
    };
    // Matched to the files by position, so both lists must keep the same order.
    const std::vector<Pixel> expected[] = {{first16, second16}, {entry0, entry1}};
    // Lives to the end of the test, and its destructor then removes the file written in it.
    testing_support::TemporaryFolder folder;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        // The same name serves both rounds: writeFile empties an existing file before writing, so
        // nothing of the longer or shorter one before it remains.
        const auto path = folder.path() / "extent.tga";
        testing_support::writeFile(path, files[i].second.bytes());
        // Goes through the library's public load from a real file, where the tests above hand
        // bytes straight to the decoder.
        const pixsmooth::Result<pixsmooth::Image> loaded = pixsmooth::load(path.string());
        // Does not stop the loop, so a failure of the first file still lets the second be tried.
        EXPECT_TRUE(loaded.ok()) << files[i].first << ": " << loaded.detail;
        EXPECT_EQ(loaded.value.pixels, expected[i]) << files[i].first;
    }
}

// A colour-mapped file keeps its colour map as the picture's palette, every
// entry in its order, used or not, plain or run-length encoded, from its
// first entry index on; other files have none.
TEST(TgaPalette, IsTheColourMapFromItsFirstEntry) {
    // The base the variants copy. Its pixels use entries 2 and 0, so entry1 is unused and must
    // still appear in the palette, between its neighbours.
    const File mapped{.imageType = 1,
                      .colorMapType = 1,
                      .colorMapLength = 3,
                      .colorMapEntrySize = 24,
                      .width = 2,
                      .height = 1,
                      .pixelDepth = 8,
                      .colorMap = threeEntries,
                      .pixelData = {2, 0}};
    File runLength = mapped;
    runLength.imageType = 9;
    // One run of two pixels, both with index 2: a single used entry must still bring all three
    // into the palette.
    runLength.pixelData = {0x81, 2};
    File fromFive = mapped;
    // The indices move with the map, since entries 5 to 7 are now the valid ones. The palette
    // still begins with entry0, with no filler for indices 0 to 4.
    fromFive.colorMapFirst = 5;
    fromFive.pixelData = {7, 5};
    File past = mapped;
    // The entries would have indices 254, 255 and 256. An 8-bit pixel cannot name the last, so the
    // palette is expected to hold two colours.
    past.colorMapFirst = 254;
    past.pixelData = {255, 254};
    File trueColour = mapped;
    // The map's nine bytes stay in the file and have to be skipped to reach the pixels, but a map
    // the pixels do not use gives no palette.
    trueColour.imageType = 2;
    trueColour.pixelDepth = 24;
    // Two pixels of three bytes each, to match the new depth; the two index bytes of the base
    // would leave the file short.
    trueColour.pixelData = {1, 2, 3, 4, 5, 6};
    const struct {
        const char* name;
        File file;
        std::vector<Pixel> palette;
    } cases[] = {
        {"type 1", mapped, {entry0, entry1, entry2}},
        {"type 9", runLength, {entry0, entry1, entry2}},
        {"first entry index 5", fromFive, {entry0, entry1, entry2}},
        {"entries past index 255", past, {entry0, entry1}},
        {"true colour with a colour map", trueColour, {}},
    };
    for (const auto& test : cases) {
        const auto result = tga::decodeTga(test.file.bytes(), tga::Policy{});
        // Ends the whole test at the first file that does not decode; the name in the message
        // tells which one it was.
        ASSERT_TRUE(result.ok()) << test.name << ": " << result.detail;
        // Compares order and number of entries as well as colours, so a palette sorted, merged or
        // cut down to the used entries would fail.
        EXPECT_EQ(result.value.palette, test.palette) << test.name;
    }
}

} // namespace
