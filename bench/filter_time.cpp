// SPDX-License-Identifier: MIT
// The filter's own time on one thread, the figure the browser page's worker
// reports for the same picture: reads a TGA file, then times smooth() with
// threads = 1, several runs, and prints the median in milliseconds.
#include "bench_pictures.hpp"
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

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::printf("Usage: %s picture.tga [runs] [preset]\n", argv[0]);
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
    const int preset = argc == 4 ? std::atoi(argv[3]) : pixsmooth::defaultPreset;
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pixsmooth::Result<pixsmooth::Image> filtered =
            pixsmooth::smooth(picture.value, {.preset = preset, .threads = 1});
        const auto end = std::chrono::steady_clock::now();
        if (!filtered) {
            std::printf("%s: %s\n", argv[1], std::string(describe(filtered.failure)).c_str());
            return 1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::printf("%s  %d x %d  one thread, median of %d: %.1f ms\n", argv[1], picture.value.width,
                picture.value.height, runs, bench::median(milliseconds));
    return 0;
}
