// SPDX-License-Identifier: MIT
// Encodes the benchmark pictures indexed at the depth of their palette,
// indexed at 8 bits and as RGB or RGBA, then with several zlib levels,
// strategies and filter choices, and prints the median encode time and the
// file size of each, which is how the codec's settings were chosen. With --write it also
// saves each picture as a PNG file with the codec's own settings, the input
// of pixsmooth_png_floor. With --tga it measures the pictures of the given
// 24- or 32-bit uncompressed TGA files instead, such as the tool's outputs.
//
//   pixsmooth_png_settings [--runs N] [--scale N] [--write folder] [--tga file]...
#include "bench_pictures.hpp"
#include "png/png_codec.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <spng.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

using namespace pixsmooth::detail;

namespace {

struct Options {
    int runs = 5;
    int scale = 1;
    // Empty means that no PNG files are written.
    std::filesystem::path writeFolder;
    // Once this holds a file, the generated pictures are left out and scale has no effect.
    std::vector<std::filesystem::path> tgaFiles;
};

// The name is a plain pointer and not a copy, so it must point to text that outlives the table, as
// string literals do.
struct NamedSettings {
    const char* name;
    png::EncodeSettings settings;
};

// A repeated --tga adds another file, while for the other options the last value wins. Exceptions
// from std::stoi, for text that is no number, end in main's handler like an unknown option does.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (const auto& [option, value] : bench::optionPairs(argc, argv)) {
        if (option == "--runs") {
            // Zero and negative counts become 1, because measure needs at least one sample for its
            // median and takes the file size from a run.
            options.runs = std::max(1, std::stoi(value));
        } else if (option == "--scale") {
            options.scale = std::max(1, std::stoi(value));
        } else if (option == "--write") {
            options.writeFolder = value;
        } else if (option == "--tga") {
            options.tgaFiles.emplace_back(value);
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return options;
}

// Each entry sets only the level, strategy and filter choice; the remaining settings,
// packedIndices among them, keep their defaults. The names are typed by hand and label the printed
// rows, so change a name together with its values.
std::vector<NamedSettings> candidates() {
    constexpr int none = SPNG_FILTER_CHOICE_NONE;
    // With this choice libspng picks a filter for each row from all the PNG filters.
    constexpr int adaptive = SPNG_FILTER_CHOICE_ALL;
    constexpr int sub = SPNG_FILTER_CHOICE_SUB;
    constexpr int up = SPNG_FILTER_CHOICE_UP;
    return {
        {"level 1, filtered, adaptive", {1, Z_FILTERED, adaptive}},
        {"level 3, filtered, adaptive", {3, Z_FILTERED, adaptive}},
        {"level 6, filtered, adaptive", {6, Z_FILTERED, adaptive}},
        {"level 9, filtered, adaptive", {9, Z_FILTERED, adaptive}},
        {"level 1, default, none", {1, Z_DEFAULT_STRATEGY, none}},
        {"level 2, default, none", {2, Z_DEFAULT_STRATEGY, none}},
        {"level 3, default, none", {3, Z_DEFAULT_STRATEGY, none}},
        {"level 4, default, none", {4, Z_DEFAULT_STRATEGY, none}},
        {"level 5, default, none", {5, Z_DEFAULT_STRATEGY, none}},
        {"level 6, default, none", {6, Z_DEFAULT_STRATEGY, none}},
        {"level 9, default, none", {9, Z_DEFAULT_STRATEGY, none}},
        {"level 6, filtered, none", {6, Z_FILTERED, none}},
        {"level 1, default, adaptive", {1, Z_DEFAULT_STRATEGY, adaptive}},
        {"level 6, default, adaptive", {6, Z_DEFAULT_STRATEGY, adaptive}},
        {"level 1, rle, none", {1, Z_RLE, none}},
        {"level 1, rle, sub", {1, Z_RLE, sub}},
        {"level 1, rle, up", {1, Z_RLE, up}},
        {"level 1, rle, adaptive", {1, Z_RLE, adaptive}},
        {"level 1, default, up", {1, Z_DEFAULT_STRATEGY, up}},
        {"level 6, default, up", {6, Z_DEFAULT_STRATEGY, up}},
    };
}

pixsmooth::Image imageOf(const bench::RgbPicture& picture) {
    pixsmooth::Image image{picture.width, picture.height, {}};
    image.pixels.reserve(picture.pixels.size());
    for (const std::uint32_t rgb : picture.pixels) {
        // Each cast keeps the low eight bits, so 0x123456 gives red 0x12, green 0x34 and blue
        // 0x56.
        image.pixels.emplace_back(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8),
                                  std::uint8_t(rgb));
    }
    return image;
}

// An uncompressed true-colour TGA file: blue, green, red and maybe alpha.
pixsmooth::Image readTga(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    constexpr std::size_t headerSize = 18;
    // The size test comes first, since the other tests index into the header. A file that cannot
    // be opened yields no bytes and so ends here too.
    if (bytes.size() < headerSize || bytes[2] != 2 || (bytes[16] != 24 && bytes[16] != 32)) {
        throw std::runtime_error("not an uncompressed 24- or 32-bit TGA file: " + path.string());
    }
    // The header stores sizes as two bytes, low byte first: 0x40 and 0x01 give 64 + 256 = 320. The
    // shift binds tighter than the |.
    const int width = bytes[12] | bytes[13] << 8;
    const int height = bytes[14] | bytes[15] << 8;
    const std::size_t depth = bytes[16] / 8u;
    const bool topRowFirst = (bytes[17] & 0x20) != 0;
    // The header's first byte is the length of an optional ID text between the header and the
    // pixels.
    const std::size_t first = headerSize + bytes[0];
    // This check is what keeps the loop below within the buffer. The cast makes the product a
    // std::size_t, as two 16-bit sizes could overflow an int. Extra bytes after the pixels, such
    // as a footer, are accepted.
    if (bytes.size() < first + std::size_t(width) * height * depth) {
        throw std::runtime_error("truncated TGA file: " + path.string());
    }
    pixsmooth::Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        // Files that start with the bottom row are flipped, so the image has its top row first
        // either way: at height 3, y = 0 reads file row 2.
        const std::size_t row = std::size_t(topRowFirst ? y : height - 1 - y);
        const std::uint8_t* pixel = bytes.data() + first + row * width * depth;
        for (int x = 0; x < width; ++x, pixel += depth) {
            // The file's blue, green, red order is turned round, and 24-bit pixels become opaque.
            image.pixels.emplace_back(pixel[2], pixel[1], pixel[0], depth == 4 ? pixel[3] : 255);
        }
    }
    return image;
}

// The kinds of file a picture of 256 colours or fewer can be written as,
// with the codec's settings otherwise.
struct NamedLayout {
    const char* name;
    png::EncodeSettings settings;
    pixsmooth::EncodeOptions options;
};

std::vector<NamedLayout> layouts() {
    png::EncodeSettings eightBits = png::defaultEncodeSettings();
    // Changed in a copy, so this layout differs from the first one in the index depth alone.
    eightBits.packedIndices = false;
    return {
        {"indexed, 1/2/4/8 bits by palette", png::defaultEncodeSettings(), {}},
        {"indexed, always 8 bits", eightBits, {}},
        {"RGB or RGBA", png::defaultEncodeSettings(), {.truecolor = true}},
    };
}

struct NamedImage {
    std::string name;
    pixsmooth::Image image;
};

// Everything is loaded before the first measurement, so an unreadable TGA file ends the program
// before any result row is printed.
std::vector<NamedImage> picturesToMeasure(const Options& options) {
    std::vector<NamedImage> images;
    for (const auto& path : options.tgaFiles) {
        images.push_back({path.stem().string(), readTga(path)});
    }
    if (images.empty()) {
        for (const auto& [name, picture] : bench::benchPictures(options.scale)) {
            images.push_back({name, imageOf(picture)});
        }
    }
    return images;
}

struct Measurement {
    double encodeSeconds;
    std::size_t bytes;
};

// Only the encodePng call lies between the two clock readings; checking the result and freeing it
// are not timed. The median keeps a single slow run from shifting the figure.
Measurement measure(const pixsmooth::Image& image, const png::EncodeSettings& settings, int runs,
                    const pixsmooth::EncodeOptions& options = {}) {
    std::vector<double> seconds;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto encoded = png::encodePng(image, settings, options);
        const auto end = std::chrono::steady_clock::now();
        if (!encoded.ok()) {
            throw std::runtime_error("encoding failed: " + encoded.detail);
        }
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        // Overwritten by each run, so the last run's size is the one reported.
        bytes = encoded.value.size();
    }
    return {bench::median(seconds), bytes};
}

// Passing no settings makes encodePng use its defaults.
void writePng(const std::filesystem::path& path, const pixsmooth::Image& image) {
    const auto encoded = png::encodePng(image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(encoded.value.data()),
               static_cast<std::streamsize>(encoded.value.size()));
    // One test covers encoding, opening and writing, because a stream that failed to open stays
    // failed through the write.
    if (!encoded.ok() || !file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

// The try covers the whole body, so errors from the option parser are reported by the same
// handler.
int main(int argc, char** argv) try {
    const Options options = parseOptions(argc, argv);
    if (!options.writeFolder.empty()) {
        // Done before measuring, as opening an output file does not create its folder. An existing
        // folder is no error.
        std::filesystem::create_directories(options.writeFolder);
    }
    std::printf("| picture | settings | encode ms | bytes | bytes / pixel |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& [name, image] : picturesToMeasure(options)) {
        if (!options.writeFolder.empty()) {
            writePng(options.writeFolder / (name + ".png"), image);
        }
        // Three layouts and twenty candidates give 23 rows a picture, or 115 timed encodings with
        // the default five runs.
        for (const auto& [layoutName, settings, layoutOptions] : layouts()) {
            const Measurement result = measure(image, settings, options.runs, layoutOptions);
            // Seconds become milliseconds, and the size is divided by the pixel count: 32768 bytes
            // for 256 x 256 pixels print as 0.500.
            std::printf("| %s | %s | %.1f | %zu | %.3f |\n", name.c_str(), layoutName,
                        1e3 * result.encodeSeconds, result.bytes,
                        double(result.bytes) / double(image.pixels.size()));
            // Output to a pipe or file is buffered, so without the flush finished rows would show
            // up late in a long run.
            std::fflush(stdout);
        }
        for (const auto& [settingsName, settings] : candidates()) {
            const Measurement result = measure(image, settings, options.runs);
            std::printf("| %s | %s | %.1f | %zu | %.3f |\n", name.c_str(), settingsName,
                        1e3 * result.encodeSeconds, result.bytes,
                        double(result.bytes) / double(image.pixels.size()));
            std::fflush(stdout);
        }
    }
    return 0;
} catch (const std::exception& error) {
    // Errors go to stderr, which keeps them out of a table redirected from stdout.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
