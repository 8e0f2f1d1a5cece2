// SPDX-License-Identifier: MIT
// The blend's groups of sixteen pixels, with SSE2, which every x86-64
// processor has.
#include "filter/neighbourhood_blend.hpp"

#if PIXSMOOTH_HAS_SSE2
#include <array>
#include <emmintrin.h>

#define PIXSMOOTH_LANES_TARGET

namespace pixsmooth::detail {

namespace {

// Supplies the sixteen-lane SSE2 operations from which the shared group code in lane_groups.hpp is
// built, and exports that code as blendGroupsSse2. Lanes must be defined before that header is
// included, because the header takes its vector type and group size from it. Compares yield lanes
// of all ones or all zeros, which the other operations combine, select by or condense into one bit
// per pixel.
struct Lanes {
    using Vector = __m128i;
    static constexpr int count = sse2GroupPixels;

    static Vector load(const std::uint8_t* bytes) {
        // Unaligned, since groups start at any column and neighbours lie `step` bytes to either
        // side.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    static void store(std::uint8_t* bytes, Vector lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), lanes);
    }
    static Vector broadcast(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Vector ones() { return _mm_set1_epi8(-1); }
    static Vector zeros() { return _mm_setzero_si128(); }
    static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector flip(Vector a) { return _mm_xor_si128(a, ones()); }
    static Vector select(Vector mask, Vector ifSet, Vector ifClear) {
        // SSE2 has no byte blend, so the choice is made bit by bit: each mask lane must be all
        // ones or all zeros, or the two values would mix.
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    }
    static std::uint32_t laneBits(Vector mask) {
        // Bit i is the top bit of lane i; bits 16 to 31 stay zero, so a full mask is 0xFFFF.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(mask));
    }

    // The elements of `bits` bits of the low (high) halves of a and b,
    // alternately.
    template <int bits> static Vector interleaveLow(Vector a, Vector b) {
        if constexpr (bits == 8) {
            return _mm_unpacklo_epi8(a, b);
        } else if constexpr (bits == 16) {
            return _mm_unpacklo_epi16(a, b);
        } else {
            return _mm_unpacklo_epi32(a, b);
        }
    }
    template <int bits> static Vector interleaveHigh(Vector a, Vector b) {
        if constexpr (bits == 8) {
            return _mm_unpackhi_epi8(a, b);
        } else if constexpr (bits == 16) {
            return _mm_unpackhi_epi16(a, b);
        } else {
            return _mm_unpackhi_epi32(a, b);
        }
    }
    // The two words of `pair`, those of lanes 2 pair and 2 pair + 1.
    static void storeWordPair(Vector pairOfWords, std::ptrdiff_t pair, std::uint64_t* words) {
        // Pair 3 fills words[6] and words[7]; pairs 0 to 7 fill all sixteen words.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * pair), pairOfWords);
    }

    static void fillColors(Vector indices, const FilterPalette& palette, Pixel* out) {
        // SSE2 has no gather, so the indices go through memory and are looked up singly.
        std::array<std::uint8_t, count> lanes;
        store(lanes.data(), indices);
        for (int lane = 0; lane < count; ++lane) {
            out[lane] = paletteColor(palette, lanes[lane]);
        }
    }
};

} // namespace

} // namespace pixsmooth::detail

#include "filter/lane_groups.hpp"

namespace pixsmooth::detail {

void blendGroupsSse2(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride, std::ptrdiff_t step,
                     int first, int last, Pixel* out, const BlendTables& tables,
                     BlendScratch& scratch) {
    // Needs last - first >= 16: the final group starts at last - 16, which would otherwise lie
    // before `first`.
    blendGroups(rowIndices, rowStride, step, first, last, out, tables, scratch);
}
} // namespace pixsmooth::detail

#endif
