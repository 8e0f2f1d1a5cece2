// SPDX-License-Identifier: MIT
#pragma once

#include "palette/color.hpp"
#include "util/failure.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pixsmooth::detail {

inline constexpr int maxPaletteSize = 256;
inline constexpr int paletteFull = -1;

// Distinct colours in the order they were first met, alpha included; the
// colours past `count` are left as they are, so a reset sets `count` alone.
struct Palette {
    std::array<Pixel, maxPaletteSize> colors{};
    int count = 0;
};

// A picture as palette indices: every pixel's index into `palette`, in the
// order of the pixels.
struct IndexedPicture {
    Palette palette;
    std::vector<std::uint8_t> indices;
};

// Indexes a picture piece by piece in picture order, bands of rows as a
// reader delivers them: the palette lists the colours in the order the
// pieces first meet them, as indexPixels does for the whole picture.
class ColorIndexer {
  public:
    ColorIndexer();
    ~ColorIndexer();
    ColorIndexer(const ColorIndexer&) = delete;
    ColorIndexer& operator=(const ColorIndexer&) = delete;

    // Gives each of `pixels` its index in `indices` (as many). False at the
    // first colour that does not fit, whose index and those after it are
    // left unwritten; the palette then holds its 256 colours.
    bool indexPixels(std::span<const Pixel> pixels, std::span<std::uint8_t> indices);
    // The same for opaque pixels of three bytes each, blue, green, red, as a
    // 24-bit TGA file holds them: `bgr` has three bytes per index.
    bool indexBgr(std::span<const std::uint8_t> bgr, std::span<std::uint8_t> indices);

    const Palette& palette() const { return palette_; }

  private:
    struct Lookup;
    Palette palette_;
    std::unique_ptr<Lookup> lookup_;
};

// Gives every pixel its palette index, the palette listing the colours in the
// order of first appearance: for opaque pixels the same result as a linear
// search of the palette pixel by pixel, without one. Colours are told
// apart with their alpha, and every fully transparent pixel is the one colour
// (0, 0, 0, 0), whatever its hidden red, green and blue. Failure::TooManyColors at the first colour
// that does not fit. The pixels are shared out among up to `partCount` threads; the result does not
// depend on it.
Result<IndexedPicture> indexPixels(std::span<const Pixel> pixels, unsigned partCount = 1);

// How many colours `pixels` hold, told apart as indexPixels does: with their
// alpha, every fully transparent pixel being one colour. For messages about
// pictures of too many colours.
std::size_t countColors(std::span<const Pixel> pixels);

// The palette as the blend reads it: red, green, blue, alpha per entry.
struct FilterPalette {
    std::array<std::array<std::uint8_t, 4>, maxPaletteSize> entries{};
    int count = 0;
};

// The filter palette of 0x00RRGGBB colours; more than 256 give an unused one
// (count 0).
FilterPalette setFilterPalette(std::span<const std::int32_t> packedColors);

// The palette's colours as 0x00RRGGBB, then as the blend reads them, with
// each colour's alpha.
FilterPalette exportFilterPalette(const Palette& palette);

// True when the row of `width` indices is made of equal pairs (0,1), (2,3),
// ...; a last index without a partner is not looked at.
bool rowHasEqualPairs(const std::uint8_t* row, int width);

// True when every row is made of equal pairs (0,1), (2,3), ... of indices.
bool hasDoubledWidth(std::span<const std::uint8_t> indices, int width, int height);
} // namespace pixsmooth::detail
