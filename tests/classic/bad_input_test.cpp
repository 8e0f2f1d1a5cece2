// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_reader.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::TgaFile;

// These short names have to be constant expressions because classicLine() uses them as case
// labels.
constexpr Failure truncated = Failure::Truncated;
constexpr Failure formatNotSupported = Failure::FormatNotSupported;
constexpr Failure modeNotSupported = Failure::ModeNotSupported;
constexpr Failure tooManyColors = Failure::TooManyColors;

// A valid 2 x 2 picture that each malformed file starts from.
TgaFile smallPicture() {
    return testing_support::tgaOf(
        2, 2, {Pixel(255, 0, 0), Pixel(0, 255, 0), Pixel(0, 0, 255), Pixel(9, 9, 9)});
}

// Only the two header fields change; the pixel data stays at three bytes a pixel. A file marked as
// 32 bits deep is therefore also too short for its claim, and which failure comes back depends on
// the order of the checks.
TgaFile withType(std::uint8_t imageType, std::uint8_t pixelDepth) {
    TgaFile file = smallPicture();
    file.imageType = imageType;
    file.pixelDepth = pixelDepth;
    return file;
}

std::vector<std::uint8_t> cutAfter(const TgaFile& file, std::size_t keptBytes) {
    auto bytes = file.bytes();
    // keptBytes must not exceed the file's size: resize() would then append zeros instead of
    // cutting.
    bytes.resize(keptBytes);
    return bytes;
}

TgaFile withImageId(std::size_t length) {
    TgaFile file = smallPicture();
    file.imageId.assign(length, 'i');
    return file;
}

TgaFile withColorMap(std::uint16_t entries, std::uint8_t entrySize) {
    TgaFile file = smallPicture();
    file.colorMapType = 1;
    file.colorMapLength = entries;
    file.colorMapEntrySize = entrySize;
    // The entry size is in bits and is rounded up to whole bytes: 24 bits give (24 + 7) / 8 = 3,
    // so four entries take 12 bytes.
    file.colorMap.assign(std::size_t{entries} * ((entrySize + 7u) / 8u), 0x5A);
    return file;
}

TgaFile hugeClaimInTinyFile() {
    TgaFile file;
    // The header claims 65535 * 65535 * 3 = 12,884,508,675 bytes of pixels, more than 32 bits can
    // hold, and six are there. The answer must be a truncated file, not a lack of memory.
    file.width = 65535;
    file.height = 65535;
    file.pixelData = {1, 2, 3, 4, 5, 6};
    return file;
}

// 17 x 16 pixels: 256 colours in the first 16 columns, 16 more in the last.
TgaFile with257Colors() {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 17; ++x) {
            // The first 16 columns run through red 0 to 255 with green and blue at 7. The last
            // column has red and green at 0, so its 16 colours cannot coincide with those, and the
            // picture has 272 in all.
            pixels.push_back(x < 16 ? Pixel(y * 16 + x, 7, 7) : Pixel(0, 0, y + 1));
        }
    }
    return testing_support::tgaOf(17, 16, pixels);
}

// One table of malformed files for the library and the tool alike.
struct BadInput {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores only, as GoogleTest requires.
    std::string name;
    std::vector<std::uint8_t> bytes;
    Failure failure;
};

std::vector<BadInput> badInputs() {
    const std::size_t header = 18;
    const TgaFile picture = smallPicture();
    // Several entries have two faults and fix the order of the checks: a header cut at 10 bytes is
    // truncated even though its type is unsupported, an unsupported type is reported before a
    // wrong depth, and a wrong depth before missing pixel data.
    std::vector<BadInput> inputs = {
        {"EmptyFile", {}, truncated},
        {"FiveByteHeader", cutAfter(picture, 5), truncated},
        {"SeventeenByteHeader", cutAfter(picture, 17), truncated},
        {"ShortHeaderWithUnsupportedType", cutAfter(withType(10, 24), 10), truncated},
        {"TypeCheckedBeforeDepth", withType(10, 16).bytes(), formatNotSupported},
        {"ImageIdCut", cutAfter(withImageId(40), header + 20), truncated},
        {"ColorMapCut", cutAfter(withColorMap(4, 24), header + 5), truncated},
        {"ColorMapAfterImageIdCut",
         [] {
             TgaFile file = withColorMap(3, 32);
             file.imageId.assign(7, 'i');
             // Three entries of 32 bits take 12 bytes, and 11 are kept after the 18 of the header
             // and the 7 of the image ID. The map is one byte short only if the reader counts the
             // ID before it.
             return cutAfter(file, header + 7 + 11);
         }(),
         truncated},
        {"NoPixelData", cutAfter(picture, header), truncated},
        {"PixelDataCutInTheFirstRow", cutAfter(picture, header + 4), truncated},
        {"PixelDataOneByteShort", cutAfter(picture, picture.bytes().size() - 1), truncated},
        {"HugeClaimInTinyFile", hugeClaimInTinyFile().bytes(), truncated},
        {"DepthCheckedBeforeLength", cutAfter(withType(2, 32), header + 3), modeNotSupported},
        {"ColorMapTypeTwoCheckedBeforeDepth",
         [] {
             TgaFile file = withType(2, 16);
             // Both the colour map type and the depth of 16 are wrong. The expected failure is the
             // one for the map type, so that check comes first.
             file.colorMapType = 2;
             return file.bytes();
         }(),
         formatNotSupported},
        {"MoreThan256Colors", with257Colors().bytes(), tooManyColors},
    };
    // Type 2 is left out because it is the supported one. The depth stays at 24, which leaves the
    // type as the only fault.
    for (const int type : {0, 1, 3, 9, 10, 11, 32, 255}) {
        inputs.push_back(
            {"ImageType" + std::to_string(type), withType(type, 24).bytes(), formatNotSupported});
    }
    for (const int depth : {8, 15, 16, 32}) {
        inputs.push_back(
            {"PixelDepth" + std::to_string(depth), withType(2, depth).bytes(), modeNotSupported});
    }
    return inputs;
}

// Keeps the test list readable: the name, not the bytes.
void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

// The classic run's line for each failure of the table, byte for byte.
std::string classicLine(Failure failure) {
    switch (failure) {
    case truncated:
        return "Error: TGA file truncated\n";
    case formatNotSupported:
        return "Error: TGA format not supported\n";
    case modeNotSupported:
        return "Error: TGA mode not supported\n";
    case tooManyColors:
        return "Error: More than 256 colors\n";
    default:
        // Matches no output of the tool, so a table entry with a failure that has no line here
        // fails its test.
        return "a failure the table does not use";
    }
}

class BadInputRun : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputRun, PrintsItsMessageExitsWithZeroAndWritesNothing) {
    testing_support::TemporaryFolder folder;
    // The folder must exist for the last check to mean something: without it the tool could not
    // save in any case, and fs::is_empty() would throw.
    fs::create_directory(folder.path() / "result");
    testing_support::writeFile(folder.path() / "bad.tga", GetParam().bytes);

    const auto run = testing_support::runTool(folder.path(), {"bad.tga"});

    EXPECT_EQ(run.output, classicLine(GetParam().failure));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(folder.path() / "result"));
}

TEST_P(BadInputRun, LibraryReportsTheSameFailure) {
    Result<Image> loaded = tga::decodeTga(GetParam().bytes, tga::classicPolicy);
    // An input may fail at either of two stages. If the file decodes, smooth() has to refuse the
    // picture with the listed failure; if not, the decoder reports it and leaves no pixels behind.
    if (loaded.ok()) {
        EXPECT_EQ(pixsmooth::smooth(loaded.value).failure, GetParam().failure);
    } else {
        EXPECT_EQ(loaded.failure, GetParam().failure);
        EXPECT_TRUE(loaded.value.pixels.empty());
    }
}

// A folder where the picture should be cannot be read, whichever way it is
// named; it is not a truncated file.
TEST(BadInput, FolderGivenAsThePictureCannotBeRead) {
    testing_support::TemporaryFolder folder;
    fs::create_directories(folder.path() / "result");
    fs::create_directories(folder.path() / "d.tga");
    for (const auto& [argument, picture] :
         std::vector<std::pair<std::string, std::string>>{{"d.tga", "d.tga"}, {"d", "d.tga"}}) {
        if (argument == "d") {
            // The tool looks at the argument itself before it turns to the .tga beside it. Without
            // a readable file "d" the message would name "d" and the folder d.tga would not be
            // reached.
            testing_support::writeFile(folder.path() / "d", {1});
        }
        const auto run = testing_support::runTool(folder.path(), {argument});
        EXPECT_EQ(run.output, "Error: Can not read file " + picture + "\n") << argument;
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_TRUE(fs::is_empty(folder.path() / "result"));
}

// A picture that opens but fails to read (the tool's own memory at address 0,
// which no process maps) cannot be read either.
TEST(BadInput, ReadErrorAfterOpeningCannotBeRead) {
    testing_support::TemporaryFolder folder;
    fs::create_directories(folder.path() / "result");
    // The link is resolved by the process that opens it, so "self" is the tool and not this test.
    // This needs Linux's /proc.
    fs::create_symlink("/proc/self/mem", folder.path() / "mem.tga");
    const auto run = testing_support::runTool(folder.path(), {"mem.tga"});
    EXPECT_EQ(run.output, "Error: Can not read file mem.tga\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(folder.path() / "result"));
}

INSTANTIATE_TEST_SUITE_P(Classes, BadInputRun, testing::ValuesIn(badInputs()),
                         [](const auto& info) { return info.param.name; });

} // namespace
