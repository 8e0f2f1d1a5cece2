// SPDX-License-Identifier: MIT
#pragma once

#include "filter/filter_pass.hpp"
#include "util/failure.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// A colour in OKLab: perceived lightness (0 black to 1 white) and two axes of
// hue, green-red and blue-yellow.
struct OkLab {
    float lightness = 0;
    float greenRed = 0;
    float blueYellow = 0;
};

// The OKLab colour of a pixel's red, green and blue (sRGB), its alpha aside.
OkLab okLabOf(const Pixel& pixel);

// The squared distance of two OKLab colours.
float squaredDistance(const OkLab& one, const OkLab& other);

// The nearest colour of a palette, for any pixel:
//   - a pixel that is one of the palette's colours stays itself;
//   - else the entries whose alpha lies nearest to the pixel's are the
//     candidates, a fully transparent pixel of the palette's own or, if it
//     has none, transparent black (0, 0, 0, 0) always among them;
//   - of those, the nearest in OKLab, every fully transparent candidate being
//     as near as any other; the first in the palette's order on a tie.
// So a fully transparent pixel stays fully transparent, and a blend half
// transparent or more becomes transparent or a palette's colour by its alpha
// first: the colour of a pixel that is hardly there must not decide whether
// it is there.
class NearestColors {
  public:
    explicit NearestColors(std::span<const Pixel> palette);

    Pixel nearest(const Pixel& pixel) const;

  private:
    // The entries of one alpha, at [first, last) of the arrays below.
    struct AlphaGroup {
        int alpha = 0;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    // The best of a group: its entry and its distance.
    struct Candidate {
        std::size_t entry = 0;
        float distance = 0;
    };

    void addGroups(std::span<const Pixel> palette);
    Candidate nearestIn(const AlphaGroup& group, const OkLab& lab) const;

    // The palette's colours as sorted keys, to tell a palette colour at once.
    std::vector<std::uint32_t> sortedKeys_;
    std::vector<AlphaGroup> groups_; // by increasing alpha
    // The entries by group, each group in the palette's order; the
    // components apart, so that the loop over a group runs on vectors.
    std::vector<Pixel> colors_;
    std::vector<std::size_t> paletteIndex_;
    std::vector<float> lightness_;
    std::vector<float> greenRed_;
    std::vector<float> blueYellow_;
};

// What one thread keeps of the colours it has looked up: blends of pixel art
// come back again and again along its edges, and a search costs a pass over
// the palette.
class NearestCache {
  public:
    explicit NearestCache(const NearestColors& colors);

    Pixel nearest(const Pixel& pixel);

  private:
    static constexpr int slotBits = 12;
    struct Slot {
        std::uint32_t key = 0;
        Pixel color;
    };
    const NearestColors& colors_;
    std::vector<Slot> slots_;
};

// Replaces every pixel of the `width` x `height` pixels of `rows` by its
// nearest colour of `palette`, the rows shared out among `threads` threads.
void lockToPalette(const PixelRows& rows, int width, int height, std::span<const Pixel> palette,
                   unsigned threads);
} // namespace pixsmooth::detail
