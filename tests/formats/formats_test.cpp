// SPDX-License-Identifier: MIT
#include "png/png_codec.hpp"
#include "test_support.hpp"
#include "tga/tga_reader.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <span>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::writeFile;

// A sprite on a transparent background, with a half-transparent outline and
// hidden colours that differ from pixel to pixel.
Image sprite(bool transparent) {
    Image picture{14, 11, {}};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool inside = x >= 3 && x <= 10 && y >= 2 && y <= 8 && (x + 2 * y) % 9 != 0;
            const bool edge = inside && (x == 3 || x == 10 || y == 2 || y == 8);
            if (edge) {
                picture.pixels.emplace_back(30, 40, 180, transparent ? 128 : 255);
            } else if (inside) {
                picture.pixels.emplace_back(240, 200, 40);
            } else {
                picture.pixels.emplace_back(x * 17, y * 23, 90, transparent ? 0 : 255);
            }
        }
    }
    return picture;
}

// The file as the tool writes it: indexed, its palette beginning with
// `paletteOrder`, the input's.
std::vector<std::uint8_t> pngOf(const Image& picture, std::span<const Pixel> paletteOrder = {}) {
    const Result<std::vector<std::uint8_t>> file =
        png::encodePng(picture, {.paletteOrder = paletteOrder});
    EXPECT_TRUE(file.ok());
    return file.value;
}

Image decoded(const std::vector<std::uint8_t>& bytes) {
    const Result<Image> picture =
        png::hasPngSignature(bytes) ? png::decodePng(bytes) : tga::decodeTga(bytes, tga::Policy{});
    EXPECT_TRUE(picture.ok());
    return picture.value;
}

Image smoothed(const Image& picture) {
    return pixsmooth::smooth(picture).value;
}

class Formats : public testing::Test {
  protected:
    fs::path at(const std::string& name) const { return folder.path() / name; }
    testing_support::TemporaryFolder folder;
};

// PNG in, PNG out, transparency kept; hidden colours come out as they were
// only where the frame keeps them.
TEST_F(Formats, PngInGivesPngOutWithItsTransparency) {
    const Image picture = sprite(true);
    writeFile(at("sprite.png"), pngOf(picture));
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "sprite.png"});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::uint8_t> written = readFile(at("out/sprite_filtered.png"));
    EXPECT_EQ(written, pngOf(smoothed(picture), decoded(pngOf(picture)).palette));
    const Image result = decoded(written);
    EXPECT_EQ(result.pixels[0].alpha, 0);
    EXPECT_EQ(result.pixels[std::size_t(5) * 14 + 1], Pixel(0, 0, 0, 0));
}

// An opaque picture gives the same pixels whichever format it comes in and
// goes out as, and they are the one-argument run's.
TEST_F(Formats, OpaquePicturesAreFilteredAlikeInEveryFormat) {
    const Image picture = sprite(false);
    writeFile(at("a.png"), pngOf(picture));
    writeFile(at("b.tga"), pixsmooth::encode(picture, pixsmooth::Format::Tga).value);
    const auto run =
        runTool(folder.path(), {"-q", "-o", "out", "--format", "png", "a.png", "b.tga"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const Image fromPng = decoded(readFile(at("out/a_filtered.png")));
    const Image fromTga = decoded(readFile(at("out/b_filtered.png")));
    EXPECT_EQ(fromPng.pixels, fromTga.pixels);
    EXPECT_EQ(fromPng.pixels, smoothed(picture).pixels);

    writeFile(at("c.tga"), pngOf(picture) /* a PNG whatever its name */);
    EXPECT_EQ(runTool(folder.path(), {"-q", "-o", "out", "c.tga"}).exitCode, 0);
    EXPECT_EQ(decoded(readFile(at("out/c_filtered.tga"))).pixels, fromPng.pixels);
}

TEST_F(Formats, FolderWalkTakesEveryPictureFormat) {
    fs::create_directories(at("art/sub"));
    writeFile(at("art/one.PNG"), pngOf(sprite(true)));
    writeFile(at("art/sub/two.tga"),
              pixsmooth::encode(sprite(false), pixsmooth::Format::Tga).value);
    writeFile(at("art/notes.txt"), {'x'});
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "art"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(fs::exists(at("out/one_filtered.PNG")));
    EXPECT_TRUE(fs::exists(at("out/sub/two_filtered.tga")));
    EXPECT_FALSE(fs::exists(at("out/notes_filtered.txt")));
}

TEST_F(Formats, PipelineOfPng) {
    const Image picture = sprite(true);
    const std::vector<std::uint8_t> input = pngOf(picture);
    const auto run = runTool(folder.path(), {"-"}, {}, {.input = {input.begin(), input.end()}});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, [](const std::vector<std::uint8_t>& b) {
        return std::string(b.begin(), b.end());
    }(pngOf(smoothed(picture), decoded(input).palette)));
}

// A big PNG is encoded as loaded while it is filtered; when the filter then
// refuses the picture, neither file may be written.
TEST_F(Formats, BigPictureTheFilterRefusesLeavesNothing) {
    Image picture{1024, 1024, std::vector<Pixel>(std::size_t{1024} * 1024, Pixel(9, 9, 9))};
    for (int n = 0; n < 300; ++n) {
        picture.pixels[std::size_t(n)] = Pixel(std::uint8_t(n), std::uint8_t(n >> 8), 200);
    }
    writeFile(at("big.png"), pngOf(picture));
    const auto run = runTool(folder.path(), {"-q", "--loaded", "-o", "out", "big.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "pixsmooth: big.png: More than 256 colors (301 colors found)\n");
    EXPECT_TRUE(!fs::exists(at("out")) || fs::is_empty(at("out")));
}

// A file is told for what it is when it is not what its name says, and a
// TGA file reads whatever its name; standard input has no name to go by.
TEST_F(Formats, AFileNotOfItsNameIsToldForWhatItIs) {
    const auto text = [](std::string_view words) {
        return std::vector<std::uint8_t>(words.begin(), words.end());
    };
    writeFile(at("page.png"), text("<html>404 Not Found</html>\n"));
    writeFile(at("bad.png"), {0x00, 0xFF, 0x13, 0x00});
    writeFile(at("make.py"), text("import os\n"));
    writeFile(at("sprite.tga"), text("GIF89a"));
    writeFile(at("cut.tga"), {0x00, 0xFF, 0x13, 0x00});
    writeFile(at("scan"), pixsmooth::encode(sprite(false), pixsmooth::Format::Tga).value);
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "page.png", "bad.png", "make.py",
                                             "sprite.tga", "cut.tga", "scan"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors,
              "pixsmooth: page.png: not a PNG file (an HTML page)\n"
              "pixsmooth: bad.png: not a PNG file\n"
              "pixsmooth: make.py: not a picture pixsmooth reads (text)\n"
              "pixsmooth: sprite.tga: not a TGA file (a GIF file)\n"
              "pixsmooth: cut.tga: TGA file truncated (the file is shorter than a TGA header)\n");
    EXPECT_TRUE(fs::exists(at("out/scan_filtered.tga")));

    const auto piped = runTool(folder.path(), {"-q", "-"}, {}, {.input = "<!DOCTYPE html>"});
    EXPECT_EQ(piped.errors,
              "pixsmooth: standard input: not a picture pixsmooth reads (an HTML page)\n");
}

// A damaged file is refused with the library's reason, and nothing is
// written.
TEST_F(Formats, DamagedPngIsRefusedWithItsReason) {
    std::vector<std::uint8_t> bytes = pngOf(sprite(true));
    bytes[bytes.size() / 2] ^= 0xFF;
    writeFile(at("bad.png"), bytes);
    const auto run = runTool(folder.path(), {"-q", "-o", "out", "bad.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors.rfind("pixsmooth: bad.png: corrupt picture (PNG: ", 0), 0u) << run.errors;
    EXPECT_TRUE(!fs::exists(at("out")) || fs::is_empty(at("out")));
}

} // namespace
