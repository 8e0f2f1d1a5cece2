// SPDX-License-Identifier: MIT
// The failures in two layers: the library's causes, which hold for every
// format, and the words the extended interface and the browser page give
// them through failureText; the classic run keeps its own lines.
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::FailureCause;
using testing_support::pngHeaderOf;
using testing_support::runTool;
using testing_support::TemporaryFolder;
using testing_support::writeFile;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Checks the wording of failures, from the text functions alone up to the running program. The
// first tests hand failureText and describe fixed failures and compare the exact text. The next
// feeds crafted bytes to decode, so that the decoders supply the cause themselves. The last two
// run the tool in a temporary folder and compare what it prints. Worded is one row of the first
// test: the three arguments of failureText and the text expected back.
struct Worded {
    Failure failure;
    FailureCause cause;
    std::string detail;
    std::string expected;
};

TEST(FailureReasons, EachCauseInTheWordsOfItsFormat) {
    // Several failures appear both with a full cause and with an empty one, so that the detailed
    // wording and its fallback are both held. Some rows give a detail that must not show: for the
    // PNG height of 70000 the text is built from the cause's number, and Failure::None gives an
    // empty text whatever comes with it. The "extension" rows turn "not a picture" into "not a PNG
    // file", and the AVIF and HTML rows need "an" instead of "a".
    const std::vector<Worded> cases = {
        {Failure::Truncated,
         {"TGA", {}, 0},
         "the file ends before its last pixel",
         "TGA file truncated (the file ends before its last pixel)"},
        {Failure::FormatNotSupported,
         {"TGA", "image type", 0},
         "image type 0",
         "TGA format not supported (image type 0)"},
        {Failure::ModeNotSupported,
         {"TGA", "grey pixel depth", 16},
         "grey pixel depth 16",
         "TGA mode not supported (grey pixel depth 16)"},
        {Failure::ModeNotSupported,
         {"PNG", "height", 70000},
         "the library's words",
         "PNG size not supported (height 70000 pixels, above the largest of 65535)"},
        {Failure::CorruptPicture,
         {"PNG", {}, 0},
         "PNG: crc mismatch",
         "corrupt picture (PNG: crc mismatch)"},
        {Failure::NotAPicture, {"GIF", {}, 0}, {}, "not a picture pixsmooth reads (a GIF file)"},
        {Failure::NotAPicture, {"AVIF", {}, 0}, {}, "not a picture pixsmooth reads (an AVIF file)"},
        {Failure::NotAPicture, {}, {}, "not a picture pixsmooth reads"},
        {Failure::NotAPicture, {"HTML", {}, 0}, {}, "not a picture pixsmooth reads (an HTML page)"},
        {Failure::NotAPicture, {"text", {}, 0}, {}, "not a picture pixsmooth reads (text)"},
        {Failure::NotAPicture,
         {"PNG", "extension", 0},
         "an HTML page",
         "not a PNG file (an HTML page)"},
        {Failure::NotAPicture, {"TGA", "extension", 0}, {}, "not a TGA file"},
        {Failure::NotAPicture, {"AVIF", "extension", 0}, {}, "not an AVIF file"},
        {Failure::CannotRead, {}, "Permission denied", "Can not read file (Permission denied)"},
        {Failure::TooManyColors,
         {"", "colors", 300},
         {},
         "More than 256 colors (300 colors found)"},
        {Failure::TooManyColors, {}, {}, "More than 256 colors"},
        {Failure::CannotWrite,
         {},
         "out: Not a directory",
         "save not possible (out: Not a directory)"},
        {Failure::PictureTooLarge, {"PNG", "width", 9}, "big", "picture too large (big)"},
        {Failure::Truncated, {}, {}, "file truncated"},
        {Failure::FormatNotSupported,
         {"PNG", {}, 0},
         "not built into this library",
         "PNG format not supported (not built into this library)"},
        {Failure::NotEnoughMemory, {}, {}, "Not enough memory"},
        {Failure::InvalidArgument, {"", "preset", 0}, "no preset", "invalid argument (no preset)"},
        {Failure::Cancelled, {}, {}, "cancelled"},
        {Failure::CorruptPalette, {"hex", "line", 7}, "not a colour", "line 7: not a colour"},
        {Failure::CorruptPalette, {}, "no colours", "no colours"},
        {Failure::CorruptPalette, {}, {}, "corrupt palette"},
        {Failure::None, {"TGA", {}, 0}, "ignored", ""},
    };
    for (const Worded& c : cases) {
        EXPECT_EQ(pixsmooth::failureText(c.failure, c.cause, c.detail), c.expected);
    }
}

// describe() words the cause alone, in sentence case.
TEST(FailureReasons, DescribeGivesEachCauseInAFewWords) {
    // A failure added to the enumeration is not picked up by itself; it needs a row here.
    const std::vector<std::pair<Failure, std::string_view>> cases = {
        {Failure::None, ""},
        {Failure::CannotRead, "Can not read file"},
        {Failure::Truncated, "File truncated"},
        {Failure::FormatNotSupported, "Format not supported"},
        {Failure::ModeNotSupported, "Mode not supported"},
        {Failure::NotEnoughMemory, "Not enough memory"},
        {Failure::TooManyColors, "More than 256 colors"},
        {Failure::CannotWrite, "Can not write file"},
        {Failure::InvalidArgument, "Invalid argument"},
        {Failure::CorruptPicture, "Corrupt picture"},
        {Failure::PictureTooLarge, "Picture too large"},
        {Failure::NotAPicture, "Not a picture the library reads"},
        {Failure::Cancelled, "Cancelled"},
        {Failure::CorruptPalette, "Corrupt palette"},
    };
    for (const auto& [failure, words] : cases) {
        EXPECT_EQ(pixsmooth::describe(failure), words);
    }
}

// The library's words hold for every format; only the program adds one's name.
TEST(FailureReasons, TheLibraryNamesNoFormat) {
    for (const Failure failure : {Failure::Truncated, Failure::FormatNotSupported,
                                  Failure::ModeNotSupported, Failure::NotAPicture}) {
        const std::string_view words = pixsmooth::describe(failure);
        // An empty text would pass the search below without proving anything.
        EXPECT_FALSE(words.empty());
        EXPECT_EQ(words.find("TGA"), std::string_view::npos) << words;
    }
}

// Pads the text with zeros to 64 bytes, more than the 18 of a TGA header, so that a decoder which
// takes the bytes for TGA finds a whole header. A text longer than 64 bytes would be cut.
Bytes startingWith(std::string_view text) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(64, 0);
    return bytes;
}

// What the decoders and the signature table give, as the tool words it.
TEST(FailureReasons, DecodersGiveTheirCauses) {
    // A bare TGA header of 1 x 1 pixels at 24 bits. Byte 2, the image type, stays 0, which is what
    // the decoder must object to.
    Bytes tgaOfNoImage(18, 0);
    tgaOfNoImage[12] = 1;
    tgaOfNoImage[14] = 1;
    tgaOfNoImage[16] = 24;
    // Texts with a zero byte inside need the sv suffix: made from a plain literal, the view would
    // end at the first zero and lose, for example, the "WEBP" after the RIFF size. In the WAVE
    // row, the second byte of "RIFF" stands where TGA keeps its colour-map type, and 'I' is 73 in
    // ASCII.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {startingWith("GIF89a"), "not a picture pixsmooth reads (a GIF file)"},
        {startingWith("BM6\x01"), "not a picture pixsmooth reads (a BMP file)"},
        {startingWith("\xFF\xD8\xFF\xE0"), "not a picture pixsmooth reads (a JPEG file)"},
        {startingWith("RIFF\x24\0\0\0WEBPVP8 "sv), "not a picture pixsmooth reads (a WebP file)"},
        {startingWith("qoif"), "not a picture pixsmooth reads (a QOI file)"},
        {startingWith("II*\0"sv), "not a picture pixsmooth reads (a TIFF file)"},
        {startingWith("MM\0*"sv), "not a picture pixsmooth reads (a TIFF file)"},
        // RIFF alone is a wave file as well, and a colour-map type of 'I'.
        {startingWith("RIFF\x24\0\0\0WAVE"sv), "TGA format not supported (colour-map type 73)"},
        {tgaOfNoImage, "TGA format not supported (image type 0)"},
        {pngHeaderOf(65536, 1),
         "PNG size not supported (width 65536 pixels, above the largest of 65535)"},
        {pngHeaderOf(1, 70000),
         "PNG size not supported (height 70000 pixels, above the largest of 65535)"},
    };
    for (const auto& [bytes, expected] : cases) {
        // The cause and detail come from the decoder here, not from the test, so a decoder that
        // fills them differently shows up even when failureText is unchanged.
        const auto decoded = pixsmooth::decode(bytes);
        EXPECT_EQ(pixsmooth::failureText(decoded), expected);
    }
}

// The extended interface says what the file is; the classic run, which reads
// .tga files only, keeps its line.
TEST(FailureReasons, BothInterfacesOnAGifFile) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "result");
    // Both files hold the same bytes, so only the interface can make the answers differ.
    writeFile(folder.path() / "sprite.gif", startingWith("GIF89a"));
    writeFile(folder.path() / "sprite.tga", startingWith("GIF89a"));
    // The dash of -q is what selects the extended interface; the run below has no such argument
    // and gets the classic one.
    const auto extended = runTool(folder.path(), {"-q", "sprite.gif"});
    EXPECT_EQ(extended.errors,
              "pixsmooth: sprite.gif: not a picture pixsmooth reads (a GIF file)\n");
    EXPECT_EQ(extended.exitCode, 1);
    const auto classic = runTool(folder.path(), {"sprite.tga"});
    EXPECT_EQ(classic.output, "Error: TGA format not supported\n");
    // The classic run reports on standard output and still exits with 0, where the extended one
    // uses the error stream and 1.
    EXPECT_EQ(classic.exitCode, 0);
}

// A write that fails gives the system's reason, in both formats: the file
// size limit refuses the 32-bit TGA file of 8 x 8 pixels (274 bytes) and
// its PNG file alike.
TEST(FailureReasons, AFailedWriteGivesTheSystemsReason) {
    TemporaryFolder folder;
    std::vector<Pixel> pixels;
    // The values stay within a byte: i * 4 ends at 252, 255 - i * 3 at 66, and i % 7 * 30 never
    // passes 180. As i * 4 differs for each pixel, the picture has 64 colours, well under the
    // limit of 256.
    for (int i = 0; i < 64; ++i) {
        pixels.emplace_back(i * 4, 255 - i * 3, i % 7 * 30);
    }
    writeFile(folder.path() / "a.tga", testing_support::tgaOf(8, 8, pixels).bytes());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tga", "result/a_filtered.tga"}, {"png", "result/a_filtered.png"}};
    for (const auto& [format, output] : cases) {
        // The TGA file needs 18 + 8 * 8 * 4 = 274 bytes, so 100 are too few. The message can
        // appear only because the tool ignores SIGXFSZ: with the signal's default action, going
        // over the limit would kill the process before it could report anything.
        const auto run = runTool(folder.path(), {"-q", "--format", format, "a.tga"},
                                 {.fileSizeLimit = 100, .addressSpaceLimit = {}});
        EXPECT_EQ(run.errors,
                  "pixsmooth: a.tga: save not possible (" + output + ": File too large)\n");
    }
}

} // namespace
