// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A picture as 0x00RRGGBB values, top row first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Pixel art of `width` x `height` using all 256 colours: flat shapes with
// outlines, straight and diagonal edges and a few dithered patches, so most
// 3x3 neighbourhoods hold a single colour.
RgbPicture pixelArt(int width, int height);

// The picture with every pixel repeated once to its right.
RgbPicture doubledInWidth(const RgbPicture& picture);

// Every pixel drawn independently from `colorCount` colours: almost no
// neighbourhood is uniform.
RgbPicture randomPixels(int width, int height, int colorCount);

// Colour (x + y) mod `colorCount` of `colorCount` colours: diagonal stripes
// one pixel wide, or with two colours a dithered checkerboard. Every inner
// neighbourhood is mixed and matches rules, as dithered areas of real pixel
// art do.
RgbPicture diagonalStripes(int width, int height, int colorCount);

// A small sprite of `size` x `size` pixels and 16 colours, left-right
// symmetric: outlined shapes on a flat background; `seed` picks the shapes.
RgbPicture sprite(int size, std::uint64_t seed);

// Share of the pixels whose 3x3 neighbourhood holds more than one colour,
// over the pixels that have a full neighbourhood.
double mixedNeighbourhoodShare(const RgbPicture& picture);

// Writes the picture as an uncompressed 24-bit TGA file, bottom row first.
void writeTga(const std::filesystem::path& path, const RgbPicture& picture);

struct BenchPicture {
    std::string name;
    RgbPicture picture;
};

// The benchmark's set of pictures; `scale` divides every side (1 for the
// full-size set, larger for a quick run).
std::vector<BenchPicture> benchPictures(int scale);

// The arguments after the program's name as (option, value) pairs; throws
// std::invalid_argument when the last option has no value, so that a
// mistyped command line fails instead of running a benchmark nobody asked
// for.
std::vector<std::pair<std::string, std::string>> optionPairs(int argc, char** argv);

// The median of `values` (the mean of the middle two for an even count).
double median(std::vector<double> values);

} // namespace bench
