// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <sstream>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;

// Debian's interpreter, where python3-pil installs Pillow; the python3 first
// on PATH may be another one.
constexpr const char* systemPython = "/usr/bin/python3";
// ImageMagick as Debian installs it; a convert elsewhere on PATH may be
// something else.
constexpr std::array imageMagickCommands = {"/usr/bin/magick", "/usr/bin/convert"};

// Prints "width height", a newline, then the pixels as red, green, blue,
// alpha bytes, top row first.
constexpr const char* pillowDecoder = "import sys\n"
                                      "from PIL import Image\n"
                                      "image = Image.open(sys.argv[1])\n"
                                      "image.load()\n"
                                      "sys.stdout.write(f'{image.width} {image.height}\\n')\n"
                                      "sys.stdout.flush()\n"
                                      "sys.stdout.buffer.write(image.convert('RGBA').tobytes())\n";

struct Decoded {
    int width = 0;
    int height = 0;
    std::string rgba;
};

std::optional<Decoded> decodeWithPillow(const fs::path& file) {
    const auto output = testing_support::commandOutput(
        std::string(systemPython) + " -c " + testing_support::shellQuoted(pillowDecoder) + " " +
        testing_support::shellQuoted(file.string()) + " 2>/dev/null");
    if (!output) {
        return std::nullopt;
    }
    Decoded decoded;
    std::istringstream sizeLine(output->substr(0, output->find('\n')));
    sizeLine >> decoded.width >> decoded.height;
    decoded.rgba = output->substr(output->find('\n') + 1);
    return decoded;
}

std::optional<std::string> imageMagick() {
    for (const char* command : imageMagickCommands) {
        if (fs::exists(command)) {
            return command;
        }
    }
    return std::nullopt;
}

std::optional<Decoded> decodeWithImageMagick(const std::string& magick, const fs::path& file) {
    const std::string format = file.extension() == ".png" ? "png:" : "tga:";
    const std::string input = testing_support::shellQuoted(format + file.string());
    const auto size = testing_support::commandOutput(magick + " " + input +
                                                     " -format '%w %h' info:- 2>/dev/null");
    const auto pixels =
        testing_support::commandOutput(magick + " " + input + " -depth 8 rgba:- 2>/dev/null");
    if (!size || !pixels) {
        return std::nullopt;
    }
    Decoded decoded;
    std::istringstream(*size) >> decoded.width >> decoded.height;
    decoded.rgba = *pixels;
    return decoded;
}

bool inContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Where the readers are missing, continuous integration (which installs
// them) fails, and a local run says plainly what it skipped.
#define SKIP_OR_FAIL_WITHOUT(reader, package)                                                      \
    do {                                                                                           \
        if (inContinuousIntegration()) {                                                           \
            FAIL() << reader << " not found; install the Debian package " << package;              \
        }                                                                                          \
        GTEST_SKIP() << "SKIPPED: " << reader << " not found (Debian package " << package          \
                     << "), so the outputs were not checked with it";                              \
    } while (false)

struct Sample {
    const char* name;
    int width;
    int height;
    std::vector<Pixel> pixels; // top row first
};

// No symmetry, so a reader that flips or mirrors the picture is caught, and
// edges of several colours, so the filter changes the inner pixels.
Sample asymmetricSprite() {
    const std::array<Pixel, 5> colors = {Pixel(250, 10, 10), Pixel(10, 200, 30), Pixel(20, 40, 230),
                                         Pixel(255, 255, 255), Pixel(0, 0, 0)};
    Sample sample{"AsymmetricSprite", 9, 6, {}};
    for (int y = 0; y < sample.height; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            const int index = x == 0 && y == 0 ? 0 : x > y + 2 ? 1 : (x * x + y) % 5 == 0 ? 2 : 3;
            sample.pixels.push_back(colors[y == sample.height - 1 && x == 0 ? 4 : index]);
        }
    }
    return sample;
}

// Wider than 255 pixels, so the width needs both bytes of its field; diagonal
// bands, so the filter has edges to smooth.
Sample widePicture() {
    Sample sample{"Wide", 300, 4, {}};
    for (int y = 0; y < sample.height; ++y) {
        for (int x = 0; x < sample.width; ++x) {
            const int index = ((x + y) / 3) % 90;
            sample.pixels.emplace_back(index * 2, 255 - index, (index * 37) % 256);
        }
    }
    return sample;
}

struct Expected {
    std::string name;
    int width;
    int height;
    std::vector<Pixel> pixels;
};

void expectSamePicture(const Decoded& decoded, const Expected& expected) {
    ASSERT_EQ(decoded.width, expected.width) << expected.name;
    ASSERT_EQ(decoded.height, expected.height) << expected.name;
    ASSERT_EQ(decoded.rgba.size(), expected.pixels.size() * 4) << expected.name;
    int mismatches = 0;
    for (std::size_t i = 0; i < expected.pixels.size() && mismatches < 10; ++i) {
        const Pixel& pixel = expected.pixels[i];
        const auto* rgba = reinterpret_cast<const std::uint8_t*>(decoded.rgba.data()) + 4 * i;
        const std::array<std::uint8_t, 4> want = {pixel.red, pixel.green, pixel.blue, pixel.alpha};
        const std::array<std::uint8_t, 4> got = {rgba[0], rgba[1], rgba[2], rgba[3]};
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << expected.name << ": pixel (" << i % expected.width << ", "
                          << i / expected.width << ") is " << int(got[0]) << " " << int(got[1])
                          << " " << int(got[2]) << " " << int(got[3]) << ", expected "
                          << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " "
                          << int(want[3]);
        }
    }
}

// A sprite on a background of alpha 0 with hidden colours, and a
// half-transparent corner.
Sample transparentSprite() {
    Sample sample = asymmetricSprite();
    sample.name = "TransparentSprite";
    for (int i = 0; i < sample.width * sample.height; ++i) {
        const int x = i % sample.width;
        const int y = i / sample.width;
        if (x > y + 2) {
            sample.pixels[std::size_t(i)] = Pixel(std::uint8_t(x * 20), std::uint8_t(y * 30), 7, 0);
        } else if (x == 0) {
            sample.pixels[std::size_t(i)].alpha = 100;
        }
    }
    return sample;
}

// Runs the extended interface on `sample` and returns both files it wrote in
// `format`, with the pictures the library computes for them.
std::vector<std::pair<fs::path, Expected>>
extendedOutputs(const fs::path& folder, const Sample& sample, const std::string& format) {
    const std::string name = sample.name;
    const Image picture{sample.width, sample.height, sample.pixels};
    testing_support::writeFile(folder / (name + ".tga"),
                               pixsmooth::encode(picture, pixsmooth::Format::Tga).value);
    const std::string out = "extended_" + format;
    const auto run = testing_support::runTool(
        folder, {"-q", "--loaded", "--format", format, "-o", out, name + ".tga"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const Result<Image> smoothed = pixsmooth::smooth(picture);
    return {{folder / out / (name + "." + format),
             {name + " as loaded, " + format, sample.width, sample.height, sample.pixels}},
            {folder / out / (name + "_filtered." + format),
             {name + " filtered, " + format, sample.width, sample.height, smoothed.value.pixels}}};
}

// Runs the tool on each sample and returns, for every file it wrote, the
// path and the picture the library computes for it: the one-argument run's
// TGA files, the extended interface's PNG files of the same pictures, whose
// pixels must be the same, and both formats of a picture with transparency.
std::vector<std::pair<fs::path, Expected>> toolOutputs(const fs::path& folder) {
    fs::create_directory(folder / "result");
    std::vector<std::pair<fs::path, Expected>> outputs;
    for (const auto& [sample, format] :
         {std::pair{asymmetricSprite(), "png"}, std::pair{widePicture(), "png"},
          std::pair{transparentSprite(), "png"}, std::pair{transparentSprite(), "tga"}}) {
        const auto extended = extendedOutputs(folder, sample, format);
        outputs.insert(outputs.end(), extended.begin(), extended.end());
    }
    for (const Sample& sample : {asymmetricSprite(), widePicture()}) {
        const auto file =
            testing_support::tgaOf(sample.width, sample.height, sample.pixels).bytes();
        const std::string name = sample.name;
        testing_support::writeFile(folder / (name + ".tga"), file);
        const auto run = testing_support::runTool(folder, {name + ".tga"});
        EXPECT_EQ(run.output, "") << name;

        const Result<Image> smoothed =
            pixsmooth::smooth(Image{sample.width, sample.height, sample.pixels});
        EXPECT_EQ(smoothed.failure, Failure::None) << name;
        const std::vector<Pixel>& filtered = smoothed.value.pixels;
        // Otherwise the filtered file would prove no more than the loaded one.
        EXPECT_FALSE(filtered == sample.pixels) << name << ": the filter changed nothing";
        outputs.push_back({folder / "result" / (name + ".tga"),
                           {name + " as loaded", sample.width, sample.height, sample.pixels}});
        outputs.push_back({folder / "result" / (name + "_filtered.tga"),
                           {name + " filtered", sample.width, sample.height, filtered}});
    }
    return outputs;
}

TEST(RealReaders, PillowSeesEveryPixelAsComputed) {
    if (!testing_support::commandOutput(std::string(systemPython) +
                                        " -c 'import PIL' 2>/dev/null")) {
        SKIP_OR_FAIL_WITHOUT("Pillow for /usr/bin/python3", "python3-pil");
    }
    testing_support::TemporaryFolder folder;
    for (const auto& [file, expected] : toolOutputs(folder.path())) {
        const auto decoded = decodeWithPillow(file);
        ASSERT_TRUE(decoded) << "Pillow could not read " << file;
        expectSamePicture(*decoded, expected);
    }
}

TEST(RealReaders, ImageMagickSeesEveryPixelAsComputed) {
    const auto magick = imageMagick();
    if (!magick) {
        SKIP_OR_FAIL_WITHOUT("ImageMagick (/usr/bin/magick or /usr/bin/convert)", "imagemagick");
    }
    testing_support::TemporaryFolder folder;
    for (const auto& [file, expected] : toolOutputs(folder.path())) {
        const auto decoded = decodeWithImageMagick(*magick, file);
        ASSERT_TRUE(decoded) << "ImageMagick could not read " << file;
        expectSamePicture(*decoded, expected);
    }
}

// The options of the conversion command for the one-argument run that
// docs/usage.md gives, the words between "convert in.png" and "out.tga" on
// its line.
std::optional<std::string> documentedConversionOptions() {
    std::ifstream page(PIXSMOOTH_SOURCE_DIR "/docs/usage.md");
    constexpr std::string_view start = "convert in.png ";
    constexpr std::string_view end = " out.tga";
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(start) && line.ends_with(end)) {
            return line.substr(start.size(), line.size() - start.size() - end.size());
        }
    }
    return std::nullopt;
}

// The documented conversion command, on a PNG and on TGA files stored top row
// first and bottom row first (as GIMP and Pillow write them, plain and
// run-length encoded): the picture as loaded must come out upright.
TEST(RealReaders, DocumentedConversionKeepsThePictureUpright) {
    const auto magick = imageMagick();
    if (!magick) {
        SKIP_OR_FAIL_WITHOUT("ImageMagick (/usr/bin/magick or /usr/bin/convert)", "imagemagick");
    }
    if (!testing_support::commandOutput(std::string(systemPython) +
                                        " -c 'import PIL' 2>/dev/null")) {
        SKIP_OR_FAIL_WITHOUT("Pillow for /usr/bin/python3", "python3-pil");
    }
    const auto options = documentedConversionOptions();
    ASSERT_TRUE(options) << "no line 'convert in.png ... out.tga' in docs/usage.md";
    testing_support::TemporaryFolder folder;
    const Sample sample = asymmetricSprite();
    std::string rgb;
    for (const Pixel& pixel : sample.pixels) {
        rgb += {char(pixel.red), char(pixel.green), char(pixel.blue)};
    }
    testing_support::writeFile(folder.path() / "pixels.rgb",
                               std::vector<std::uint8_t>(rgb.begin(), rgb.end()));
    // The file Pillow writes, and whether its rows are stored top row first.
    struct Input {
        std::string name;
        std::string saveArguments;
        std::optional<bool> topRowFirst; // for TGA files: descriptor bit 5
    };
    const std::vector<Input> inputs = {
        {"in.png", "", std::nullopt},
        {"top-left.tga", ", orientation=1", true},
        {"bottom-left.tga", "", false},
        {"bottom-left-rle.tga", ", compression=\"tga_rle\"", false},
    };
    fs::create_directory(folder.path() / "result");
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const fs::path in = folder.path() / input.name;
        const std::string write =
            std::string(systemPython) +
            " -c 'import sys; from PIL import Image; "
            "Image.frombytes(\"RGB\", (" +
            std::to_string(sample.width) + ", " + std::to_string(sample.height) +
            "), open(sys.argv[1], \"rb\").read()).save(sys.argv[2]" + input.saveArguments + ")' " +
            testing_support::shellQuoted((folder.path() / "pixels.rgb").string()) + " " +
            testing_support::shellQuoted(in.string());
        ASSERT_TRUE(testing_support::commandOutput(write));
        if (input.topRowFirst) {
            ASSERT_EQ((testing_support::readFile(in).at(17) & 0x20) != 0, *input.topRowFirst);
        }
        const std::string convert =
            *magick + " " + testing_support::shellQuoted(in.string()) + " " + *options + " " +
            testing_support::shellQuoted((folder.path() / "out.tga").string());
        ASSERT_TRUE(testing_support::commandOutput(convert));
        EXPECT_EQ(testing_support::runTool(folder.path(), {"out.tga"}).output, "");
        EXPECT_EQ(testing_support::pixelsOfOutput(
                      testing_support::readFile(folder.path() / "result/out.tga")),
                  sample.pixels);
    }
}

} // namespace
