// SPDX-License-Identifier: MIT
// Locking a picture to a palette: every pixel becomes the palette's nearest
// colour by a perceptual distance.
//
// The distance is that of OKLab: for the few colours of a pixel art palette it
// is uniform enough that the nearest entry is the one an eye would pick (by
// the distance of red, green and blue, the dark blue (0, 0, 112) lies nearer
// black than blue (0, 0, 255), and grey 46 nearer black than grey 128), it
// costs a matrix, three cube roots and another matrix per colour, and unlike
// CIELAB it needs no reference white.
#include "palette/palette_lock.hpp"

#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pixsmooth::detail {

namespace {

// The linear light of an sRGB component, by the standard's transfer function.
float linearOf(std::uint8_t component) {
    const double encoded = component / 255.0;
    return static_cast<float>(encoded <= 0.04045 ? encoded / 12.92
                                                 : std::pow((encoded + 0.055) / 1.055, 2.4));
}

// Computed once: 256 entries instead of a power per component and colour.
const std::array<float, 256>& linearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (std::size_t component = 0; component < values.size(); ++component) {
            values[component] = linearOf(static_cast<std::uint8_t>(component));
        }
        return values;
    }();
    return table;
}

std::uint32_t keyOf(const Pixel& pixel) {
    return (std::uint32_t{pixel.red} << 24) | (std::uint32_t{pixel.green} << 16) |
           (std::uint32_t{pixel.blue} << 8) | pixel.alpha;
}

// How a candidate compares with the others: its alpha's distance from the
// pixel's first, then its colour's.
struct Closeness {
    int alpha = std::numeric_limits<int>::max();
    float color = std::numeric_limits<float>::max();

    bool operator<(const Closeness& other) const {
        return alpha != other.alpha ? alpha < other.alpha : color < other.color;
    }
};

} // namespace

OkLab okLabOf(const Pixel& pixel) {
    const std::array<float, 256>& linear = linearTable();
    const float red = linear[pixel.red];
    const float green = linear[pixel.green];
    const float blue = linear[pixel.blue];
    // Linear sRGB to the cone responses, then to OKLab, by the published
    // matrices of the space.
    const float l = std::cbrt(0.4122214708F * red + 0.5363325363F * green + 0.0514459929F * blue);
    const float m = std::cbrt(0.2119034982F * red + 0.6806995451F * green + 0.1073969566F * blue);
    const float s = std::cbrt(0.0883024619F * red + 0.2817188376F * green + 0.6299787005F * blue);
    return {0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s,
            1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s,
            0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s};
}

float squaredDistance(const OkLab& one, const OkLab& other) {
    const float lightness = one.lightness - other.lightness;
    const float greenRed = one.greenRed - other.greenRed;
    const float blueYellow = one.blueYellow - other.blueYellow;
    return lightness * lightness + greenRed * greenRed + blueYellow * blueYellow;
}

NearestColors::NearestColors(std::span<const Pixel> palette) {
    entries_.reserve(palette.size() + 1);
    for (const Pixel& color : palette) {
        entries_.push_back({color, okLabOf(color)});
    }
    // Transparent black comes last, so that a transparent entry of the
    // palette's own is found first.
    entries_.push_back({Pixel{}, okLabOf(Pixel{})});
}

Pixel NearestColors::nearest(const Pixel& pixel) const {
    const auto same = std::find_if(entries_.begin(), entries_.end() - 1,
                                   [&pixel](const Entry& entry) { return entry.color == pixel; });
    if (same != entries_.end() - 1) {
        return pixel;
    }
    const OkLab lab = okLabOf(pixel);
    const Entry* best = nullptr;
    Closeness bestCloseness;
    for (const Entry& entry : entries_) {
        const Closeness closeness{std::abs(int{entry.color.alpha} - int{pixel.alpha}),
                                  entry.color.alpha == 0 ? 0.0F : squaredDistance(entry.lab, lab)};
        if (closeness < bestCloseness) {
            best = &entry;
            bestCloseness = closeness;
        }
    }
    return best->color;
}

// Every slot starts as the answer for transparent black, whose key is 0, so
// that no slot needs a mark of its own for being empty.
NearestCache::NearestCache(const NearestColors& colors)
    : colors_(colors), slots_(std::size_t{1} << slotBits, Slot{0, colors.nearest(Pixel{})}) {}

Pixel NearestCache::nearest(const Pixel& pixel) {
    const std::uint32_t key = keyOf(pixel);
    // Fibonacci hashing: the top bits of the product mix all of the key's.
    Slot& slot = slots_[(key * 0x9E3779B1U) >> (32 - slotBits)];
    if (slot.key != key) {
        slot = {key, colors_.nearest(pixel)};
    }
    return slot.color;
}

void lockToPalette(const PixelRows& rows, int width, int height, std::span<const Pixel> palette,
                   unsigned threads) {
    const NearestColors colors(palette);
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::size_t(std::max(height, 1)));
    runInParallel(parts, [&](std::size_t part) {
        NearestCache cache(colors);
        const int first = static_cast<int>(std::size_t(height) * part / parts);
        const int last = static_cast<int>(std::size_t(height) * (part + 1) / parts);
        for (int y = first; y < last; ++y) {
            Pixel* row = rows.row(y);
            std::transform(row, row + width, row,
                           [&cache](const Pixel& pixel) { return cache.nearest(pixel); });
        }
    });
}
} // namespace pixsmooth::detail
