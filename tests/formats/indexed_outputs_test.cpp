// SPDX-License-Identifier: MIT
// The tool's PNG outputs keep the input's palette: the picture as loaded
// comes back with it, entries no pixel uses and its order included, and the
// filtered picture's palette begins with it, its new colours following in
// the order of first appearance. Read back by the library and by Pillow.
#include "test_support.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using pixsmooth::Image;
using pixsmooth::Pixel;

constexpr int indexedColorType = 3;
constexpr int rgbaColorType = 6;

// tests/png/fixtures/indexed_unused.png, written byte by byte by
// make_indexed.py: 10 x 8 pixels at 4 bits an index, of this palette, whose
// entries 1 and 4 no pixel uses; the pixels first show entries 2, 3, 0, 5.
const fs::path fixture = PIXSMOOTH_SOURCE_DIR "/tests/png/fixtures/indexed_unused.png";
const std::vector<Pixel> fixturePalette = {Pixel(255, 0, 255, 0), Pixel(250, 250, 250),
                                           Pixel(20, 20, 120),    Pixel(240, 200, 40),
                                           Pixel(0, 0, 0),        Pixel(200, 30, 30, 128)};
const std::vector<Pixel> fixtureFirstAppearance = {fixturePalette[2], fixturePalette[3],
                                                   fixturePalette[0], fixturePalette[5]};

// What a reader makes of a PNG file.
struct PngReading {
    int colorType = -1;
    std::vector<Pixel> palette; // with tRNS alpha; empty for other than indexed files
    std::vector<Pixel> pixels;
};

using PngReader = std::function<std::optional<PngReading>(const fs::path&)>;

std::optional<PngReading> readWithLibrary(const fs::path& path) {
    const Bytes file = testing_support::readFile(path);
    const auto decoded = pixsmooth::decode(file);
    if (!decoded || file.size() < 26) {
        return std::nullopt;
    }
    return PngReading{file[25], decoded.value.palette, decoded.value.pixels};
}

// Debian's interpreter, where python3-pil installs Pillow.
constexpr const char* systemPython = "/usr/bin/python3";

// Prints the PNG colour type, the palette entries with their alpha as
// "r g b a" lines after a count, then the RGBA pixels.
constexpr const char* pillowReader =
    "import sys\n"
    "from PIL import Image\n"
    "image = Image.open(sys.argv[1])\n"
    "image.load()\n"
    "kinds = {'P': 3, 'RGB': 2, 'RGBA': 6, 'L': 0, 'LA': 4}\n"
    "palette = image.getpalette() or [] if image.mode == 'P' else []\n"
    "alpha = image.info.get('transparency', b'') if image.mode == 'P' else b''\n"
    "entries = len(palette) // 3\n"
    "lines = [f'{kinds[image.mode]} {entries}']\n"
    "for i in range(entries):\n"
    "    if isinstance(alpha, int):\n"
    "        a = 0 if i == alpha else 255\n"
    "    else:\n"
    "        a = alpha[i] if i < len(alpha) else 255\n"
    "    lines.append(' '.join(map(str, palette[3 * i:3 * i + 3] + [a])))\n"
    "sys.stdout.write('\\n'.join(lines) + '\\n')\n"
    "sys.stdout.flush()\n"
    "sys.stdout.buffer.write(image.convert('RGBA').tobytes())\n";

bool pillowPresent() {
    return testing_support::commandOutput(std::string(systemPython) +
                                          " -c 'import PIL' 2>/dev/null")
        .has_value();
}

std::optional<PngReading> readWithPillow(const fs::path& path) {
    const auto output = testing_support::commandOutput(
        std::string(systemPython) + " -c " + testing_support::shellQuoted(pillowReader) + " " +
        testing_support::shellQuoted(path.string()) + " 2>/dev/null");
    if (!output) {
        return std::nullopt;
    }
    std::istringstream text(*output);
    PngReading reading;
    std::size_t entries = 0;
    text >> reading.colorType >> entries;
    for (std::size_t i = 0; i < entries; ++i) {
        std::array<int, 4> channels{};
        text >> channels[0] >> channels[1] >> channels[2] >> channels[3];
        reading.palette.emplace_back(std::uint8_t(channels[0]), std::uint8_t(channels[1]),
                                     std::uint8_t(channels[2]), std::uint8_t(channels[3]));
    }
    text.ignore(1); // the last line's newline
    const std::string rgba(std::istreambuf_iterator<char>(text), {});
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        reading.pixels.emplace_back(std::uint8_t(rgba[i]), std::uint8_t(rgba[i + 1]),
                                    std::uint8_t(rgba[i + 2]), std::uint8_t(rgba[i + 3]));
    }
    return reading;
}

// `palette`, then the colours of `pixels` it lacks, in the order of first
// appearance: what the filtered picture's file lists.
std::vector<Pixel> followedByNewColors(std::vector<Pixel> palette,
                                       const std::vector<Pixel>& pixels) {
    for (const Pixel& pixel : pixels) {
        if (std::find(palette.begin(), palette.end(), pixel) == palette.end()) {
            palette.push_back(pixel);
        }
    }
    return palette;
}

Image fixturePicture() {
    return pixsmooth::decode(testing_support::readFile(fixture)).value;
}

// The fixture's picture as a colour-mapped TGA file of 32-bit entries, its
// colour map `map` in another order, tiled `times` over in each direction.
Bytes colorMappedTga(const std::vector<Pixel>& map, int times = 1) {
    const Image picture = fixturePicture();
    testing_support::TgaFile file{.imageType = 1,
                                  .colorMapType = 1,
                                  .colorMapLength = std::uint16_t(map.size()),
                                  .colorMapEntrySize = 32,
                                  .width = std::uint16_t(picture.width * times),
                                  .height = std::uint16_t(picture.height * times),
                                  .pixelDepth = 8,
                                  .descriptor = 0x28}; // top row first, 8 alpha bits
    for (const Pixel& entry : map) {
        file.colorMap.insert(file.colorMap.end(),
                             {entry.blue, entry.green, entry.red, entry.alpha});
    }
    for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
            const Pixel& pixel = picture.pixels[std::size_t(y % picture.height) * picture.width +
                                                std::size_t(x % picture.width)];
            const auto index = std::find(map.begin(), map.end(), pixel) - map.begin();
            file.pixelData.push_back(std::uint8_t(index));
        }
    }
    return file.bytes();
}

// A colour map in an order of its own, with entries no pixel uses.
const std::vector<Pixel> tgaMap = {Pixel(1, 2, 3),    fixturePalette[5], fixturePalette[3],
                                   Pixel(9, 9, 9, 7), fixturePalette[0], fixturePalette[2]};

struct InputCase {
    std::string name;
    std::string file; // in the test's folder
    std::function<Bytes()> contents;
    std::vector<Pixel> palette; // the one both outputs begin with
};

std::vector<InputCase> inputCases() {
    return {
        {"IndexedPng", "indexed.png", [] { return testing_support::readFile(fixture); },
         fixturePalette},
        {"ColourMappedTga", "mapped.tga", [] { return colorMappedTga(tgaMap); }, tgaMap},
        // Smoothed on several threads, both files encoded while it runs.
        {"BigColourMappedTga", "big.tga", [] { return colorMappedTga(tgaMap, 103); }, tgaMap},
        {"TrueColourTga", "rgba.tga",
         [] { return pixsmooth::encode(fixturePicture(), pixsmooth::Format::Tga).value; },
         fixtureFirstAppearance},
    };
}

struct Outputs {
    fs::path loaded;
    fs::path filtered;
    Image input;
};

Outputs runToolOn(const fs::path& folder, const InputCase& input,
                  const std::vector<std::string>& extra = {}) {
    const Bytes contents = input.contents();
    testing_support::writeFile(folder / input.file, contents);
    std::vector<std::string> arguments = {"-q", "--loaded", "--format", "png", "-o", "out"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(input.file);
    const auto run = testing_support::runTool(folder, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string stem = fs::path(input.file).stem().string();
    return {folder / "out" / (stem + ".png"), folder / "out" / (stem + "_filtered.png"),
            pixsmooth::decode(contents).value};
}

void expectInputPaletteKept(const PngReader& read) {
    for (const InputCase& input : inputCases()) {
        SCOPED_TRACE(input.name);
        const testing_support::TemporaryFolder folder;
        const Outputs outputs = runToolOn(folder.path(), input);
        const auto loaded = read(outputs.loaded);
        const auto filtered = read(outputs.filtered);
        ASSERT_TRUE(loaded && filtered);
        EXPECT_EQ(loaded->colorType, indexedColorType);
        EXPECT_EQ(loaded->palette, input.palette);
        EXPECT_EQ(loaded->pixels, outputs.input.pixels);
        const auto smoothed = pixsmooth::smooth(outputs.input);
        EXPECT_EQ(filtered->colorType, indexedColorType);
        EXPECT_EQ(filtered->pixels, smoothed.value.pixels);
        EXPECT_EQ(filtered->palette, followedByNewColors(input.palette, smoothed.value.pixels));
        // Else the filtered file would prove no more than the loaded one.
        EXPECT_GT(filtered->palette.size(), input.palette.size());
    }
}

TEST(IndexedOutputs, KeepTheInputsPalette) {
    expectInputPaletteKept(readWithLibrary);
}

TEST(IndexedOutputs, PillowSeesTheInputsPalette) {
    if (!pillowPresent()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "Pillow for /usr/bin/python3 not found; install the Debian package "
                      "python3-pil";
        }
        GTEST_SKIP() << "SKIPPED: Pillow for /usr/bin/python3 not found (Debian package "
                        "python3-pil), so the indexed outputs were not checked with it";
    }
    expectInputPaletteKept(readWithPillow);
}

// A picture read from standard input goes to standard output with the
// input's palette first too.
TEST(IndexedOutputs, StandardOutputKeepsThePalette) {
    const testing_support::TemporaryFolder folder;
    const Bytes input = testing_support::readFile(fixture);
    const auto run = testing_support::runTool(folder.path(), {"-q", "--format", "png", "-"}, {},
                                              {.input = std::string(input.begin(), input.end())});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto decoded = pixsmooth::decode(Bytes(run.output.begin(), run.output.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::vector<Pixel>(decoded.value.palette.begin(),
                                 decoded.value.palette.begin() + fixturePalette.size()),
              fixturePalette);
}

// --truecolor writes RGB or RGBA, of the same pixels.
TEST(IndexedOutputs, TruecolorWritesRgba) {
    const testing_support::TemporaryFolder folder;
    const InputCase input = inputCases().front();
    const Outputs outputs = runToolOn(folder.path(), input, {"--truecolor"});
    const auto loaded = readWithLibrary(outputs.loaded);
    const auto filtered = readWithLibrary(outputs.filtered);
    ASSERT_TRUE(loaded && filtered);
    EXPECT_EQ(loaded->colorType, rgbaColorType);
    EXPECT_EQ(filtered->colorType, rgbaColorType);
    EXPECT_TRUE(filtered->palette.empty());
    EXPECT_EQ(loaded->pixels, outputs.input.pixels);
    EXPECT_EQ(filtered->pixels, pixsmooth::smooth(outputs.input).value.pixels);
}

} // namespace
