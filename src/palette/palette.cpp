// SPDX-License-Identifier: MIT
#include "palette/palette.hpp"

#include "palette/color_lookup.hpp"
#include "palette/index_scan.hpp"
#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace pixsmooth::detail {

struct ColorIndexer::Lookup {
    explicit Lookup(Palette& palette) : colors(palette) {}
    ColorLookup colors;
};

ColorIndexer::ColorIndexer() : lookup_(std::make_unique<Lookup>(palette_)) {}
ColorIndexer::~ColorIndexer() = default;

bool ColorIndexer::indexPixels(std::span<const Pixel> pixels, std::span<std::uint8_t> indices) {
    return indexPixelRange(pixels, indices, lookup_->colors);
}

bool ColorIndexer::indexBgr(std::span<const std::uint8_t> bgr, std::span<std::uint8_t> indices) {
    return indexBgrRange(bgr.first(3 * indices.size()), indices, lookup_->colors);
}

namespace {

Failure indexSerially(std::span<const Pixel> pixels, IndexedPicture& picture) {
    picture.palette.count = 0;
    ColorLookup lookup(picture.palette);
    return indexPixelRange(pixels, picture.indices, lookup) ? Failure::None
                                                            : Failure::TooManyColors;
}

// One stretch of the picture, indexed against colours of its own, listed in
// the order in which the stretch first meets them.
struct Part {
    std::span<const Pixel> pixels;
    std::span<std::uint8_t> indices;
    Palette palette;
    bool fits = true;

    void index() {
        ColorLookup lookup(palette);
        fits = indexPixelRange(pixels, indices, lookup);
    }
};

constexpr std::size_t minPixelsPerPart = std::size_t{1} << 16;

std::vector<Part> splitIntoParts(std::span<const Pixel> pixels, std::span<std::uint8_t> indices,
                                 unsigned partCount) {
    const std::size_t parts =
        std::clamp<std::size_t>(pixels.size() / minPixelsPerPart, 1, std::max(1u, partCount));
    std::vector<Part> result(parts);
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t first = pixels.size() * part / parts;
        const std::size_t last = pixels.size() * (part + 1) / parts;
        result[part].pixels = pixels.subspan(first, last - first);
        result[part].indices = indices.subspan(first, last - first);
    }
    return result;
}

// Allocates the index of every pixel, asking for huge pages: the map is filled
// by a few threads in long stretches.
std::vector<std::uint8_t> allocateIndices(std::size_t count) {
    std::vector<std::uint8_t> indices;
    indices.reserve(count);
    adviseHugePages(indices.data(), indices.capacity());
    indices.resize(count);
    return indices;
}

// Merges the parts' palettes in picture order and renumbers each part's
// indices into the merged palette.
Failure mergeParts(std::vector<Part>& parts, Palette& palette) {
    std::vector<std::array<std::uint8_t, maxPaletteSize>> renumbering(parts.size());
    palette.count = 0;
    ColorLookup lookup(palette);
    for (std::size_t part = 0; part < parts.size(); ++part) {
        for (int local = 0; local < parts[part].palette.count; ++local) {
            const int index = lookup.indexOf(keyOf(parts[part].palette.colors[local]));
            if (index == paletteFull) {
                return Failure::TooManyColors;
            }
            renumbering[part][local] = static_cast<std::uint8_t>(index);
        }
    }
    runInParallel(parts.size(), [&parts, &renumbering](std::size_t part) {
        const auto& newIndex = renumbering[part];
        for (std::uint8_t& index : parts[part].indices) {
            index = newIndex[index];
        }
    });
    return Failure::None;
}

} // namespace

std::size_t countColors(std::span<const Pixel> pixels) {
    std::unordered_set<std::uint32_t> keys;
    std::uint32_t previous = noKey;
    for (const Pixel& pixel : pixels) {
        const std::uint32_t key = keyOf(pixel);
        if (key != previous) {
            keys.insert(key);
            previous = key;
        }
    }
    return keys.size();
}

// Scanning the parts in picture order and each part's colours in its own
// order meets the colours in the order of a scan of the whole picture, so the
// merged palette is the one a serial scan builds; each part's indices are
// then renumbered into it.
Result<IndexedPicture> indexPixels(std::span<const Pixel> pixels, unsigned partCount) {
    Result<IndexedPicture> result;
    try {
        result.value.indices = allocateIndices(pixels.size());
        std::vector<Part> parts = splitIntoParts(pixels, result.value.indices, partCount);
        if (parts.size() == 1) {
            result.failure = indexSerially(pixels, result.value);
            return result;
        }
        runInParallel(parts.size(), [&parts](std::size_t part) { parts[part].index(); });
        // A part with more than 256 colours: so has the picture, and the serial
        // scan stops at the same colour with the same palette.
        if (!std::all_of(parts.begin(), parts.end(), [](const Part& part) { return part.fits; })) {
            result.failure = indexSerially(pixels, result.value);
            return result;
        }
        result.failure = mergeParts(parts, result.value.palette);
    } catch (const std::bad_alloc&) {
        result.failure = Failure::NotEnoughMemory;
    }
    return result;
}

FilterPalette setFilterPalette(std::span<const std::int32_t> packedColors) {
    FilterPalette result;
    if (packedColors.size() > result.entries.size()) {
        return result;
    }
    result.count = static_cast<int>(packedColors.size());
    for (std::size_t i = 0; i < packedColors.size(); ++i) {
        const auto rgb = static_cast<std::uint32_t>(packedColors[i]);
        result.entries[i] = {static_cast<std::uint8_t>(rgb >> 16),
                             static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
                             255};
    }
    return result;
}

FilterPalette exportFilterPalette(const Palette& palette) {
    std::array<std::int32_t, maxPaletteSize> Colors;
    for (int i = 0; i < palette.count; ++i) {
        Colors[i] = static_cast<std::int32_t>(packedRgb(palette.colors[i]));
    }
    FilterPalette exported = setFilterPalette(std::span(Colors).first(palette.count));
    for (int i = 0; i < palette.count; ++i) {
        exported.entries[i][3] = palette.colors[i].alpha;
    }
    return exported;
}

// Four pairs at a time: in a word of eight indices, each index is compared
// with the one next to it, and only the comparisons within pairs are kept.
// The mask picks them whichever the byte order.
bool rowHasEqualPairs(const std::uint8_t* row, int width) {
    constexpr int wordBytes = sizeof(std::uint64_t);
    constexpr std::uint64_t pairMask = 0x00FF00FF00FF00FFull;
    int x = 0;
    for (; x + wordBytes <= width; x += wordBytes) {
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if (((word ^ (word >> 8)) & pairMask) != 0) {
            return false;
        }
    }
    for (; x + 1 < width; x += 2) {
        if (row[x] != row[x + 1]) {
            return false;
        }
    }
    return true;
}

bool hasDoubledWidth(std::span<const std::uint8_t> indices, int width, int height) {
    for (int y = 0; y < height; ++y) {
        if (!rowHasEqualPairs(indices.data() + std::size_t(y) * width, width)) {
            return false;
        }
    }
    return true;
}
} // namespace pixsmooth::detail
