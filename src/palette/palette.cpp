#include "palette/palette.hpp"

#include "driver/driver.hpp"
#include "state/state.hpp"

#include <array>
#include <new>
#include <vector>

namespace {

// Open-addressed table from colour to palette index. Four times as many slots
// as colours keeps probe chains short.
class ColorLookup {
  public:
    // Starts from the colours palette already holds.
    ColorLookup() {
        for (int i = 0; i < paletteCount; ++i) {
            slotFor(palette[i].packed()) = {palette[i].packed(), static_cast<std::uint8_t>(i)};
        }
    }

    // The palette index of `rgb` (0x00RRGGBB), adding it to palette when new.
    int indexOf(std::uint32_t rgb) {
        Slot& slot = slotFor(rgb);
        if (slot.key == rgb) {
            return slot.index;
        }
        if (paletteCount == maxPaletteSize) {
            return paletteFull;
        }
        palette[paletteCount] = Color::fromPacked(rgb);
        slot = {rgb, static_cast<std::uint8_t>(paletteCount)};
        return paletteCount++;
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

    std::array<Slot, slotCount> slots_{};
};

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

Failure indexPixels(std::span<const Color> pixels, std::span<std::uint8_t> indices) {
    ColorLookup lookup;
    // Pixel art is mostly runs of one colour: only a change of colour needs a
    // lookup.
    std::uint32_t previousColor = 0xFFFFFFFFu;
    std::uint8_t previousIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t rgb = pixels[i].packed();
        if (rgb != previousColor) {
            const int index = lookup.indexOf(rgb);
            if (index == paletteFull) {
                return Failure::TooManyColors;
            }
            previousColor = rgb;
            previousIndex = static_cast<std::uint8_t>(index);
        }
        indices[i] = previousIndex;
    }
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

bool hasDoubledWidth(std::span<const std::uint8_t> indices, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = indices.data() + std::size_t(y) * width;
        for (int x = 0; x + 1 < width; x += 2) {
            if (row[x] != row[x + 1]) {
                return false;
            }
        }
    }
    return true;
}

void copyToColorPixels() {
    colorPixels = sourcePixels;
}

Failure makeIndexMap() {
    try {
        indexMap.resize(colorPixels.size());
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    return indexPixels(colorPixels, indexMap);
}

void buildIndexMap() {
    if (const Failure failure = makeIndexMap(); failure != Failure::None) {
        endRun(failure);
    }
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
