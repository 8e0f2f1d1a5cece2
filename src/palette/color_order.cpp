// SPDX-License-Identifier: MIT
#include "palette/color_order.hpp"

#include <cstring>

namespace pixsmooth::detail {

// Positions, not distinct colours, count against the capacity: entries A, A, B fill three places,
// and A has index 0 and B index 2. The size check keeps each position within a byte.
std::optional<ColorOrder> ColorOrder::startingWith(std::span<const Pixel> entries) {
    if (entries.size() > capacity) {
        return std::nullopt;
    }
    ColorOrder order;
    order.entries_.reserve(capacity);
    for (const Pixel& color : entries) {
        const std::size_t slot = order.slotOf(color);
        // A duplicate keeps its place in the palette, but pixels of its
        // colour take the first entry.
        if (!order.used_[slot]) {
            order.used_[slot] = true;
            order.keys_[slot] = keyOf(color);
            order.indices_[slot] = static_cast<std::uint8_t>(order.entries_.size());
        }
        order.entries_.push_back(color);
    }
    return order;
}

bool ColorOrder::addColorsOf(const ImageView& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const Pixel* row = picture.row(y);
        // Pixel art comes in runs: a pixel like the one before is listed.
        std::optional<Pixel> previous;
        for (const Pixel& pixel : std::span(row, std::size_t(picture.width))) {
            // An empty `previous` equals no pixel, so the first pixel of each row is looked up.
            if (pixel == previous) {
                continue;
            }
            previous = pixel;
            if (!add(pixel)) {
                return false;
            }
        }
    }
    return true;
}

// The four bytes in native order serve only to tell colours apart. Byte order can change a
// colour's slot but not its index, which follows from the order of listing.
std::uint32_t ColorOrder::keyOf(Pixel color) {
    std::uint32_t key = 0;
    std::memcpy(&key, &color, sizeof key);
    return key;
}

std::size_t ColorOrder::slotOf(Pixel color) const {
    const std::uint32_t key = keyOf(color);
    // Fibonacci hashing: the top bits of the product spread near colours.
    constexpr int slotBits = 10;
    static_assert(std::size_t{1} << slotBits == slotCount);
    std::size_t slot = (key * 0x9E3779B1U) >> (32 - slotBits);
    // At most 256 of the 1024 slots are ever used and none is freed, so the probe ends at the key
    // or an empty slot. `used_` marks the empty ones because zero is also the key of a real
    // colour.
    while (used_[slot] && keys_[slot] != key) {
        slot = (slot + 1) % slotCount;
    }
    return slot;
}

bool ColorOrder::add(Pixel color) {
    return indexAdding(color).has_value();
}

std::optional<std::uint8_t> ColorOrder::indexAdding(Pixel color) {
    const std::size_t slot = slotOf(color);
    if (used_[slot]) {
        return indices_[slot];
    }
    // Tested after the lookup, so a full list still gives the index of a colour it holds.
    if (entries_.size() == capacity) {
        return std::nullopt;
    }
    used_[slot] = true;
    keys_[slot] = keyOf(color);
    // Taken before the push, so the size is the new entry's position, at most 255.
    indices_[slot] = static_cast<std::uint8_t>(entries_.size());
    entries_.push_back(color);
    return indices_[slot];
}

bool ColorOrder::addAndIndex(std::span<const Pixel> pixels, std::span<std::uint8_t> indices) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // With an empty list, pixels A, A, B write 0, 0, 1, and the second A needs no lookup.
        if (i != 0 && pixels[i] == pixels[i - 1]) {
            indices[i] = indices[i - 1];
            continue;
        }
        const std::optional<std::uint8_t> index = indexAdding(pixels[i]);
        if (!index) {
            return false;
        }
        indices[i] = *index;
    }
    return true;
}

} // namespace pixsmooth::detail
