// SPDX-License-Identifier: MIT
// The palette indexing's own time on the benchmark's pictures: the
// whole-picture call on one thread and on every core, and the indexer fed
// bands of rows, from pixels and from three-byte pixels as a 24-bit TGA file
// holds them. Prints the median of several runs in milliseconds.
//   pixsmooth_index_time [--runs N] [--scale S] [--picture NAME]
#include "bench_pictures.hpp"
#include "palette/palette.hpp"
#include "util/parallel.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

constexpr int bandRows = 64;

struct Options {
    int runs = 7;
    int scale = 1;
    std::string picture; // every picture when empty
};

Options readOptions(int argc, char** argv) {
    Options options;
    // Options are applied in order, so a repeated one takes its last value.
    for (const auto& [option, value] : bench::optionPairs(argc, argv)) {
        if (option == "--runs") {
            // At least one run keeps the list of times from being empty, which bench::median()
            // needs. Text that does not start with a number makes stoi throw, and main() reports
            // it.
            options.runs = std::max(1, std::stoi(value));
        } else if (option == "--scale") {
            options.scale = std::max(1, std::stoi(value));
        } else if (option == "--picture") {
            options.picture = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return options;
}

std::vector<Pixel> pixelsOf(const bench::RgbPicture& picture) {
    std::vector<Pixel> pixels;
    pixels.reserve(picture.pixels.size());
    for (const std::uint32_t rgb : picture.pixels) {
        pixels.emplace_back(rgb >> 16, rgb >> 8, rgb);
    }
    return pixels;
}

std::vector<std::uint8_t> bgrOf(const bench::RgbPicture& picture) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(3 * picture.pixels.size());
    for (const std::uint32_t rgb : picture.pixels) {
        // The casts keep the low byte of each shift: 0x309A01 becomes 01, 9A, 30.
        bytes.insert(bytes.end(),
                     {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16)});
    }
    return bytes;
}

// `work` returns false when it fails, which ends the runs with -1, and measure() prints that in
// place of a time. Whatever `work` builds and frees inside itself is part of the time.
template <typename Work> double medianTime(int runs, const Work& work) {
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) {
            return -1;
        }
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return bench::median(milliseconds);
}

// Feeds the indexer `bandRows` rows at a time, `bytesPerPixel` bytes each.
template <typename Element, typename Index>
bool indexInBands(std::span<const Element> input, std::size_t elementsPerPixel, int width,
                  std::vector<std::uint8_t>& indices, const Index& index) {
    // Counted in pixels, as `first` and `count` are; only the input's offsets are scaled by
    // `elementsPerPixel`.
    const std::size_t band = std::size_t(width) * bandRows;
    for (std::size_t first = 0; first < indices.size(); first += band) {
        // The last band may be shorter: 1365 rows make 21 bands of 64 rows and one of 21.
        const std::size_t count = std::min(band, indices.size() - first);
        if (!index(input.subspan(first * elementsPerPixel, count * elementsPerPixel),
                   std::span(indices).subspan(first, count))) {
            return false;
        }
    }
    return true;
}

// The conversions and the index buffer are made before the timed calls so that they do not count.
// The band runs share that buffer and overwrite it each time, whereas the whole-picture calls are
// not given it.
void measure(const bench::BenchPicture& named, int runs) {
    const std::vector<Pixel> pixels = pixelsOf(named.picture);
    const std::vector<std::uint8_t> bgr = bgrOf(named.picture);
    std::vector<std::uint8_t> indices(pixels.size());
    const int width = named.picture.width;
    const double whole = medianTime(runs, [&] { return indexPixels(pixels, 1).ok(); });
    const unsigned cores = usableCores();
    const double allCores = medianTime(runs, [&] { return indexPixels(pixels, cores).ok(); });
    const double bands = medianTime(runs, [&] {
        // Made anew in each run, so that nothing an earlier run left in the indexer can help;
        // within a run the same one takes all the bands, top to bottom.
        ColorIndexer indexer;
        return indexInBands(std::span(pixels), 1, width, indices,
                            [&](std::span<const Pixel> band, std::span<std::uint8_t> out) {
                                return indexer.indexPixels(band, out);
                            });
    });
    const double bgrBands = medianTime(runs, [&] {
        ColorIndexer indexer;
        // Three elements a pixel: at width 2048 a full band is 131072 pixels, read from 393216
        // bytes.
        return indexInBands(std::span(bgr), 3, width, indices,
                            [&](std::span<const std::uint8_t> band, std::span<std::uint8_t> out) {
                                return indexer.indexBgr(band, out);
                            });
    });
    std::printf("%-18s %5d x %-5d  whole %7.2f  %2u cores %7.2f  bands %7.2f  bgr bands %7.2f\n",
                named.name.c_str(), width, named.picture.height, whole, cores, allCores, bands,
                bgrBands);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Options options = readOptions(argc, argv);
        std::printf("Palette indexing, median of %d runs in ms (bands of %d rows)\n", options.runs,
                    bandRows);
        // The whole set is built even when one picture is asked for, so `--picture` saves
        // measuring time only. Names are compared in full and do not change with the scale.
        for (const bench::BenchPicture& picture : bench::benchPictures(options.scale)) {
            if (options.picture.empty() || options.picture == picture.name) {
                measure(picture, options.runs);
            }
        }
    } catch (const std::exception& error) {
        // Unknown options, a missing last value and numbers that stoi rejects arrive here as
        // exceptions and end the program with exit code 1.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
