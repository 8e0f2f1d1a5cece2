// SPDX-License-Identifier: MIT
#pragma once

#include "filter/pixel_blend.hpp"
#include "rules/neighbourhood_code.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The vector code needs SSE2, which every x86-64 processor has, and takes
// AVX2 where the processor has it too, chosen at run time; elsewhere, or
// built with PIXSMOOTH_NO_VECTOR_CODE, the portable code runs.
#if defined(__SSE2__) && !defined(PIXSMOOTH_NO_VECTOR_CODE)
#define PIXSMOOTH_HAS_SSE2 1
#else
#define PIXSMOOTH_HAS_SSE2 0
#endif
#if PIXSMOOTH_HAS_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define PIXSMOOTH_HAS_AVX2 1
#else
#define PIXSMOOTH_HAS_AVX2 0
#endif

namespace pixsmooth::detail {

// What the blend's units share: the blend of one neighbourhood, which the
// groups of pixels fall back on, and the groups themselves, one unit for
// each kind of lanes.

// The indices at the nine positions, in the order of their code bits.
using Neighbourhood = std::array<std::uint8_t, neighbourCount>;

inline Pixel paletteColor(const FilterPalette& palette, std::uint8_t index) {
    const auto& entry = palette.entries[index];
    return Pixel(entry[0], entry[1], entry[2], entry[3]);
}

// blendPixel of the neighbourhood.
Pixel blendNeighbourhood(const Neighbourhood& neighbourhood, const BlendTables& tables);

// blendPixel of a neighbourhood of opaque colours in which only `repeated`
// occurs more than once, at the positions of `repeatedCode`, while single
// positions have no weight.
Pixel blendOneRepeated(std::uint8_t centre, std::uint8_t repeated, int repeatedCode,
                       const BlendTables& tables);

// blendRow for rows of at least sixteen pixels (thirty-two for AVX2), in
// groups of as many pixels, the last group overlapping the one before it
// where the pixels do not divide evenly.
void blendGroupsSse2(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride, std::ptrdiff_t step,
                     int first, int last, Pixel* out, const BlendTables& tables,
                     BlendScratch& scratch);
void blendGroupsAvx2(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride, std::ptrdiff_t step,
                     int first, int last, Pixel* out, const BlendTables& tables,
                     BlendScratch& scratch);
inline constexpr int sse2GroupPixels = 16;
inline constexpr int avx2GroupPixels = 32;
} // namespace pixsmooth::detail
