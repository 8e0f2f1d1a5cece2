// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pixsmooth::detail {

// Which of the blend's shortcuts a weight table allows. A neighbourhood of a
// single index has code 511, and the indices of a neighbourhood of nine
// different indices each have the code of a single position: while those
// codes have no weight, such neighbourhoods keep the centre's colour without a
// blend.
struct BlendShortcuts {
    bool uniformKeepsCentre = false;
    bool allDifferentKeepsCentre = false;

    static BlendShortcuts allowedBy(const WeightTable& weights);
};

// What the blend reads besides the indices: the colours, the weights, and
// the shortcuts the weights allow, found once for a whole pass.
struct BlendTables {
    BlendTables(const FilterPalette& palette, const WeightTable& weights);

    const FilterPalette& palette;
    const WeightTable& weights;
    BlendShortcuts shortcuts;
    // Some colour is not opaque: neighbourhoods that hold one are blended on
    // premultiplied colours.
    bool translucent;
    // Different for every set of tables made, so that a scratch can tell
    // whether its colours hold for these.
    std::uint64_t serial;
};

// The new colour of the pixel whose palette index `p` points to, blended from
// its 3x3 neighbourhood: rows `rowStride` entries apart, columns `step`
// entries apart. All eight neighbours must lie inside the index map. A
// neighbourhood of opaque colours gives an opaque colour.
Pixel blendPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                 const BlendTables& tables);

// What one thread keeps from row to row: the colours of the neighbourhoods
// already blended, which pixel art meets again and again along its edges and
// in its dithered areas. The colours hold for one set of tables: blendRow
// forgets them when it is given other tables than the last ones.
class BlendScratch {
  public:
    BlendScratch() = default;
    BlendScratch(const BlendScratch&) = delete;
    BlendScratch& operator=(const BlendScratch&) = delete;

    // Forgets every colour unless they were blended with `tables`.
    void keepFor(const BlendTables& tables);

    // blendPixel of the neighbourhood whose indices at positions 0 to 7 are
    // the bytes of `firstEight`, lowest byte first, and at position 8
    // `ninth`.
    Pixel colorOf(std::uint64_t firstEight, std::uint8_t ninth, const BlendTables& tables) {
        Slot* const set = &slots_[setOf(firstEight, ninth) * ways];
        if (set[0].holds(firstEight, ninth)) [[likely]] {
            return set[0].pixel();
        }
        return colorOnMiss(set, firstEight, ninth, tables);
    }

  private:
    // Sets of two slots, the one used last first: pictures of two colours
    // have 512 neighbourhoods, and a single slot per place would share a
    // few dozen places among them, each lost again and again. With 4,096
    // sets, two of those neighbourhoods share the first slot of a set a
    // tenth as often as with 2,048, which made random pixels of two colours
    // a third faster (128 KiB, cleared once a pass).
    static constexpr int setBits = 12;
    static constexpr std::size_t ways = 2;
    // No index is above 255, so that no neighbourhood matches an empty slot.
    static constexpr std::uint32_t emptyNinth = 0xFFFFFFFFu;
    // Left as they are until keepFor clears them, which the first use does:
    // the colour's four bytes are kept as an array, which, unlike a Pixel,
    // a new scratch does not write.
    struct Slot {
        std::uint64_t firstEight;
        std::uint32_t ninth;
        std::array<std::uint8_t, 4> color;

        bool holds(std::uint64_t first, std::uint8_t last) const {
            return firstEight == first && ninth == last;
        }
        Pixel pixel() const { return Pixel(color[0], color[1], color[2], color[3]); }
    };

    static std::size_t setOf(std::uint64_t firstEight, std::uint8_t ninth) {
        const std::uint64_t mixed =
            (firstEight ^ (std::uint64_t{ninth} << 29)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> (64 - setBits));
    }
    static Pixel colorOnMiss(Slot* set, std::uint64_t firstEight, std::uint8_t ninth,
                             const BlendTables& tables);

    std::array<Slot, (std::size_t{1} << setBits) * ways> slots_;
    // No tables have serial 0.
    std::uint64_t tablesSerial_ = 0;
};

// blendPixel for the pixels `first` to `last` - 1 of the row whose indices
// start at `rowIndices`, into `out`. It only reads the indices and the
// tables, so rows can be blended in parallel, each thread with its own
// scratch.
void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
              Pixel* out, const BlendTables& tables, BlendScratch& scratch);

// The same without the vector code and the scratch, one pixel at a time; the
// tests hold the two to the same results.
void blendRowOneByOne(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
                      Pixel* out, const BlendTables& tables);

// The ways blendRow can take a row: pixel by pixel, or in groups of sixteen
// pixels (SSE2) or of thirty-two (AVX2), chosen once from what the processor
// has. Each gives the same colours; the tests run every one they can.
enum class BlendLanes { portable, sse2, avx2 };

// Whether this build and this processor can blend with `lanes`.
bool canBlendWith(BlendLanes lanes);

// blendRow with the given lanes, which canBlendWith must allow.
void blendRowWith(BlendLanes lanes, const std::uint8_t* rowIndices, int rowStride, int step,
                  int first, int last, Pixel* out, const BlendTables& tables,
                  BlendScratch& scratch);
} // namespace pixsmooth::detail
