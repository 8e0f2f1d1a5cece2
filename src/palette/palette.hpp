#pragma once

#include "palette/color.hpp"
#include "state/failure.hpp"

#include <cstdint>
#include <span>

inline constexpr int maxPaletteSize = 256;
inline constexpr int paletteFull = -1;

// Index of `color` in palette, appending it when new. Returns paletteFull when
// the colour is new and the palette already holds maxPaletteSize colours.
int findOrAddColor(Color color);

// Gives every pixel its palette index, filling palette in order of first
// appearance; gives the same indices as findOrAddColor pixel by pixel, without
// a linear search. Failure::TooManyColors at the first colour that does not
// fit. The pixels are shared out among up to `partCount` threads; the result
// does not depend on it.
Failure indexPixels(std::span<const Color> pixels, std::span<std::uint8_t> indices,
                    unsigned partCount = 1);

// Fills filterPalette from 0x00RRGGBB colours; more than 256 leave it unused.
void setFilterPalette(std::span<const std::int32_t> packedColors);

// True when every row is made of equal pairs (0,1), (2,3), ... of indices.
bool hasDoubledWidth(std::span<const std::uint8_t> indices, int width, int height);

// The processing steps, in the order the driver runs them.
void copyToColorPixels();
// Sizes indexMap and fills it and palette from colorPixels on up to
// `threadCount` threads: Failure::TooManyColors at a 257th colour.
Failure buildIndexMap(unsigned threadCount);
void exportFilterPalette();
void detectDoubledWidth();
