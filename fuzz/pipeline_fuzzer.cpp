// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through everything the tool does with the file it
// reads: header, reader checks, palette, index map, doubled-width detection,
// filter and writer, all in memory through the library's public calls. Besides the sanitizers' own
// checks it aborts when a result breaks a property that holds for every picture.

#include "tga/tga_format.hpp"
#include "tga/tga_writer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pixsmooth/pixsmooth.hpp>
#include <span>

using namespace pixsmooth::detail;

namespace {

// Large enough for every shape the filter tells apart, small enough that no
// input takes more than a few milliseconds.
constexpr std::uint64_t maxFilteredPixels = std::uint64_t{1} << 16;
constexpr std::size_t bytesPerInputPixel = 3;
constexpr std::size_t bytesPerOutputPixel = 4;
// Differs from the single-threaded run and exceeds the row count of most
// inputs, so both the sharing of rows and idle threads are exercised.
constexpr unsigned threadsToCompare = 3;
// Starting threads costs ten times the rest of a run, so only one input in
// this many is also filtered on threads. The choice depends on the bytes
// alone, so a failing input fails again when replayed.
constexpr unsigned threadedRunEvery = 16;

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

// A header that announces a big picture is kept only while its pixel data are
// missing: then the reader must turn it down at once, which is worth fuzzing.
bool tooBigToFilter(std::span<const std::uint8_t> input) {
    if (input.size() < tga::headerSize) {
        return false;
    }
    const std::uint64_t pixels = std::uint64_t{tga::readLittleEndian16(input, tga::widthOffset)} *
                                 tga::readLittleEndian16(input, tga::heightOffset);
    return pixels > maxFilteredPixels &&
           input.size() >= tga::headerSize + pixels * bytesPerInputPixel;
}

// The pipeline is the classic run's: files the library takes for another
// format are the other fuzzers'.
bool isTga(std::span<const std::uint8_t> input) {
    const pixsmooth::Result<pixsmooth::Format> format = pixsmooth::formatOf(input);
    return format.ok() && format.value == pixsmooth::Format::Tga;
}

bool chosenForThreadedRun(std::span<const std::uint8_t> input) {
    unsigned sum = 0;
    for (const std::uint8_t byte : input) {
        sum += byte;
    }
    return sum % threadedRunEvery == 0;
}

using pixsmooth::Failure;

bool isInputFailure(Failure failure) {
    return failure == Failure::Truncated || failure == Failure::FormatNotSupported ||
           failure == Failure::ModeNotSupported || failure == Failure::TooManyColors;
}

// Pixel access on a written file: blue, green, red, fourth byte, top row first.
struct OutputPicture {
    std::span<const std::uint8_t> file;
    int width;

    const std::uint8_t* pixel(int x, int y) const {
        return file.data() + tga::headerSize + (std::size_t(y) * width + x) * bytesPerOutputPixel;
    }
};

// The bytes of the two files a run writes, and the picture's size.
struct OutputFiles {
    std::vector<std::uint8_t> loaded;
    std::vector<std::uint8_t> filtered;
    int width = 0;
    int height = 0;
    bool doubledWidth = false;
};

// Whether the pixels (0,1), (2,3), ... of every row are equal.
bool pairsAreEqual(const pixsmooth::Image& picture) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x + 1 < picture.width; x += 2) {
            const std::size_t i = std::size_t(y) * picture.width + x;
            if (!(picture.pixels[i] == picture.pixels[i + 1])) {
                return false;
            }
        }
    }
    return true;
}

Failure convert(std::span<const std::uint8_t> input, unsigned threads, OutputFiles& outputs) {
    const pixsmooth::Result<pixsmooth::Image> loaded =
        pixsmooth::decode(input, {.tga = pixsmooth::TgaPolicy::Classic});
    if (!loaded) {
        return loaded.failure;
    }
    const pixsmooth::Result<pixsmooth::Image> filtered =
        pixsmooth::smooth(loaded.value, {.preset = pixsmooth::defaultPreset, .threads = threads});
    if (!filtered) {
        return filtered.failure;
    }
    outputs.loaded = pixsmooth::encode(loaded.value, pixsmooth::Format::Tga).value;
    outputs.filtered = pixsmooth::encode(filtered.value, pixsmooth::Format::Tga).value;
    outputs.width = loaded.value.width;
    outputs.height = loaded.value.height;
    outputs.doubledWidth = pairsAreEqual(loaded.value);
    return Failure::None;
}

void checkLayout(const OutputFiles& outputs) {
    const int imageWidth = outputs.width;
    const int imageHeight = outputs.height;
    const std::size_t expectedSize =
        tga::headerSize + std::size_t(imageWidth) * imageHeight * bytesPerOutputPixel;
    require(outputs.loaded.size() == expectedSize, "loaded file size");
    require(outputs.filtered.size() == expectedSize, "filtered file size");
    const auto header = tga::encodeHeader(imageWidth, imageHeight);
    require(std::equal(header.begin(), header.end(), outputs.loaded.begin()), "loaded header");
    require(std::equal(header.begin(), header.end(), outputs.filtered.begin()), "filtered header");
}

// A blend mixes colours of the neighbourhood with shares that add up to at
// most the whole, each rounded down: no component can exceed the largest of
// the neighbourhood, and a neighbourhood of one colour gives that colour.
void checkBlend(const OutputPicture& loaded, const OutputPicture& filtered, int x, int y,
                int step) {
    const std::uint8_t* centre = loaded.pixel(x, y);
    const std::uint8_t* result = filtered.pixel(x, y);
    bool uniform = true;
    for (int component = 0; component < 3; ++component) {
        std::uint8_t largest = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -step; dx <= step; dx += step) {
                const std::uint8_t value = loaded.pixel(x + dx, y + dy)[component];
                largest = std::max(largest, value);
                uniform = uniform && value == centre[component];
            }
        }
        require(result[component] <= largest, "blend within the neighbourhood's colours");
    }
    if (uniform) {
        require(std::equal(result, result + 3, centre), "uniform neighbourhood unchanged");
    }
}

void checkPixels(const OutputFiles& outputs) {
    const int imageWidth = outputs.width;
    const int imageHeight = outputs.height;
    const OutputPicture loaded{outputs.loaded, imageWidth};
    const OutputPicture filtered{outputs.filtered, imageWidth};
    const int step = outputs.doubledWidth ? 2 : 1;
    for (int y = 0; y < imageHeight; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            require(loaded.pixel(x, y)[3] == 255 && filtered.pixel(x, y)[3] == 255,
                    "opaque fourth byte");
            const bool inner =
                x >= step && x < imageWidth - step && y >= step && y < imageHeight - step;
            if (inner) {
                checkBlend(loaded, filtered, x, y, step);
            } else {
                require(
                    std::equal(filtered.pixel(x, y), filtered.pixel(x, y) + 3, loaded.pixel(x, y)),
                    "frame pixel copied");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (tooBigToFilter(input) || !isTga(input)) {
        return -1; // not added to the corpus
    }
    OutputFiles outputs;
    const Failure failure = convert(input, 1, outputs);
    if (failure != Failure::None) {
        require(isInputFailure(failure), "only failures the input can cause");
        return 0;
    }
    checkLayout(outputs);
    checkPixels(outputs);
    if (!chosenForThreadedRun(input)) {
        return 0;
    }
    OutputFiles threadedOutputs;
    require(convert(input, threadsToCompare, threadedOutputs) == Failure::None,
            "threaded run succeeds");
    require(threadedOutputs.loaded == outputs.loaded &&
                threadedOutputs.filtered == outputs.filtered,
            "threads do not change the result");
    return 0;
}
