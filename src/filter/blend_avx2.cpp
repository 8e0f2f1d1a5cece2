// SPDX-License-Identifier: MIT
// The blend's groups of thirty-two pixels, with AVX2, for processors that
// have it: only the functions of this unit are compiled for AVX2, through
// their attribute, so that nothing it shares with the rest of the library
// (inline functions, templates) is, and the library runs on every x86-64
// processor.
#include "filter/neighbourhood_blend.hpp"

#if PIXSMOOTH_HAS_AVX2
#include <array>
#include <immintrin.h>

#define PIXSMOOTH_LANES_TARGET __attribute__((target("avx2")))

namespace pixsmooth::detail {

namespace {

struct Lanes {
    using Vector = __m256i;
    static constexpr int count = avx2GroupPixels;

    PIXSMOOTH_LANES_TARGET static Vector load(const std::uint8_t* bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    PIXSMOOTH_LANES_TARGET static void store(std::uint8_t* bytes, Vector lanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), lanes);
    }
    PIXSMOOTH_LANES_TARGET static Vector broadcast(std::uint8_t byte) {
        return _mm256_set1_epi8(static_cast<char>(byte));
    }
    PIXSMOOTH_LANES_TARGET static Vector ones() { return _mm256_set1_epi8(-1); }
    PIXSMOOTH_LANES_TARGET static Vector zeros() { return _mm256_setzero_si256(); }
    PIXSMOOTH_LANES_TARGET static Vector equal(Vector a, Vector b) {
        return _mm256_cmpeq_epi8(a, b);
    }
    PIXSMOOTH_LANES_TARGET static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    PIXSMOOTH_LANES_TARGET static Vector either(Vector a, Vector b) {
        return _mm256_or_si256(a, b);
    }
    PIXSMOOTH_LANES_TARGET static Vector flip(Vector a) { return _mm256_xor_si256(a, ones()); }
    PIXSMOOTH_LANES_TARGET static Vector select(Vector mask, Vector ifSet, Vector ifClear) {
        return _mm256_blendv_epi8(ifClear, ifSet, mask);
    }
    PIXSMOOTH_LANES_TARGET static std::uint32_t laneBits(Vector mask) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
    }

    // As with SSE2, but within each half of 128 bits: the low half holds
    // lanes 0 to 15, the high half lanes 16 to 31.
    template <int bits> PIXSMOOTH_LANES_TARGET static Vector interleaveLow(Vector a, Vector b) {
        if constexpr (bits == 8) {
            return _mm256_unpacklo_epi8(a, b);
        } else if constexpr (bits == 16) {
            return _mm256_unpacklo_epi16(a, b);
        } else {
            return _mm256_unpacklo_epi32(a, b);
        }
    }
    template <int bits> PIXSMOOTH_LANES_TARGET static Vector interleaveHigh(Vector a, Vector b) {
        if constexpr (bits == 8) {
            return _mm256_unpackhi_epi8(a, b);
        } else if constexpr (bits == 16) {
            return _mm256_unpackhi_epi16(a, b);
        } else {
            return _mm256_unpackhi_epi32(a, b);
        }
    }
    // The words of lanes 2 pair and 2 pair + 1 in the low half, of the same
    // lanes plus sixteen in the high half.
    PIXSMOOTH_LANES_TARGET static void storeWordPair(Vector pairsOfWords, std::ptrdiff_t pair,
                                                     std::uint64_t* words) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * pair),
                         _mm256_castsi256_si128(pairsOfWords));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 16 + 2 * pair),
                         _mm256_extracti128_si256(pairsOfWords, 1));
    }

    // Eight colours a gather, the palette's entries being four bytes each, as
    // a Pixel is.
    PIXSMOOTH_LANES_TARGET static void fillColors(Vector indices, const FilterPalette& palette,
                                                  Pixel* out) {
        static_assert(sizeof(palette.entries[0]) == sizeof(Pixel));
        const int* const colors = reinterpret_cast<const int*>(palette.entries.data());
        const __m128i halves[2] = {_mm256_castsi256_si128(indices),
                                   _mm256_extracti128_si256(indices, 1)};
        for (std::ptrdiff_t half = 0; half < 2; ++half) {
            for (std::ptrdiff_t quarter = 0; quarter < 2; ++quarter) {
                const __m128i eight = quarter == 0 ? halves[half] : _mm_srli_si128(halves[half], 8);
                const __m256i colorsOfEight =
                    _mm256_i32gather_epi32(colors, _mm256_cvtepu8_epi32(eight), sizeof(Pixel));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * half + 8 * quarter),
                                    colorsOfEight);
            }
        }
    }
};

} // namespace

} // namespace pixsmooth::detail

#include "filter/lane_groups.hpp"

namespace pixsmooth::detail {

void blendGroupsAvx2(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride, std::ptrdiff_t step,
                     int first, int last, Pixel* out, const BlendTables& tables,
                     BlendScratch& scratch) {
    blendGroups(rowIndices, rowStride, step, first, last, out, tables, scratch);
}
} // namespace pixsmooth::detail

#endif
