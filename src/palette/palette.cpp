#include "palette/palette.hpp"

#include "state/large_buffers.hpp"
#include "state/parallel.hpp"
#include "state/state.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Open-addressed table from colour to palette index. Four times as many slots
// as colours keeps probe chains short.
class ColorLookup {
  public:
    // Indexes into `colors`, whose first `count` entries are already in use.
    ColorLookup(std::span<Color, maxPaletteSize> colors, int& count)
        : colors_(colors), count_(count) {
        for (int i = 0; i < count_; ++i) {
            slotFor(colors_[i].packed()) = {colors_[i].packed(), static_cast<std::uint8_t>(i)};
        }
    }

    // The index of `rgb` (0x00RRGGBB), adding it to the colours when new.
    int indexOf(std::uint32_t rgb) {
        Slot& slot = slotFor(rgb);
        if (slot.key == rgb) {
            return slot.index;
        }
        if (count_ == maxPaletteSize) {
            return paletteFull;
        }
        colors_[count_] = Color::fromPacked(rgb);
        slot = {rgb, static_cast<std::uint8_t>(count_)};
        return count_++;
    }

  private:
    static constexpr int slotBits = 10;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;
    static constexpr std::uint32_t emptyKey = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t key = emptyKey;
        std::uint8_t index = 0;
    };

    // The slot that holds `rgb`, or the empty slot where it belongs.
    Slot& slotFor(std::uint32_t rgb) {
        std::size_t slot = (rgb * 0x9E3779B1u) >> (32 - slotBits);
        while (slots_[slot].key != emptyKey && slots_[slot].key != rgb) {
            slot = (slot + 1) & (slotCount - 1);
        }
        return slots_[slot];
    }

    std::span<Color, maxPaletteSize> colors_;
    int& count_;
    std::array<Slot, slotCount> slots_{};
};

// Indexes `pixels` against the colours behind `lookup`; false at the first
// colour that does not fit.
bool indexRange(std::span<const Color> pixels, std::span<std::uint8_t> indices,
                ColorLookup& lookup) {
    // Pixel art is mostly runs of one colour: only a change of colour needs a
    // lookup.
    std::uint32_t previousColor = 0xFFFFFFFFu;
    std::uint8_t previousIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t rgb = pixels[i].packed();
        if (rgb != previousColor) {
            const int index = lookup.indexOf(rgb);
            if (index == paletteFull) {
                return false;
            }
            previousColor = rgb;
            previousIndex = static_cast<std::uint8_t>(index);
        }
        indices[i] = previousIndex;
    }
    return true;
}

Failure indexSerially(std::span<const Color> pixels, std::span<std::uint8_t> indices) {
    ColorLookup lookup(palette, paletteCount);
    return indexRange(pixels, indices, lookup) ? Failure::None : Failure::TooManyColors;
}

// One stretch of the picture, indexed against colours of its own, listed in
// the order in which the stretch first meets them.
struct Part {
    std::span<const Color> pixels;
    std::span<std::uint8_t> indices;
    std::array<Color, maxPaletteSize> colors;
    int colorCount = 0;
    bool fits = true;

    void index() {
        ColorLookup lookup(colors, colorCount);
        fits = indexRange(pixels, indices, lookup);
    }
};

constexpr std::size_t minPixelsPerPart = std::size_t{1} << 16;

std::vector<Part> splitIntoParts(std::span<const Color> pixels, std::span<std::uint8_t> indices,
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

} // namespace

int findOrAddColor(Color color) {
    for (int i = 0; i < paletteCount; ++i) {
        if (color == palette[i]) {
            return i;
        }
    }
    if (paletteCount == maxPaletteSize) {
        return paletteFull;
    }
    palette[paletteCount] = color;
    return paletteCount++;
}

// Scanning the parts in picture order and each part's colours in its own
// order meets the colours in the order of a scan of the whole picture, so the
// merged palette is the one a serial scan builds; each part's indices are
// then renumbered into it.
Failure indexPixels(std::span<const Color> pixels, std::span<std::uint8_t> indices,
                    unsigned partCount) {
    std::vector<Part> parts = splitIntoParts(pixels, indices, partCount);
    if (parts.size() == 1) {
        return indexSerially(pixels, indices);
    }
    runInParallel(parts.size(), [&parts](std::size_t part) { parts[part].index(); });
    // A part with more than 256 colours: so has the picture, and the serial
    // scan stops at the same colour with the same palette.
    if (!std::all_of(parts.begin(), parts.end(), [](const Part& part) { return part.fits; })) {
        return indexSerially(pixels, indices);
    }
    std::vector<std::array<std::uint8_t, maxPaletteSize>> renumbering(parts.size());
    ColorLookup lookup(palette, paletteCount);
    for (std::size_t part = 0; part < parts.size(); ++part) {
        for (int local = 0; local < parts[part].colorCount; ++local) {
            const int index = lookup.indexOf(parts[part].colors[local].packed());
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

void setFilterPalette(std::span<const std::int32_t> packedColors) {
    filterPaletteCount = 0;
    if (packedColors.size() > filterPalette.size()) {
        return;
    }
    filterPaletteCount = static_cast<int>(packedColors.size());
    for (std::size_t i = 0; i < packedColors.size(); ++i) {
        const auto rgb = static_cast<std::uint32_t>(packedColors[i]);
        filterPalette[i] = {static_cast<std::uint8_t>(rgb >> 16),
                            static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
                            255};
    }
}

namespace {

// Whether the pairs (0,1), (2,3), ... of a row are equal, four pairs at a time:
// in a word of eight indices, each index is compared with the one next to
// it, and only the comparisons within pairs are kept. The mask picks them
// whichever the byte order.
bool hasEqualPairs(const std::uint8_t* row, int width) {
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

} // namespace

bool hasDoubledWidth(std::span<const std::uint8_t> indices, int width, int height) {
    for (int y = 0; y < height; ++y) {
        if (!hasEqualPairs(indices.data() + std::size_t(y) * width, width)) {
            return false;
        }
    }
    return true;
}

void copyToColorPixels() {
    colorPixels = sourcePixels;
}

Failure buildIndexMap(unsigned threadCount) {
    try {
        indexMap.reserve(colorPixels.size());
        adviseHugePages(indexMap.data(), indexMap.capacity());
        indexMap.resize(colorPixels.size());
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    return indexPixels(colorPixels, indexMap, threadCount);
}

void exportFilterPalette() {
    std::array<std::int32_t, maxPaletteSize> Colors;
    for (int i = 0; i < paletteCount; ++i) {
        Colors[i] = static_cast<std::int32_t>(palette[i].packed());
    }
    setFilterPalette(std::span(Colors).first(paletteCount));
}

void detectDoubledWidth() {
    doubledWidth = hasDoubledWidth(indexMap, imageWidth, imageHeight);
}
