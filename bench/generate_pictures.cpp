// SPDX-License-Identifier: MIT
// Writes the benchmark pictures into a folder and tells how mixed each is.
#include "bench_pictures.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::printf("Usage: %s folder [scale]\n", argv[0]);
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    std::filesystem::create_directories(folder);
    for (const auto& [name, picture] : bench::benchPictures(scale)) {
        bench::writeTga(folder / (name + ".tga"), picture);
        std::printf("%s.tga  %d x %d  mixed neighbourhoods %.1f %%\n", name.c_str(), picture.width,
                    picture.height, 100.0 * bench::mixedNeighbourhoodShare(picture));
    }
    return 0;
}
