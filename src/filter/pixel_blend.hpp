// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"

#include <array>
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
};

// The new colour of the pixel whose palette index `p` points to, blended from
// its 3x3 neighbourhood: rows `rowStride` entries apart, columns `step`
// entries apart. All eight neighbours must lie inside the index map. A
// neighbourhood of opaque colours gives an opaque colour.
Pixel blendPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                 const BlendTables& tables);

// What one thread keeps from row to row: the colours of the two-index
// neighbourhoods already blended, which pixel art meets again and again
// along its edges. Made for one pass: the colours hold for its tables only.
class BlendScratch {
  public:
    BlendScratch() = default;
    BlendScratch(const BlendScratch&) = delete;
    BlendScratch& operator=(const BlendScratch&) = delete;

    // blendPixel of a neighbourhood in which `centre` occupies the positions
    // of `centreCode` and `other` all the rest.
    Pixel blendTwoIndices(std::uint8_t centre, std::uint8_t other, int centreCode,
                          const BlendTables& tables);

  private:
    static constexpr int slotBits = 12;
    static constexpr std::uint32_t emptyKey = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t key = emptyKey;
        Pixel color;
    };
    std::array<Slot, std::size_t{1} << slotBits> slots_;
};

// blendPixel for the pixels `first` to `last` - 1 of the row whose indices
// start at `rowIndices`, into `out`. It only reads the indices and the
// tables, so rows can be blended in parallel, each thread with its own
// scratch.
void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
              Pixel* out, const BlendTables& tables, BlendScratch& scratch);

// The same without the vector code, one pixel at a time; the tests hold the
// two to the same results.
void blendRowOneByOne(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
                      Pixel* out, const BlendTables& tables);
} // namespace pixsmooth::detail
