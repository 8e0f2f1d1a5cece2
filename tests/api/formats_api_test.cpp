// SPDX-License-Identifier: MIT
// The public header's formats: the table of the build's formats, formats
// by name, file name and content, inspect() from a header alone, encode()
// over views, and an encoder out of memory.
#include "test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using pixsmooth::DecodeOptions;
using pixsmooth::Failure;
using pixsmooth::Format;
using pixsmooth::FormatInfo;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::Pixel;
using pixsmooth::TgaPolicy;
using testing_support::TgaFile;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

Bytes startingWith(std::string_view text) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(64, 0);
    return bytes;
}

TEST(FormatTable, ListsTgaFirstThenPng) {
    const auto formats = pixsmooth::formats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].format, Format::Tga);
    EXPECT_EQ(formats[0].name, "tga");
    EXPECT_EQ(formats[0].extensions[0], ".tga");
    EXPECT_FALSE(formats[0].encodesSlowly);
    EXPECT_EQ(formats[1].format, Format::Png);
    EXPECT_EQ(formats[1].name, "png");
    EXPECT_EQ(formats[1].extensions[0], ".png");
    EXPECT_TRUE(formats[1].encodesSlowly);
}

TEST(FormatTable, FindsFormatsByNameAndFileName) {
    const auto named = [](std::string_view name) {
        const FormatInfo* format = pixsmooth::formatNamed(name);
        return format == nullptr ? "none" : std::string(format->name);
    };
    EXPECT_EQ(named("png"), "png");
    EXPECT_EQ(named("PNG"), "png");
    EXPECT_EQ(named("Tga"), "tga");
    EXPECT_EQ(named("gif"), "none");
    EXPECT_EQ(named("tg"), "none");
    EXPECT_EQ(named(""), "none");
    const auto ofPath = [](std::string_view path) {
        const FormatInfo* format = pixsmooth::formatOfPath(path);
        return format == nullptr ? "none" : std::string(format->name);
    };
    EXPECT_EQ(ofPath("sprite.tga"), "tga");
    EXPECT_EQ(ofPath("art/Sprite.TGA"), "tga");
    EXPECT_EQ(ofPath("art.png/sprite.Png"), "png");
    EXPECT_EQ(ofPath("sprite.tga.png"), "png");
    EXPECT_EQ(ofPath("art.tga/sprite"), "none");
    EXPECT_EQ(ofPath("art/.tga"), "none");
    EXPECT_EQ(ofPath("sprite.tgaa"), "none");
    EXPECT_EQ(ofPath("sprite."), "none");
    EXPECT_EQ(ofPath(""), "none");
}

// What the library does not read is named by its signature.
TEST(FormatOfContents, NamesTheFormatsItDoesNotRead) {
    const std::vector<std::pair<Bytes, std::string_view>> cases = {
        {startingWith("GIF89a"), "GIF"},
        {startingWith("BM6\x01"), "BMP"},
        {startingWith("\xFF\xD8\xFF\xE0"), "JPEG"},
        {startingWith("RIFF\x24\0\0\0WEBPVP8 "sv), "WebP"},
        {startingWith("qoif"), "QOI"},
        {startingWith("II*\0"sv), "TIFF"},
        {startingWith("MM\0*"sv), "TIFF"},
        {startingWith("8BPS"), "Photoshop"},
    };
    for (const auto& [bytes, name] : cases) {
        const auto format = pixsmooth::formatOf(bytes);
        EXPECT_EQ(format.failure, Failure::NotAPicture) << name;
        EXPECT_EQ(format.cause.format, name);
        EXPECT_EQ(pixsmooth::inspect(bytes).cause.format, name);
        EXPECT_EQ(pixsmooth::decode(bytes).cause.format, name);
    }
    EXPECT_EQ(pixsmooth::failureText(pixsmooth::formatOf(startingWith("GIF89a"))),
              "not a picture pixsmooth reads (a GIF file)");
    // A wave file is RIFF too, and no TGA file: its colour-map type is 'I'.
    EXPECT_EQ(pixsmooth::formatOf(startingWith("RIFF\x24\0\0\0WAVE"sv)).value, Format::Tga);
    EXPECT_EQ(pixsmooth::formatOf(testing_support::pngHeaderOf(1, 1)).value, Format::Png);
}

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// A file that no reader takes is told by what its first bytes look like
// and by its name, the same by decode() and inspect(): "not a PNG file" for
// a name of a format's extension, not a picture pixsmooth reads for another
// name; a file without a name, or a .tga file of no other kind, keeps the
// TGA reader's words.
TEST(NotAPicture, SaysWhatTheFileIsByItsContentAndName) {
    const Bytes html = bytesOf("<html>404 Not Found</html>\n");
    // 18 bytes of no kind, of colour-map type 77; and 4 such bytes.
    Bytes binary(18, 0);
    binary[1] = 77;
    const Bytes shortBinary(binary.begin(), binary.begin() + 4);
    const Bytes pngStart = bytesOf("\x89PNG\r\n\x1A");
    const std::string tgaShort = "TGA file truncated (the file is shorter than a TGA header)";
    struct Case {
        Bytes bytes;
        std::string_view name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {html, "page.png", "not a PNG file (an HTML page)"},
        {html, "page.TGA", "not a TGA file (an HTML page)"},
        {html, "page", "not a picture pixsmooth reads (an HTML page)"},
        {html, "", "not a picture pixsmooth reads (an HTML page)"},
        {bytesOf("\xEF\xBB\xBF \r\n<!DOCTYPE HTML PUBLIC"), "a.png",
         "not a PNG file (an HTML page)"},
        {bytesOf("GIF89a"), "sprite.tga", "not a TGA file (a GIF file)"},
        {bytesOf("GIF89a"), "sprite.gif", "not a picture pixsmooth reads (a GIF file)"},
        // A signature of exactly its own length.
        {bytesOf("BM"), "", "not a picture pixsmooth reads (a BMP file)"},
        {bytesOf("GIF8"), "", "not a picture pixsmooth reads (a GIF file)"},
        {bytesOf("%PDF-1.7"), "scan.png", "not a PNG file (a PDF document)"},
        {bytesOf("PK\x03\x04"), "", "not a picture pixsmooth reads (a ZIP archive)"},
        {bytesOf("\x1F\x8B\x08"), "", "not a picture pixsmooth reads (a gzip file)"},
        {bytesOf("<?xml version"), "", "not a picture pixsmooth reads (an XML document)"},
        {bytesOf("import os\n\tos.exit()\r\n"), "make.py", "not a picture pixsmooth reads (text)"},
        {bytesOf("Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC"),
         "notes.txt", "not a picture pixsmooth reads (text)"},
        {bytesOf("hello\n"), "hello.tga", "not a TGA file (text)"},
        // Latin-1 is no UTF-8, nor is a lead byte without its continuation,
        // and a control character is no text.
        {bytesOf("Gr\xFC\xDF"), "", tgaShort},
        {bytesOf("Gr\xC3(e"), "", tgaShort},
        {bytesOf("ab\x07"), "", tgaShort},
        // An overlong lead byte starts no character.
        {bytesOf("ab\xC0\x80"), "", tgaShort},
        // A signature's last byte counts: JPEG's is its third.
        {bytesOf("\xFF\xD8\x00\x00"), "", tgaShort},
        {binary, "bad.png", "not a PNG file"},
        {shortBinary, "bad.png", "not a PNG file"},
        {binary, "data.bin", "not a picture pixsmooth reads"},
        {binary, "bad.tga", "TGA format not supported (colour-map type 77)"},
        {binary, "", "TGA format not supported (colour-map type 77)"},
        {shortBinary, "bad.tga", tgaShort},
        {{}, "empty.png", "not a PNG file"},
        {{}, "", tgaShort},
        // Seven bytes of the PNG signature are not the signature.
        {pngStart, "", tgaShort},
        {pngStart, "cut.png", "not a PNG file"},
    };
    for (const Case& c : cases) {
        const DecodeOptions options{.fileName = c.name};
        const std::string what = std::string(c.name) + ": " + c.text;
        EXPECT_EQ(pixsmooth::failureText(pixsmooth::decode(c.bytes, options)), c.text) << what;
        EXPECT_EQ(pixsmooth::failureText(pixsmooth::inspect(c.bytes, options)), c.text) << what;
    }
}

// The cause of a misnamed file names the format its name claims, the detail
// what it looks like; without a name, the cause names the kind.
TEST(NotAPicture, TheCauseNamesTheClaimedFormatOrTheKind) {
    const Bytes html = bytesOf("<!doctype html>");
    const auto misnamed = pixsmooth::decode(html, {.fileName = "dir.tga/page.png"});
    EXPECT_EQ(misnamed.failure, Failure::NotAPicture);
    EXPECT_EQ(misnamed.cause.format, "PNG");
    EXPECT_EQ(misnamed.cause.field, "extension");
    EXPECT_EQ(misnamed.detail, "an HTML page");
    const auto unnamed = pixsmooth::formatOf(html);
    EXPECT_EQ(unnamed.failure, Failure::NotAPicture);
    EXPECT_EQ(unnamed.cause.format, "HTML");
    EXPECT_EQ(unnamed.cause.field, "");
    EXPECT_EQ(pixsmooth::formatOf(bytesOf("plain words")).cause.format, "text");
}

// A file that reads is read whatever its name, and a TGA file refused past
// its header keeps its failure: it is a TGA file.
TEST(NotAPicture, AnyNameReadsATgaFileAndKeepsItsFailures) {
    const TgaFile tga = testing_support::tgaOf(2, 1, {Pixel(1, 2, 3), Pixel(4, 5, 6)});
    // An image ID of text: its colour-map type stays 0, no text.
    TgaFile withTextId = tga;
    withTextId.imageId = bytesOf("made by hand, with words in it");
    for (const std::string_view name : {"scan", "scan.png", "scan.tga", "scan.txt", ""}) {
        for (const Bytes& file : {tga.bytes(), withTextId.bytes()}) {
            const auto picture = pixsmooth::decode(file, {.fileName = name});
            ASSERT_TRUE(picture.ok()) << name << ": " << pixsmooth::failureText(picture);
            EXPECT_EQ(picture.value.pixels, (std::vector{Pixel(1, 2, 3), Pixel(4, 5, 6)}));
        }
    }
    const Bytes whole = tga.bytes();
    const Bytes cut(whole.begin(), whole.end() - 1);
    EXPECT_EQ(pixsmooth::failureText(pixsmooth::decode(cut, {.fileName = "cut.png"})),
              "TGA file truncated (the file ends before its last pixel)");
    EXPECT_EQ(
        pixsmooth::failureText(pixsmooth::decode(whole, {.memoryLimit = 7, .fileName = "big.png"})),
        "picture too large (2 x 1 pixels take 8 bytes decoded, above the memory limit of "
        "7 bytes)");
}

// The 18-byte header alone tells the format and size; the image ID, the
// colour map and the pixels that follow are not needed.
TEST(Inspect, TellsTheSizeFromTheHeader) {
    TgaFile mapped;
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 256;
    mapped.colorMapEntrySize = 24;
    mapped.width = 300;
    mapped.height = 200;
    mapped.pixelDepth = 8;
    mapped.imageId = Bytes(40, 'x');
    mapped.colorMap = Bytes(256 * 3, 0);
    const Bytes file = mapped.bytes();
    const Bytes start(file.begin(), file.begin() + 64);
    const auto info = pixsmooth::inspect(start);
    ASSERT_TRUE(info.ok()) << info.detail;
    EXPECT_EQ(info.value.format, Format::Tga);
    EXPECT_EQ(info.value.width, 300);
    EXPECT_EQ(info.value.height, 200);

    const auto png = pixsmooth::inspect(testing_support::pngHeaderOf(70, 9));
    ASSERT_TRUE(png.ok()) << png.detail;
    EXPECT_EQ(png.value.format, Format::Png);
    EXPECT_EQ(png.value.width, 70);
    EXPECT_EQ(png.value.height, 9);
}

// The signature and 12 of the header chunk's 25 bytes.
Bytes pngCutWithinHeader() {
    Bytes bytes = testing_support::pngHeaderOf(4, 4);
    bytes.resize(20);
    return bytes;
}

// A whole file whose first chunk is not the header chunk.
Bytes pngWithoutHeaderChunk() {
    Bytes bytes = testing_support::pngHeaderOf(4, 4);
    std::copy_n("tEXt", 4, bytes.begin() + 12);
    return bytes;
}

// As decode() gives them.
TEST(Inspect, RefusesWhatDecodeRefusesFromTheHeader) {
    TgaFile typeZero;
    typeZero.imageType = 0;
    TgaFile runLength;
    runLength.imageType = 10;
    runLength.width = 2;
    runLength.height = 2;
    TgaFile depth;
    depth.pixelDepth = 12;
    TgaFile big;
    big.width = 4;
    big.height = 4;
    big.pixelData = Bytes(4 * 4 * 3, 0);
    struct Case {
        std::string name;
        Bytes bytes;
        DecodeOptions options;
        Failure failure;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"short",
         Bytes(17, 0),
         {},
         Failure::Truncated,
         "TGA file truncated (the file is shorter than a TGA header)"},
        {"type 0",
         typeZero.bytes(),
         {},
         Failure::FormatNotSupported,
         "TGA format not supported (image type 0)"},
        {"run-length, classic",
         runLength.bytes(),
         {.tga = TgaPolicy::Classic},
         Failure::FormatNotSupported,
         "TGA format not supported"},
        {"depth 12",
         depth.bytes(),
         {},
         Failure::ModeNotSupported,
         "TGA mode not supported (true-colour pixel depth 12)"},
        {"above the limit",
         big.bytes(),
         {.memoryLimit = 63},
         Failure::PictureTooLarge,
         "picture too large (4 x 4 pixels take 64 bytes decoded, above the memory limit of "
         "63 bytes)"},
        {"above the limit, classic",
         big.bytes(),
         {.tga = TgaPolicy::Classic, .memoryLimit = 63},
         Failure::PictureTooLarge,
         "picture too large"},
        {"PNG too wide",
         testing_support::pngHeaderOf(70000, 1),
         {},
         Failure::ModeNotSupported,
         "PNG size not supported (width 70000 pixels, above the largest of 65535)"},
        {"PNG cut within its header",
         pngCutWithinHeader(),
         {},
         Failure::Truncated,
         "PNG file truncated (the file is shorter than a PNG header)"},
        {"PNG without its header chunk first",
         pngWithoutHeaderChunk(),
         {},
         Failure::CorruptPicture,
         "corrupt picture (PNG: no header chunk first)"},
        {"PNG above the limit",
         testing_support::pngHeaderOf(4, 4),
         {.memoryLimit = 63},
         Failure::PictureTooLarge,
         "picture too large (4 x 4 pixels take 64 bytes decoded, above the memory limit of "
         "63 bytes)"},
    };
    for (const Case& c : cases) {
        const auto info = pixsmooth::inspect(c.bytes, c.options);
        EXPECT_EQ(info.failure, c.failure) << c.name;
        EXPECT_EQ(pixsmooth::failureText(info), c.text) << c.name;
        const auto decoded = pixsmooth::decode(c.bytes, c.options);
        EXPECT_EQ(decoded.failure, c.failure) << c.name;
        EXPECT_EQ(pixsmooth::failureText(decoded), c.text) << c.name;
    }
}

TEST(EncodeViews, AViewIntoAWiderBufferEncodesAsItsPicture) {
    const Image picture{3,
                        2,
                        {Pixel(1, 2, 3), Pixel(4, 5, 6, 7), Pixel(8, 9, 10), Pixel(11, 12, 13),
                         Pixel(14, 15, 16), Pixel(17, 18, 19)}};
    std::vector<Pixel> wide(5 * 2, Pixel(200, 0, 0, 0));
    std::copy_n(picture.pixels.begin(), 3, wide.begin());
    std::copy_n(picture.pixels.begin() + 3, 3, wide.begin() + 5);
    for (const Format format : {Format::Tga, Format::Png}) {
        const auto fromView = pixsmooth::encode(ImageView(3, 2, wide.data(), 5), format);
        const auto fromPicture = pixsmooth::encode(picture, format);
        ASSERT_TRUE(fromView.ok()) << fromView.detail;
        EXPECT_EQ(fromView.value, fromPicture.value);
        EXPECT_EQ(pixsmooth::decode(fromView.value).value.pixels, picture.pixels);
    }
    // The TGA file's pixels, literally: blue, green, red, alpha, top row first.
    const Bytes tga = pixsmooth::encode(ImageView(3, 2, wide.data(), 5), Format::Tga).value;
    ASSERT_EQ(tga.size(), 18u + 24u);
    EXPECT_EQ(Bytes(tga.begin() + 18, tga.begin() + 26), (Bytes{3, 2, 1, 255, 6, 5, 4, 7}));
    EXPECT_EQ(Bytes(tga.begin() + 30, tga.begin() + 34), (Bytes{13, 12, 11, 255}));
}

// Exits with the failure of encoding, in `format`, a picture of 16 MiB whose
// file does not fit in the 8 MiB of address space left.
[[noreturn]] void encodeWithLittleMemoryLeft(Format format) {
    Image picture{2048, 2048, {}};
    picture.pixels.reserve(std::size_t(2048) * 2048);
    std::uint32_t state = 12345;
    for (int i = 0; i < 2048 * 2048; ++i) {
        state = state * 1664525u + 1013904223u;
        picture.pixels.emplace_back(state >> 24, state >> 16, state >> 8, state);
    }
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * std::uint64_t(sysconf(_SC_PAGESIZE)) + (rlim_t{8} << 20);
    const rlimit addressSpace{limit, limit};
    setrlimit(RLIMIT_AS, &addressSpace);
    std::_Exit(static_cast<int>(pixsmooth::encode(picture, format).failure));
}

TEST(EncodeMemory, AnEncoderOutOfMemorySaysSo) {
    if (testing_support::addressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Format format : {Format::Tga, Format::Png}) {
        EXPECT_EXIT(encodeWithLittleMemoryLeft(format),
                    testing::ExitedWithCode(static_cast<int>(Failure::NotEnoughMemory)), "");
    }
}

} // namespace
