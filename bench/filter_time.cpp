// SPDX-License-Identifier: MIT
// The filter's own time on one thread, the figure the browser page's worker
// reports for the same picture: reads a TGA file, then times smooth() with
// threads = 1, several runs, and prints the median in milliseconds; then the
// same with the result locked to the picture's own palette
// (SmoothOptions::lockPalette), the lock's cost being the difference; then
// the blend pass alone, from an index map made once into a buffer already
// in memory, which is what the blend's own changes are measured on. A
// fourth argument gives another number of threads (0: every core).
#include "bench_pictures.hpp"
#include "filter/filter_pass.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "tga/tga_reader.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pixsmooth/pixsmooth.hpp>
#include <vector>

using namespace pixsmooth::detail;

namespace {

// The median time of smooth() in milliseconds, or a negative one when it
// failed.
double medianTime(const pixsmooth::Image& picture, const pixsmooth::SmoothOptions& options,
                  int runs) {
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pixsmooth::Result<pixsmooth::Image> filtered = pixsmooth::smooth(picture, options);
        const auto end = std::chrono::steady_clock::now();
        if (!filtered) {
            std::printf("%s\n", std::string(describe(filtered.failure)).c_str());
            return -1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return bench::median(milliseconds);
}

// The median time in milliseconds of the filter pass over an index map and
// into a buffer that are made once, so that neither the indexing nor page
// faults count.
double blendPassTime(const pixsmooth::Image& picture, int preset, unsigned threads, int runs) {
    const Result<IndexedPicture> indexed = indexPixels(picture.pixels);
    if (!indexed) {
        return -1;
    }
    const FilterPalette palette = exportFilterPalette(indexed.value.palette);
    const WeightTable weights = presetWeightTable(preset);
    const FilterInput input{picture.width,
                            picture.height,
                            picture.pixels,
                            indexed.value.indices,
                            palette,
                            weights,
                            hasDoubledWidth(indexed.value.indices, picture.width, picture.height)};
    std::vector<Pixel> filtered(picture.pixels.size());
    const PixelRows target{filtered.data(), std::size_t(picture.width)};
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        filterInto(input, target, threads);
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return bench::median(milliseconds);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::printf("Usage: %s picture.tga [runs] [preset] [threads]\n", argv[0]);
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const pixsmooth::Result<pixsmooth::Image> picture = tga::decodeTga(bytes, tga::Policy{});
    if (!picture) {
        std::printf("%s: %s\n", argv[1], std::string(describe(picture.failure)).c_str());
        return 1;
    }
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 7;
    const int preset = argc >= 4 ? std::atoi(argv[3]) : pixsmooth::defaultPreset;
    const unsigned threads = argc == 5 ? unsigned(std::max(0, std::atoi(argv[4]))) : 1;
    const pixsmooth::Result<std::vector<pixsmooth::Pixel>> palette =
        pixsmooth::colorsInOrder(picture.value);
    const double plain = medianTime(picture.value, {.preset = preset, .threads = threads}, runs);
    const double locked = medianTime(
        picture.value, {.preset = preset, .threads = threads, .lockPalette = palette.value}, runs);
    if (plain < 0 || locked < 0) {
        return 1;
    }
    std::printf("%s  %d x %d  %u thread(s), median of %d: %.1f ms\n", argv[1], picture.value.width,
                picture.value.height, threads, runs, plain);
    std::printf("  locked to its own %zu colours: %.1f ms\n", palette.value.size(), locked);
    std::printf("  the blend pass alone: %.1f ms\n",
                blendPassTime(picture.value, preset, threads, runs));
    return 0;
}
