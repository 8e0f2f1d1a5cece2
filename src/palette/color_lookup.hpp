// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pixsmooth::detail {

// The key of a colour in the lookup: the pixel's four bytes as one word (red
// lowest) with the alpha byte flipped, so that opaque colours have keys below
// 2^24. Every fully transparent pixel has the key of (0, 0, 0, 0), whatever
// its hidden colour; so the word of (255, 255, 255, 0) never is a key, and
// marks empty slots.
inline constexpr std::uint32_t alphaFlip = 0xFF000000u;
inline constexpr std::uint32_t transparentKey = alphaFlip;
inline constexpr std::uint32_t noKey = 0xFFFFFFFFu;

// The pixel's bytes as one word, red in the lowest byte.
inline std::uint32_t wordOf(const Pixel& pixel) {
    return std::uint32_t{pixel.red} | (std::uint32_t{pixel.green} << 8) |
           (std::uint32_t{pixel.blue} << 16) | (std::uint32_t{pixel.alpha} << 24);
}

// The key of the pixel whose bytes are `word`, without a branch: a zero alpha
// clears the colour bytes.
inline std::uint32_t keyOfWord(std::uint32_t word) {
    const std::uint32_t clear = 0u - std::uint32_t{(word >> 24) == 0};
    return (word ^ alphaFlip) & ~(clear & 0x00FFFFFFu);
}

inline std::uint32_t keyOf(const Pixel& pixel) {
    return keyOfWord(wordOf(pixel));
}

inline Pixel colorOfKey(std::uint32_t key) {
    const std::uint32_t word = key ^ alphaFlip;
    return Pixel(static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                 static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24));
}

// What ColorLookup::find() gives: the colour's index when `found`.
struct FoundColor {
    std::uint32_t index;
    std::uint32_t found; // 1 or 0
};

// From colour keys to palette indices, for a picture of up to 256 colours
// looked up once a pixel. Each colour has one slot, picked by a hash that
// gives the palette's colours a slot each; so find() reads one slot and
// compares one key, and no pixel takes a branch that depends on its colour:
// a table probed until a match or an empty slot guesses wrong for every
// pixel of a colour that shares its home slot, a few in a hundred on random
// colours. When a new colour's slot is taken, other hashes are tried, the
// table growing with the palette so that one is soon found. Only the slots
// of the palette's colours are read, so a large table costs no more of the
// cache than a small one.
class ColorLookup {
  public:
    // Hashes tried for each table size before it grows; at the largest size
    // a colour left without a slot of its own is found in the palette's keys,
    // which a test reaches with no tries at all.
    static constexpr int defaultHashTries = 64;

    // Indexes into `palette`, whose colours already listed keep their indices.
    explicit ColorLookup(Palette& palette, int hashTries = defaultHashTries);

    FoundColor find(std::uint32_t key) const {
        const Slot& slot = slots_[slotOf(key)];
        return {slot.index, std::uint32_t{slot.key == key}};
    }

    // The index of the colour of `key`, adding it to the colours when new;
    // paletteFull when it is new and the palette holds 256.
    int indexOf(std::uint32_t key) {
        const FoundColor known = find(key);
        return known.found != 0 ? static_cast<int>(known.index) : findOrAdd(key);
    }

  private:
    struct Slot {
        std::uint32_t key = noKey;
        std::uint8_t index = 0;
    };

    std::uint32_t slotOf(std::uint32_t key) const { return (key * multiplier_) >> shift_; }

    // The colour's index found in the palette itself, or a new one.
    int findOrAdd(std::uint32_t key);
    // Gives the new colour `index` a slot, with another hash or a larger
    // table when its slot is taken.
    void place(int index);
    // Whether the hash and table size give each of the palette's colours
    // a slot of its own.
    bool separatesColors(std::uint32_t multiplier, int shift) const;
    // Fills the slots from the palette under the current hash.
    void refill();

    Palette& palette_;
    // The palette's keys, searched when a colour's slot holds another one.
    std::array<std::uint32_t, maxPaletteSize> keys_{};
    int hashTries_;
    std::uint32_t multiplier_;
    int shift_;
    std::vector<Slot> slots_;
};

} // namespace pixsmooth::detail
