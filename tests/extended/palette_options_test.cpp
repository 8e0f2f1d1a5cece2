// SPDX-License-Identifier: MIT
// --palette-lock and --palette: read from the command line, the palette file
// read before any picture, and outputs of the palette's colours only.
#include "extended/command_line.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixsmooth::Pixel;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TemporaryFolder;

const Pixel white(255, 255, 255);
const Pixel black(0, 0, 0);

// The 5 x 5 staircase of white on black, row y holding y + 1 white pixels:
// unlocked, (2, 2) becomes grey 209 and (2, 1) grey 45.
std::vector<std::uint8_t> staircaseFile() {
    std::vector<Pixel> pixels;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            pixels.push_back(x <= y ? white : black);
        }
    }
    return testing_support::tgaOf(5, 5, pixels).bytes();
}

void writeText(const fs::path& path, const std::string& text) {
    testing_support::writeFile(path, {text.begin(), text.end()});
}

std::vector<Pixel> filteredPixels(const fs::path& folder, const std::string& name) {
    return testing_support::pixelsOfOutput(readFile(folder / "result" / name));
}

std::vector<Pixel> distinct(std::vector<Pixel> pixels) {
    std::sort(pixels.begin(), pixels.end(), [](const Pixel& one, const Pixel& other) {
        return std::tie(one.red, one.green, one.blue, one.alpha) <
               std::tie(other.red, other.green, other.blue, other.alpha);
    });
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    return pixels;
}

TEST(PaletteOptions, ParsedAndRefusedTogether) {
    const std::vector<std::string_view> lock = {"--palette-lock", "a"};
    EXPECT_TRUE(parseCommandLine(lock).options.lockToOwnPalette);
    const std::vector<std::string_view> file = {"a", "--palette", "p.hex"};
    EXPECT_EQ(parseCommandLine(file).options.paletteFile, "p.hex");
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> errors = {
        {{"--palette-lock", "--palette=p.hex", "a"},
         "--palette-lock cannot be used with --palette, which gives the palette to lock to"},
        {{"--palette=p.hex", "a", "--palette-l"},
         "--palette-lock cannot be used with --palette, which gives the palette to lock to"},
        {{"--palette=", "a"}, "the palette file's name is empty"},
        {{"a", "--palette"}, "option '--palette' requires an argument"},
        {{"--palette-lock=yes", "a"}, "option '--palette-lock' doesn't allow an argument"},
    };
    for (const auto& [arguments, error] : errors) {
        const CommandLine parsed = parseCommandLine(arguments);
        EXPECT_EQ(parsed.action, CommandLine::Action::UsageError) << error;
        EXPECT_EQ(parsed.error, error);
    }
}

// White is not in the file: the edge's white takes light grey too. The hex
// lines come with and without "#", in either case.
TEST(PaletteOptions, PaletteFileGivesTheOutputsColours) {
    const TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "stairs.tga", staircaseFile());
    writeText(folder.path() / "greys.hex", "#000000\n323232\n#c8C8c8\n");
    const auto run = runTool(folder.path(), {"-q", "--palette", "greys.hex", "stairs.tga"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<Pixel> pixels = filteredPixels(folder.path(), "stairs_filtered.tga");
    ASSERT_EQ(pixels.size(), 25U);
    const Pixel darkGrey(50, 50, 50);
    const Pixel lightGrey(200, 200, 200);
    EXPECT_EQ(pixels[2 * 5 + 2], lightGrey);
    EXPECT_EQ(pixels[1 * 5 + 2], darkGrey);
    EXPECT_EQ(pixels[0], lightGrey);
    EXPECT_EQ(distinct(pixels), (std::vector<Pixel>{black, darkGrey, lightGrey}));
}

// A PNG file of a picture locked to a palette lists exactly that palette,
// in its order, the colour no pixel takes included.
TEST(PaletteOptions, PaletteFileIsThePngOutputsPalette) {
    const TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "stairs.tga", staircaseFile());
    writeText(folder.path() / "greys.hex", "#c8c8c8\n#000000\nff0000\n323232\n");
    const auto run =
        runTool(folder.path(), {"-q", "--format", "png", "--palette", "greys.hex", "stairs.tga"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exitCode, 0);
    const auto filtered = pixsmooth::load((folder.path() / "result/stairs_filtered.png").string());
    ASSERT_TRUE(filtered.ok()) << pixsmooth::failureText(filtered);
    EXPECT_EQ(filtered.value.palette, (std::vector<Pixel>{Pixel(200, 200, 200), black,
                                                          Pixel(255, 0, 0), Pixel(50, 50, 50)}));
}

// An indexed file's own palette, unused entries and its order included, is
// the one --palette-lock keeps to and the filtered file lists.
TEST(PaletteOptions, PaletteLockKeepsAnIndexedFilesPalette) {
    const TemporaryFolder folder;
    const fs::path input = fs::path(PIXSMOOTH_SOURCE_DIR) / "tests/png/fixtures/indexed_unused.png";
    fs::copy_file(input, folder.path() / "sprite.png");
    const auto run = runTool(folder.path(), {"-q", "--palette-lock", "sprite.png"});
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.exitCode, 0);
    const auto filtered = pixsmooth::load((folder.path() / "result/sprite_filtered.png").string());
    ASSERT_TRUE(filtered.ok()) << pixsmooth::failureText(filtered);
    // The fixture's palette, as tests/png/fixtures/make_indexed.py writes it.
    EXPECT_EQ(filtered.value.palette,
              (std::vector<Pixel>{Pixel(255, 0, 255, 0), Pixel(250, 250, 250), Pixel(20, 20, 120),
                                  Pixel(240, 200, 40), black, Pixel(200, 30, 30, 128)}));
}

TEST(PaletteOptions, PaletteLockKeepsThePicturesOwnColours) {
    const TemporaryFolder folder;
    const std::vector<Pixel> picture = testing_support::diagonalBands(12, 9);
    testing_support::writeFile(folder.path() / "bands.tga",
                               testing_support::tgaOf(12, 9, picture).bytes());
    const auto run = runTool(folder.path(), {"-q", "--palette-lock", "bands.tga"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<Pixel> pixels = filteredPixels(folder.path(), "bands_filtered.tga");
    EXPECT_EQ(distinct(pixels), distinct(picture));
    const auto unlocked = pixsmooth::smooth(pixsmooth::ImageView(12, 9, picture.data()));
    EXPECT_NE(pixels, unlocked.value.pixels) << "the bands' edges blend, and the lock changes them";
}

// The palette is read before any picture: a bad one ends the run with a
// usage error naming the file and the line, and nothing is written.
TEST(PaletteOptions, BadPaletteFileIsAUsageError) {
    const TemporaryFolder folder;
    testing_support::writeFile(folder.path() / "stairs.tga", staircaseFile());
    writeText(folder.path() / "bad.hex", "#000000\n#12345G\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bad.hex", "pixsmooth: bad.hex: line 2: not a colour (\"#12345G\" is not RRGGBB or "
                    "RRGGBBAA)\n"},
        {"none.hex", "pixsmooth: none.hex: Can not read file (No such file or directory)\n"},
    };
    for (const auto& [palette, message] : cases) {
        const auto run =
            runTool(folder.path(), {"--palette", palette, "stairs.tga", "missing.tga"});
        EXPECT_EQ(run.errors, message);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(fs::exists(folder.path() / "result")) << palette;
    }
}

} // namespace
