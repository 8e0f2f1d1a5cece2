// SPDX-License-Identifier: MIT
#include "palette/index_scan.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace pixsmooth::detail {

namespace {

// Pixels are taken eight at a time. A block that repeats the pixel before
// it, as most of pixel art does, takes that pixel's index with one compare
// of its bytes; any other block looks up all eight with no branch between
// them. So the processor guesses once a block, not once a pixel, and
// guesses wrong mostly where a run of pixel art ends.
constexpr std::size_t blockPixels = 8;
using BlockKeys = std::array<std::uint32_t, blockPixels>;

// Pixels of four bytes, red, green, blue, alpha.
struct PixelSource {
    std::span<const Pixel> pixels;

    std::size_t size() const { return pixels.size(); }
    std::uint32_t key(std::size_t i) const { return keyOf(pixels[i]); }
    void blockKeys(std::size_t first, BlockKeys& keys) const {
        for (std::size_t j = 0; j < blockPixels; ++j) {
            keys[j] = keyOf(pixels[first + j]);
        }
    }
    // Whether the block from `first` on is eight times pixel first - 1: the
    // block's bytes then equal those one pixel before them.
    bool repeatsPrevious(std::size_t first) const {
        constexpr std::size_t bytes = blockPixels * sizeof(Pixel);
        return std::memcmp(&pixels[first - 1], &pixels[first], bytes) == 0;
    }
};

// Opaque pixels of three bytes, blue, green, red.
struct BgrSource {
    std::span<const std::uint8_t> bytes;

    std::size_t size() const { return bytes.size() / 3; }
    std::uint32_t key(std::size_t i) const {
        const std::uint8_t* const pixel = &bytes[3 * i];
        return std::uint32_t{pixel[2]} | (std::uint32_t{pixel[1]} << 8) |
               (std::uint32_t{pixel[0]} << 16);
    }
    void blockKeys(std::size_t first, BlockKeys& keys) const {
        for (std::size_t j = 0; j < blockPixels; ++j) {
            keys[j] = key(first + j);
        }
    }
    bool repeatsPrevious(std::size_t first) const {
        constexpr std::size_t blockBytes = blockPixels * 3;
        return std::memcmp(&bytes[3 * first - 3], &bytes[3 * first], blockBytes) == 0;
    }
};

// The block's eight indices as one word, in memory order.
std::uint64_t packIndex(std::uint32_t index, std::size_t position) {
    const std::size_t byte =
        std::endian::native == std::endian::little ? position : blockPixels - 1 - position;
    return std::uint64_t{index} << (8 * byte);
}

// Looks up the colours of the block from `first` on, all known: false when
// one is not, and then nothing is written. The keys are worked out where
// they are used, in registers: a block of keys stored and read back waits
// for the stores.
template <typename Source>
bool findBlock(const Source& source, std::size_t first, std::uint8_t* indices,
               const ColorLookup& lookup) {
    std::uint64_t found = 0;
    std::uint32_t allFound = 1;
    for (std::size_t j = 0; j < blockPixels; ++j) {
        const FoundColor color = lookup.find(source.key(first + j));
        found |= packIndex(color.index, j);
        allFound &= color.found;
    }
    if (allFound != 0) {
        std::memcpy(indices, &found, sizeof found);
    }
    return allFound != 0;
}

// Indexes `count` keys one by one, adding new colours; false at the first
// that does not fit.
bool addEach(const std::uint32_t* keys, std::size_t count, std::uint8_t* indices,
             ColorLookup& lookup) {
    for (std::size_t j = 0; j < count; ++j) {
        const int index = lookup.indexOf(keys[j]);
        if (index == paletteFull) {
            return false;
        }
        indices[j] = static_cast<std::uint8_t>(index);
    }
    return true;
}

// The first pixel is looked up alone, so that every block has a pixel
// before it; the last few, fewer than a block, one by one.
template <typename Source>
bool indexRange(const Source& source, std::span<std::uint8_t> indices, ColorLookup& lookup) {
    const std::size_t count = source.size();
    if (count == 0) {
        return true;
    }
    const std::uint32_t firstKey = source.key(0);
    if (!addEach(&firstKey, 1, indices.data(), lookup)) {
        return false;
    }
    std::size_t i = 1;
    BlockKeys keys;
    for (; i + blockPixels <= count; i += blockPixels) {
        if (source.repeatsPrevious(i)) {
            std::memset(&indices[i], indices[i - 1], blockPixels);
            continue;
        }
        if (findBlock(source, i, &indices[i], lookup)) {
            continue;
        }
        source.blockKeys(i, keys);
        if (!addEach(keys.data(), blockPixels, &indices[i], lookup)) {
            return false;
        }
    }
    const std::size_t rest = count - i;
    for (std::size_t j = 0; j < rest; ++j) {
        keys[j] = source.key(i + j);
    }
    return addEach(keys.data(), rest, &indices[i], lookup);
}

} // namespace

bool indexPixelRange(std::span<const Pixel> pixels, std::span<std::uint8_t> indices,
                     ColorLookup& lookup) {
    return indexRange(PixelSource{pixels}, indices, lookup);
}

bool indexBgrRange(std::span<const std::uint8_t> bgr, std::span<std::uint8_t> indices,
                   ColorLookup& lookup) {
    return indexRange(BgrSource{bgr}, indices, lookup);
}

} // namespace pixsmooth::detail
