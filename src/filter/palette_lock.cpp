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
#include "filter/palette_lock.hpp"

#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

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
    for (const Pixel& color : palette) {
        sortedKeys_.push_back(keyOf(color));
    }
    std::sort(sortedKeys_.begin(), sortedKeys_.end());
    addGroups(palette);
}

// Transparent black joins as the last entry when the palette has no fully
// transparent colour, so that a transparent pixel always has one to take.
void NearestColors::addGroups(std::span<const Pixel> palette) {
    std::vector<std::size_t> order(palette.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    std::stable_sort(order.begin(), order.end(), [&palette](std::size_t one, std::size_t other) {
        return palette[one].alpha < palette[other].alpha;
    });
    const bool hasTransparent = !order.empty() && palette[order.front()].alpha == 0;
    if (!hasTransparent) {
        groups_.push_back({0, 0, 1});
        colors_.push_back(Pixel{});
        paletteIndex_.push_back(palette.size());
    }
    for (const std::size_t index : order) {
        const Pixel& color = palette[index];
        if (groups_.empty() || groups_.back().alpha != color.alpha) {
            groups_.push_back({color.alpha, colors_.size(), colors_.size()});
        }
        ++groups_.back().last;
        colors_.push_back(color);
        paletteIndex_.push_back(index);
    }
    for (const Pixel& color : colors_) {
        const OkLab lab = okLabOf(color);
        lightness_.push_back(lab.lightness);
        greenRed_.push_back(lab.greenRed);
        blueYellow_.push_back(lab.blueYellow);
    }
}

// Fully transparent colours all look alike: the first stands for them.
NearestColors::Candidate NearestColors::nearestIn(const AlphaGroup& group, const OkLab& lab) const {
    if (group.alpha == 0) {
        return {group.first, 0.0F};
    }
    Candidate best{group.first, std::numeric_limits<float>::max()};
    for (std::size_t entry = group.first; entry < group.last; ++entry) {
        const float distance =
            squaredDistance({lightness_[entry], greenRed_[entry], blueYellow_[entry]}, lab);
        if (distance < best.distance) {
            best = {entry, distance};
        }
    }
    return best;
}

Pixel NearestColors::nearest(const Pixel& pixel) const {
    if (std::binary_search(sortedKeys_.begin(), sortedKeys_.end(), keyOf(pixel))) {
        return pixel;
    }
    int nearestAlpha = std::numeric_limits<int>::max();
    for (const AlphaGroup& group : groups_) {
        nearestAlpha = std::min(nearestAlpha, std::abs(group.alpha - int{pixel.alpha}));
    }
    // One group, or two equally far, one above the pixel's alpha and one below.
    const OkLab lab = okLabOf(pixel);
    std::optional<Candidate> best;
    for (const AlphaGroup& group : groups_) {
        if (std::abs(group.alpha - int{pixel.alpha}) != nearestAlpha) {
            continue;
        }
        const Candidate candidate = nearestIn(group, lab);
        if (!best || candidate.distance < best->distance ||
            (candidate.distance == best->distance &&
             paletteIndex_[candidate.entry] < paletteIndex_[best->entry])) {
            best = candidate;
        }
    }
    return colors_[best->entry];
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

namespace {

// Runs of one colour, the flat areas of pixel art, take one lookup.
void lockRow(Pixel* row, int width, NearestCache& cache) {
    Pixel before;
    Pixel locked = cache.nearest(before);
    for (Pixel* pixel = row; pixel != row + width; ++pixel) {
        if (!(*pixel == before)) {
            before = *pixel;
            locked = cache.nearest(before);
        }
        *pixel = locked;
    }
}

} // namespace

void lockToPalette(const PixelRows& rows, int width, int height, std::span<const Pixel> palette,
                   unsigned threads) {
    const NearestColors colors(palette);
    const std::size_t parts = std::clamp<std::size_t>(threads, 1, std::size_t(std::max(height, 1)));
    runInParallel(parts, [&](std::size_t part) {
        NearestCache cache(colors);
        const int first = static_cast<int>(std::size_t(height) * part / parts);
        const int last = static_cast<int>(std::size_t(height) * (part + 1) / parts);
        for (int y = first; y < last; ++y) {
            lockRow(rows.row(y), width, cache);
        }
    });
}
} // namespace pixsmooth::detail
