// SPDX-License-Identifier: MIT
#include "palette/color_lookup.hpp"

#include <algorithm>
#include <bit>

namespace pixsmooth::detail {

namespace {

// The hashes tried in turn, odd so that no two keys share a product: a fixed
// sequence, so that a run's table is the same every time.
constexpr std::uint32_t firstMultiplier = 0x9E3779B1u;

std::uint32_t nextMultiplier(std::uint32_t multiplier) {
    // One step of a 32-bit mixer (lowbias32).
    std::uint32_t z = multiplier + 0x9E3779B9u;
    z = (z ^ (z >> 16)) * 0x7FEB352Du;
    z = (z ^ (z >> 15)) * 0x846CA68Bu;
    return (z ^ (z >> 16)) | 1;
}

// A table of 2^10 slots for a few colours, 8 KiB, quick to set up for a
// small sprite; up to 2^14 for 256 colours, where a random hash separates
// them about once in seven tries (n colours share no slot of m with a
// chance of about exp(-n^2 / 2m)).
constexpr int smallestSlotBits = 10;
constexpr int largestSlotBits = 14;
// The table size at which a random hash likely separates `count` colours.
int slotBitsFor(int count) {
    const auto wanted = static_cast<unsigned>(count) * static_cast<unsigned>(count);
    return std::clamp(static_cast<int>(std::bit_width(wanted)), smallestSlotBits, largestSlotBits);
}

} // namespace

ColorLookup::ColorLookup(Palette& palette, int hashTries)
    : palette_(palette), hashTries_(hashTries), multiplier_(firstMultiplier),
      shift_(32 - smallestSlotBits), slots_(std::size_t{1} << smallestSlotBits) {
    const int count = palette_.count;
    palette_.count = 0;
    for (int i = 0; i < count; ++i) {
        keys_[i] = keyOf(palette_.colors[i]);
        palette_.count = i + 1;
        place(i);
    }
}

int ColorLookup::findOrAdd(std::uint32_t key) {
    const std::uint32_t* const known = keys_.data();
    const std::uint32_t* const end = known + palette_.count;
    const std::uint32_t* const match = std::find(known, end, key);
    if (match != end) {
        return static_cast<int>(match - known);
    }
    if (palette_.count == maxPaletteSize) {
        return paletteFull;
    }
    const int index = palette_.count++;
    palette_.colors[index] = colorOfKey(key);
    keys_[index] = key;
    place(index);
    return index;
}

void ColorLookup::place(int index) {
    Slot& slot = slots_[slotOf(keys_[index])];
    if (slot.key == noKey) {
        slot = {keys_[index], static_cast<std::uint8_t>(index)};
        return;
    }
    for (int bits = std::max(32 - shift_, slotBitsFor(palette_.count)); bits <= largestSlotBits;
         ++bits) {
        std::uint32_t multiplier = multiplier_;
        for (int attempt = 0; attempt < hashTries_; ++attempt) {
            multiplier = nextMultiplier(multiplier);
            if (separatesColors(multiplier, 32 - bits)) {
                multiplier_ = multiplier;
                shift_ = 32 - bits;
                refill();
                return;
            }
        }
    }
    // No hash found: the colour stays out of the table, and its pixels are
    // found in the palette's keys.
}

bool ColorLookup::separatesColors(std::uint32_t multiplier, int shift) const {
    std::vector<bool> taken(std::size_t{1} << (32 - shift));
    for (int i = 0; i < palette_.count; ++i) {
        const std::uint32_t slot = (keys_[i] * multiplier) >> shift;
        if (taken[slot]) {
            return false;
        }
        taken[slot] = true;
    }
    return true;
}

void ColorLookup::refill() {
    slots_.assign(std::size_t{1} << (32 - shift_), Slot{});
    for (int i = 0; i < palette_.count; ++i) {
        slots_[slotOf(keys_[i])] = {keys_[i], static_cast<std::uint8_t>(i)};
    }
}

} // namespace pixsmooth::detail
