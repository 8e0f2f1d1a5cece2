// SPDX-License-Identifier: MIT
// Palette files through the public header: each format read from a fixture
// whose colours are worked out by hand (tests/api/palettes/), a picture's
// colours in order of first appearance, and broken files with the exact
// words and line of their failure.
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixsmooth::DecodeOptions;
using pixsmooth::Failure;
using pixsmooth::Format;
using pixsmooth::Image;
using pixsmooth::PaletteColors;
using pixsmooth::Pixel;
using pixsmooth::Result;
using testing_support::TemporaryFolder;
using Bytes = std::vector<std::uint8_t>;

const fs::path fixtures = fs::path(PIXSMOOTH_SOURCE_DIR) / "tests/api/palettes";

// Copies every byte, zero bytes included, which the PNG text below needs; a char above 0x7F, such
// as those of a byte-order mark, becomes the same byte value.
Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Decodes from memory under a made-up file name: no file is touched, and the name serves only as
// the hint for telling the format. An empty name stands for bytes of unknown origin.
Result<PaletteColors> decodeNamed(std::string_view text, std::string_view name) {
    DecodeOptions options;
    options.fileName = name;
    return pixsmooth::decodePalette(bytesOf(text), options);
}

// The five colours of the fixtures: the first one comes again last, and
// stays, since a palette's indices matter.
const Pixel night(26, 28, 44);
const Pixel plum(93, 39, 93);
const Pixel roseRed(177, 62, 83);
// The hex fixture holds this colour with alpha 128, so its expected list spells the pixel out
// instead of using this constant.
const Pixel cream(255, 241, 232);

TEST(Palettes, EachFormatReadsItsFixture) {
    const std::vector<std::pair<std::string, std::vector<Pixel>>> cases = {
        // Name and Columns lines, a comment, a blank line, names after tabs
        // and spaces.
        {"dawn.gpl", {night, plum, roseRed, cream, night}},
        // CRLF line ends.
        {"dawn.pal", {night, plum, roseRed, cream, night}},
        // A byte-order mark, both cases, with and without "#", an alpha,
        // trailing spaces, a blank line, no end to the last line.
        {"dawn.hex", {night, plum, roseRed, Pixel(255, 241, 232, 128), night}},
    };
    // The comparison is of whole vectors, so a reader that dropped the repeated last colour, or
    // sorted the entries, would fail here.
    for (const auto& [name, colors] : cases) {
        const Result<PaletteColors> palette = pixsmooth::loadPalette(fixtures / name);
        ASSERT_TRUE(palette.ok()) << name << ": " << pixsmooth::failureText(palette);
        EXPECT_EQ(palette.value.colors, colors) << name;
    }
}

// The first line tells GIMP and JASC palettes and a signature a picture,
// whatever the name; only then does the name count, and text of no palette
// name is hex.
TEST(Palettes, ContentTellsTheFormatBeforeTheName) {
    // Every case below encodes this one colour, so a wrongly chosen format shows up as a failure
    // or as a different list.
    const std::vector<Pixel> blue = {Pixel(0, 0, 255)};
    // Built from the encoder's bytes through iterators, because a PNG file contains zero bytes
    // that would cut a C string short.
    const std::string png = [] {
        const Image picture{1, 1, {Pixel(0, 0, 255)}};
        const Bytes file = pixsmooth::encode(picture, Format::Png).value;
        return std::string(file.begin(), file.end());
    }();
    // Each pair is the text and the name it is decoded under. The names contradict the content on
    // purpose: a JASC file called .gpl is still read as JASC, and a PNG called .gpl as a picture.
    // Plain hex digits have no first line to go by, so there the name, or the lack of a palette
    // name, decides.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GIMP Palette\n0 0 255\n", "colors.hex"},
        {"GIMP Palette\n0 0 255\n", ""},
        {"JASC-PAL\n0100\n1\n0 0 255\n", "colors.gpl"},
        {"\xEF\xBB\xBFJASC-PAL\r\n0100\r\n1\r\n0 0 255\r\n", "colors.txt"},
        {"0000ff\n", "colors.HEX"},
        {"0000ff\n", "colors.txt"},
        {"#0000FF\n", ""},
        {png, "colors.gpl"},
        {png, ""},
    };
    for (const auto& [text, name] : cases) {
        const Result<PaletteColors> palette = decodeNamed(text, name);
        EXPECT_TRUE(palette.ok()) << name << ": " << pixsmooth::failureText(palette);
        EXPECT_EQ(palette.value.colors, blue) << name;
    }
}

// Rows top first, each left to right, whatever the file's row order: the
// usual TGA file is stored bottom row first. Every fully transparent pixel
// is one colour, transparent black.
TEST(Palettes, APictureGivesItsColoursInOrderOfFirstAppearance) {
    const Pixel a(10, 20, 30);
    const Pixel b(40, 50, 60);
    const Pixel c(70, 80, 90);
    // The top row is b a b and the bottom row c a b. Read top first this gives b, a, c; following
    // the stored bottom row first would give c, a, b, so the expected list tells the two apart.
    const Bytes tga = testing_support::tgaOf(3, 2, {b, a, b, c, a, b}).bytes();
    const Result<PaletteColors> fromTga = pixsmooth::decodePalette(tga);
    ASSERT_TRUE(fromTga.ok()) << pixsmooth::failureText(fromTga);
    EXPECT_EQ(fromTga.value.colors, (std::vector<Pixel>{b, a, c}));

    // The pixels (1, 2, 3) and (9, 9, 9) with alpha 0 merge into one entry at the place of the
    // first, while (1, 2, 3) with alpha 128 stays a colour of its own.
    const Image picture{2, 2, {Pixel(1, 2, 3, 0), c, Pixel(9, 9, 9, 0), Pixel(1, 2, 3, 128)}};
    const Result<PaletteColors> fromPng =
        pixsmooth::decodePalette(pixsmooth::encode(picture, Format::Png).value);
    ASSERT_TRUE(fromPng.ok()) << pixsmooth::failureText(fromPng);
    EXPECT_EQ(fromPng.value.colors,
              (std::vector<Pixel>{Pixel(0, 0, 0, 0), c, Pixel(1, 2, 3, 128)}));
}

// One malformed text and the failure expected from it. The name and text are the input; format,
// line and words are checked separately, as a caller may read the cause's fields without the
// worded message.
struct Broken {
    std::string name;
    std::string text;
    std::string_view format;
    // Counted from 1, with blank lines and comments included, and compared with the cause's value.
    std::uint64_t line;
    std::string words;
};

TEST(Palettes, ABrokenFileNamesItsLine) {
    const std::vector<Broken> cases = {
        {"a.gpl", "GIMP palette\n0 0 0\n", "GIMP", 1,
         R"(line 1: not a GIMP palette ("GIMP Palette" expected))"},
        {"a.gpl", "", "GIMP", 1, R"(line 1: not a GIMP palette ("GIMP Palette" expected))"},
        {"a.gpl", "GIMP Palette\nName: x\n# a comment\n\n255 255 255\n1 two 3\n", "GIMP", 6,
         R"(line 6: not a colour ("two" is not a number))"},
        {"a.gpl", "GIMP Palette\n-1 0 0\n", "GIMP", 2,
         R"(line 2: not a colour ("-1" is not a number))"},
        {"a.gpl", "\xEF\xBB\xBFGIMP Palette\r\n#\r\n\r\n0 256 0\r\n", "GIMP", 4,
         "line 4: not a colour (256 is above 255)"},
        {"a.gpl", "GIMP Palette\n1 2 99999999999999999999\n", "GIMP", 2,
         "line 2: not a colour (99999999999999999999 is above 255)"},
        {"a.gpl", "GIMP Palette\n1 2 3\n1 2\n", "GIMP", 3,
         "line 3: not a colour (3 numbers needed, 2 found)"},
        {"a.pal", "JASC\n0100\n1\n0 0 0\n", "JASC", 1,
         R"(line 1: not a JASC palette ("JASC-PAL" expected))"},
        {"a.pal", "JASC-PAL\n0101\n1\n0 0 0\n", "JASC", 2,
         R"(line 2: JASC palette version not supported ("0100" expected))"},
        {"a.pal", "JASC-PAL\n0100\n16 colours\n", "JASC", 3,
         R"(line 3: not a colour count ("16 colours" is not a number))"},
        {"a.pal", "JASC-PAL\n0100\n", "JASC", 3, "line 3: not a colour count (no number)"},
        {"a.pal", "JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n", "JASC", 3,
         "line 3: 3 colours announced, 2 found"},
        {"a.pal", "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n\r\n4 5 6\r\n", "JASC", 3,
         "line 3: 1 colour announced, 2 found"},
        {"a.pal", "JASC-PAL\n0100\n2\n1 2 3\n\n4 5 6 7\n", "JASC", 6,
         R"(line 6: not a colour ("7" after the 3 numbers))"},
        {"a.pal", "JASC-PAL\n0100\n1\n1 2 300\n", "JASC", 4,
         "line 4: not a colour (300 is above 255)"},
        {"a.hex", "ff0000\n\n12345\n", "hex", 3,
         R"(line 3: not a colour ("12345" is not RRGGBB or RRGGBBAA))"},
        {"a.hex", "ff0000\r\n#gg0000\r\n", "hex", 2,
         R"(line 2: not a colour ("#gg0000" is not RRGGBB or RRGGBBAA))"},
        {"a.hex", "ff00ff0\n", "hex", 1,
         R"(line 1: not a colour ("ff00ff0" is not RRGGBB or RRGGBBAA))"},
        {"a.hex", "#ff00ff00ff\n", "hex", 1,
         R"(line 1: not a colour ("#ff00ff00ff" is not RRGGBB or RRGGBBAA))"},
        {"a.hex", "ff0000 red\n", "hex", 1,
         R"(line 1: not a colour ("ff0000 red" is not RRGGBB or RRGGBBAA))"},
        {"a.txt", "Hello\n", "hex", 1,
         R"(line 1: not a colour ("Hello" is not RRGGBB or RRGGBBAA))"},
    };
    for (const Broken& c : cases) {
        const Result<PaletteColors> palette = decodeNamed(c.text, c.name);
        // Stops the test at the first wrong failure kind, since the cause checked below only means
        // something for a corrupt palette.
        ASSERT_EQ(palette.failure, Failure::CorruptPalette) << c.words;
        EXPECT_EQ(palette.cause.format, c.format) << c.words;
        // The field name tells a caller that the value is a line number; in other failures the
        // same value holds something else, such as a count of colours.
        EXPECT_EQ(palette.cause.field, "line") << c.words;
        EXPECT_EQ(palette.cause.value, c.line) << c.words;
        EXPECT_EQ(pixsmooth::failureText(palette), c.words);
    }
}

TEST(Palettes, APaletteOfNoColourIsRefused) {
    // The inputs are empty or blank text, or a valid header with nothing after it. The JASC file
    // announces 0 colours and holds 0, so its count agrees and it fails only for being empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "a.hex"},
        {"\n\r\n  \n", "a.hex"},
        {"", ""},
        {"GIMP Palette\nName: empty\n# nothing\n", "a.gpl"},
        {"JASC-PAL\n0100\n0\n", "a.pal"},
    };
    for (const auto& [text, name] : cases) {
        const Result<PaletteColors> palette = decodeNamed(text, name);
        EXPECT_EQ(palette.failure, Failure::CorruptPalette) << name;
        // The failure kind is the one broken files get, but no single line is at fault, so the
        // field stays empty and the message has no line prefix.
        EXPECT_EQ(palette.cause.field, "") << name;
        EXPECT_EQ(pixsmooth::failureText(palette), "the palette holds no colours") << name;
    }
    // A picture without pixels reaches the same refusal by the picture route, so callers see one
    // wording for both.
    const Image empty{0, 0, {}};
    const Result<PaletteColors> ofEmptyPicture =
        pixsmooth::decodePalette(pixsmooth::encode(empty, Format::Tga).value);
    EXPECT_EQ(pixsmooth::failureText(ofEmptyPicture), "the palette holds no colours");
}

// Text of `count` distinct colours in `format`.
std::string paletteOfColors(int count, std::string_view format) {
    // Only the JASC header carries the count, and it has to match the lines written below or the
    // file would fail for its count instead of its size. Hex has no header, so any format other
    // than gpl and pal starts empty.
    std::string text = format == "gpl"   ? "GIMP Palette\n"
                       : format == "pal" ? "JASC-PAL\n0100\n" + std::to_string(count) + "\n"
                                         : "";
    for (int i = 0; i < count; ++i) {
        // Red and green together hold i, so no two colours are equal: i = 255 gives "0 255 7", and
        // i = 256 gives "1 0 7".
        const std::string decimals = std::to_string(i / 256) + " " + std::to_string(i % 256) + " 7";
        char hex[8];
        // Six digits and the terminator fit in the buffer as long as i / 256 needs no more than
        // two hex digits, which holds for counts up to 65536.
        std::snprintf(hex, sizeof hex, "%02x%02x07", i / 256, i % 256);
        text += (format == "hex" ? std::string(hex) : decimals) + "\n";
    }
    return text;
}

// 256 colours at most, as smooth() takes; the count of every colour the
// file holds comes back.
TEST(Palettes, AtMost256Colours) {
    for (const std::string_view format : {"gpl", "pal", "hex"}) {
        const std::string name = "a." + std::string(format);
        const Result<PaletteColors> full = decodeNamed(paletteOfColors(256, format), name);
        ASSERT_TRUE(full.ok()) << name << ": " << pixsmooth::failureText(full);
        // Has to stop the test on a mismatch, because entry 255 is read right after it.
        ASSERT_EQ(full.value.colors.size(), 256U);
        EXPECT_EQ(full.value.colors[255], Pixel(0, 255, 7)) << name;

        // 257 is the first count refused. 300 shows that reading goes on to the end of the file: a
        // reader that gave up at the limit would report 257 for both.
        for (const int count : {257, 300}) {
            const Result<PaletteColors> over = decodeNamed(paletteOfColors(count, format), name);
            EXPECT_EQ(over.failure, Failure::TooManyColors) << name;
            EXPECT_EQ(pixsmooth::failureText(over),
                      "More than 256 colors (" + std::to_string(count) + " colors found)")
                << name;
        }
    }
    std::vector<Pixel> pixels;
    for (int i = 0; i < 300; ++i) {
        // The same numbering as paletteOfColors(), now as pixels: 300 distinct colours in one row,
        // which must meet the same limit with the same words when they come from a picture.
        pixels.emplace_back(std::uint8_t(i / 256), std::uint8_t(i % 256), 7);
    }
    const Image picture{300, 1, pixels};
    const Result<PaletteColors> over =
        pixsmooth::decodePalette(pixsmooth::encode(picture, Format::Png).value);
    EXPECT_EQ(pixsmooth::failureText(over), "More than 256 colors (300 colors found)");
}

// What is no palette at all gets the words a picture reader would give it.
TEST(Palettes, WhatIsNoPaletteIsWordedAsByDecode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GIF89a\x01\x02\x01\x02", "not a picture pixsmooth reads (a GIF file)"},
        {"<!DOCTYPE html><html></html>", "not a picture pixsmooth reads (an HTML page)"},
    };
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(pixsmooth::failureText(decodeNamed(text, "colors")), words);
    }
    // A picture's extension is taken at its word: the same text that reads as hex under colors.txt
    // is refused under colors.png.
    EXPECT_EQ(pixsmooth::failureText(decodeNamed("ff0000\n", "colors.png")),
              "not a PNG file (text)");
}

// loadPalette names the file by its path, which tells a format the content
// does not.
TEST(Palettes, LoadTellsTheFormatByThePath) {
    const TemporaryFolder folder;
    // The same seven bytes are written under two names. With .gpl they must begin with the GIMP
    // line and fail; without an extension they are read as hex and give red.
    testing_support::writeFile(folder.path() / "colors.gpl", bytesOf("ff0000\n"));
    EXPECT_EQ(pixsmooth::failureText(pixsmooth::loadPalette(folder.path() / "colors.gpl")),
              R"(line 1: not a GIMP palette ("GIMP Palette" expected))");
    testing_support::writeFile(folder.path() / "colors", bytesOf("ff0000\n"));
    EXPECT_EQ(pixsmooth::loadPalette(folder.path() / "colors").value.colors,
              std::vector<Pixel>{Pixel(255, 0, 0)});

    // Pictures go through loadPalette() too, and the entries follow the pixels, plum before night.
    const Bytes tga = testing_support::tgaOf(2, 1, {plum, night}).bytes();
    testing_support::writeFile(folder.path() / "picture.tga", tga);
    EXPECT_EQ(pixsmooth::loadPalette(folder.path() / "picture.tga").value.colors,
              (std::vector<Pixel>{plum, night}));

    // The failure to read comes before any question of format, so the .gpl name does not turn it
    // into a palette error. The words in brackets are the system's own.
    const Result<PaletteColors> missing = pixsmooth::loadPalette(folder.path() / "missing.gpl");
    EXPECT_EQ(pixsmooth::failureText(missing), "Can not read file (No such file or directory)");
}

} // namespace
