// SPDX-License-Identifier: MIT
// The blend of a row in groups of pixels, written once for every width of
// lanes. A lane unit (blend_sse2.cpp, blend_avx2.cpp) defines
// PIXSMOOTH_LANES_TARGET, the attribute that gives a function the
// processor's features it needs, and the type Lanes in an unnamed namespace
// of pixsmooth::detail, then includes this file, whose code has internal
// linkage in each unit and so never mixes the two.
//
// A group is Lanes::count neighbouring pixels of a row, each lane of a vector
// holding one pixel's index at one position. The group is classified with
// compares, its outputs are filled with the centres' colours, and only the
// pixels that need a blend are visited, through the set bits of lane masks.
#pragma once

#include "filter/neighbourhood_blend.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if !defined(PIXSMOOTH_LANES_TARGET)
#error "a lane unit defines PIXSMOOTH_LANES_TARGET and Lanes before it includes this file"
#endif

namespace pixsmooth::detail {

namespace {

using Vector = Lanes::Vector;
using LaneMask = std::uint32_t;
constexpr int groupPixels = Lanes::count;
static_assert(groupPixels <= 32);
constexpr LaneMask allLanes = groupPixels == 32 ? ~LaneMask{0} : (LaneMask{1} << groupPixels) - 1;

// One value per lane; wrapped, since the vector type's attributes do not
// carry into a template argument.
struct LaneVector {
    Vector bytes;
};
using NineLanes = std::array<LaneVector, neighbourCount>;

// The only position whose bit does not fit a byte.
constexpr int highBitPosition = 0;
static_assert(bitOfPosition(highBitPosition) == 256 && bitOfPosition(highBitPosition + 1) == 128);

// Calls visit(lane) for every set bit of `lanes`, lowest first: a loop over
// the lanes that need it, with no branch per pixel.
template <typename Visit> void forEachLane(LaneMask lanes, Visit visit) {
    for (; lanes != 0; lanes &= lanes - 1) {
        visit(std::countr_zero(lanes));
    }
}

PIXSMOOTH_LANES_TARGET NineLanes loadPositions(const std::uint8_t* p, std::ptrdiff_t rowStride,
                                               std::ptrdiff_t step) {
    NineLanes at;
    for (int position = 0; position < neighbourCount; ++position) {
        const std::ptrdiff_t row = rowOfPosition(position) - 1;
        const std::ptrdiff_t column = columnOfPosition(position) - 1;
        at[position].bytes = Lanes::load(p + column * step + row * rowStride);
    }
    return at;
}

// Whether the neighbourhoods of all the group's pixels from `p` on hold p[0]
// only: two overlapping loads cover the columns of a row.
PIXSMOOTH_LANES_TARGET bool allOneIndex(const std::uint8_t* p, std::ptrdiff_t rowStride,
                                        std::ptrdiff_t step) {
    const Vector index = Lanes::broadcast(p[0]);
    Vector same = Lanes::ones();
    for (const std::ptrdiff_t row : {-rowStride, std::ptrdiff_t{0}, rowStride}) {
        for (const std::ptrdiff_t column : {-step, step}) {
            same = Lanes::both(same, Lanes::equal(Lanes::load(p + row + column), index));
        }
    }
    return Lanes::laneBits(same) == allLanes;
}

// The positions at which `index` stands, lane by lane.
PIXSMOOTH_LANES_TARGET NineLanes positionsOf(Vector index, const NineLanes& at) {
    NineLanes positions;
    for (int position = 0; position < neighbourCount; ++position) {
        positions[position].bytes = Lanes::equal(at[position].bytes, index);
    }
    return positions;
}

// Lanes in which every position is marked in `first` or in `second`.
PIXSMOOTH_LANES_TARGET LaneMask everywhereEither(const NineLanes& first, const NineLanes& second) {
    Vector either = Lanes::ones();
    for (int position = 0; position < neighbourCount; ++position) {
        either = Lanes::both(either, Lanes::either(first[position].bytes, second[position].bytes));
    }
    return Lanes::laneBits(either);
}

// Which positions hold an index that also occurs at another position.
PIXSMOOTH_LANES_TARGET NineLanes findRepeats(const NineLanes& at) {
    NineLanes repeats;
    repeats.fill({Lanes::zeros()});
    for (int first = 0; first < neighbourCount; ++first) {
        for (int second = first + 1; second < neighbourCount; ++second) {
            const Vector same = Lanes::equal(at[first].bytes, at[second].bytes);
            repeats[first].bytes = Lanes::either(repeats[first].bytes, same);
            repeats[second].bytes = Lanes::either(repeats[second].bytes, same);
        }
    }
    return repeats;
}

// The index at the lowest of the positions whose mark is `wanted`, where
// there is one.
template <bool wanted>
PIXSMOOTH_LANES_TARGET Vector lowestWhere(const NineLanes& at, const NineLanes& marks) {
    Vector found = at[neighbourCount - 1].bytes;
    for (int position = neighbourCount - 2; position >= 0; --position) {
        found = wanted ? Lanes::select(marks[position].bytes, at[position].bytes, found)
                       : Lanes::select(marks[position].bytes, found, at[position].bytes);
    }
    return found;
}

// One index per pixel and the code of its positions, bits 0 to 7 in a lane
// and bit 8 in a lane mask.
struct IndexAndCode {
    std::array<std::uint8_t, groupPixels> indices;
    std::array<std::uint8_t, groupPixels> lowCodes;
    LaneMask highCodeBits = 0;

    PIXSMOOTH_LANES_TARGET void set(Vector index, const NineLanes& positions) {
        Vector lowCode = Lanes::zeros();
        for (int position = highBitPosition + 1; position < neighbourCount; ++position) {
            lowCode = Lanes::either(
                lowCode,
                Lanes::both(positions[position].bytes,
                            Lanes::broadcast(static_cast<std::uint8_t>(bitOfPosition(position)))));
        }
        highCodeBits = Lanes::laneBits(positions[highBitPosition].bytes);
        Lanes::store(indices.data(), index);
        Lanes::store(lowCodes.data(), lowCode);
    }

    int code(int lane) const {
        const int highBit = (highCodeBits >> lane & 1u) != 0 ? bitOfPosition(highBitPosition) : 0;
        return lowCodes[lane] | highBit;
    }
};

// Bit i of each mask tells about pixel i of the group; a pixel in neither
// takes the colour of its whole neighbourhood from the scratch.
struct GroupClasses {
    LaneMask keepCentre = 0;  // a shortcut keeps the centre's colour
    LaneMask oneRepeated = 0; // every index but repeated's occurs once
    IndexAndCode repeated;
};

// With no weight on single positions, neighbourhoods of nine different
// indices keep the centre's colour, and in neighbourhoods of opaque colours
// an index that occurs once adds nothing, so that those in which one index
// repeats depend on that index, its code and the centre only. Finding them
// takes 36 compares, which pictures of many colours repay. In pixel art,
// where a neighbourhood's centre nearly always occurs more than once, they
// would not: a group in which every centre does is left to the scratch.
PIXSMOOTH_LANES_TARGET void findSingleIndices(const NineLanes& at, const NineLanes& isCentre,
                                              const BlendTables& tables, GroupClasses& classes) {
    Vector centreElsewhere = Lanes::zeros();
    for (int position = 0; position < neighbourCount; ++position) {
        if (position != centrePosition) {
            centreElsewhere = Lanes::either(centreElsewhere, isCentre[position].bytes);
        }
    }
    if (Lanes::laneBits(centreElsewhere) == allLanes) {
        return;
    }
    const NineLanes repeats = findRepeats(at);
    Vector anyRepeat = Lanes::zeros();
    for (const LaneVector& position : repeats) {
        anyRepeat = Lanes::either(anyRepeat, position.bytes);
    }
    const LaneMask allDiffer = ~Lanes::laneBits(anyRepeat) & allLanes;
    classes.keepCentre |= allDiffer;
    if (tables.translucent) {
        return;
    }
    const Vector repeated = lowestWhere<true>(at, repeats);
    const NineLanes isRepeated = positionsOf(repeated, at);
    NineLanes single;
    for (int position = 0; position < neighbourCount; ++position) {
        single[position].bytes = Lanes::flip(repeats[position].bytes);
    }
    classes.oneRepeated = everywhereEither(single, isRepeated) & ~allDiffer;
    if (classes.oneRepeated != 0) {
        classes.repeated.set(repeated, isRepeated);
    }
}

PIXSMOOTH_LANES_TARGET GroupClasses classifyGroup(const NineLanes& at, const BlendTables& tables,
                                                  bool findSingles) {
    GroupClasses classes;
    const NineLanes isCentre = positionsOf(at[centrePosition].bytes, at);
    const LaneMask uniform = everywhereEither(isCentre, isCentre);
    if (tables.shortcuts.uniformKeepsCentre) {
        classes.keepCentre = uniform;
    }
    if (findSingles && uniform != allLanes) {
        findSingleIndices(at, isCentre, tables, classes);
    }
    return classes;
}

// The indices at positions 0 to 7 of each lane as the bytes of one word, by
// transposing eight vectors in three rounds of interleaving.
PIXSMOOTH_LANES_TARGET void firstEightOfEachLane(const NineLanes& at,
                                                 std::array<std::uint64_t, groupPixels>& words) {
    // pairs[2k] and pairs[2k + 1]: positions 2k and 2k + 1, lanes 0-7, 8-15.
    Vector pairs[8];
    for (std::size_t k = 0; k < 4; ++k) {
        pairs[2 * k] = Lanes::interleaveLow<8>(at[2 * k].bytes, at[2 * k + 1].bytes);
        pairs[2 * k + 1] = Lanes::interleaveHigh<8>(at[2 * k].bytes, at[2 * k + 1].bytes);
    }
    // quads[g][q]: positions 4g to 4g + 3, lanes 4q to 4q + 3.
    Vector quads[2][4];
    for (std::size_t g = 0; g < 2; ++g) {
        for (std::size_t half = 0; half < 2; ++half) {
            const Vector low = pairs[4 * g + half];
            const Vector high = pairs[4 * g + 2 + half];
            quads[g][2 * half] = Lanes::interleaveLow<16>(low, high);
            quads[g][2 * half + 1] = Lanes::interleaveHigh<16>(low, high);
        }
    }
    // Lanes 4q, 4q + 1, then 4q + 2, 4q + 3.
    for (std::ptrdiff_t q = 0; q < 4; ++q) {
        Lanes::storeWordPair(Lanes::interleaveLow<32>(quads[0][q], quads[1][q]), 2 * q,
                             words.data());
        Lanes::storeWordPair(Lanes::interleaveHigh<32>(quads[0][q], quads[1][q]), 2 * q + 1,
                             words.data());
    }
}

// The group's pixels whose colour the scratch gives, by their whole
// neighbourhoods.
PIXSMOOTH_LANES_TARGET void blendFromScratch(const NineLanes& at, LaneMask lanes, Pixel* out,
                                             const BlendTables& tables, BlendScratch& scratch) {
    std::array<std::uint64_t, groupPixels> firstEight;
    std::array<std::uint8_t, groupPixels> ninth;
    firstEightOfEachLane(at, firstEight);
    Lanes::store(ninth.data(), at[neighbourCount - 1].bytes);
    forEachLane(lanes, [&](int lane) {
        out[lane] = scratch.colorOf(firstEight[lane], ninth[lane], tables);
    });
}

PIXSMOOTH_LANES_TARGET void blendOneRepeatedLanes(Vector centre, const GroupClasses& classes,
                                                  Pixel* out, const BlendTables& tables) {
    std::array<std::uint8_t, groupPixels> centres;
    Lanes::store(centres.data(), centre);
    forEachLane(classes.oneRepeated, [&](int lane) {
        out[lane] = blendOneRepeated(centres[lane], classes.repeated.indices[lane],
                                     classes.repeated.code(lane), tables);
    });
}

// The group of pixels from `p` on; the neighbourhoods of all must lie
// inside the index map.
PIXSMOOTH_LANES_TARGET void blendGroup(const std::uint8_t* p, std::ptrdiff_t rowStride,
                                       std::ptrdiff_t step, Pixel* out, const BlendTables& tables,
                                       BlendScratch& scratch, bool findSingles) {
    // Most groups of a pixel-art picture lie in a flat area.
    if (tables.shortcuts.uniformKeepsCentre && allOneIndex(p, rowStride, step)) {
        std::fill(out, out + groupPixels, paletteColor(tables.palette, p[0]));
        return;
    }
    const NineLanes at = loadPositions(p, rowStride, step);
    const GroupClasses classes = classifyGroup(at, tables, findSingles);
    if (classes.keepCentre != 0) {
        Lanes::fillColors(at[centrePosition].bytes, tables.palette, out);
    }
    if (classes.oneRepeated != 0) {
        blendOneRepeatedLanes(at[centrePosition].bytes, classes, out, tables);
    }
    if (const LaneMask blended = allLanes & ~(classes.keepCentre | classes.oneRepeated);
        blended != 0) {
        blendFromScratch(at, blended, out, tables, scratch);
    }
}

// The pixels `first` to `last` - 1 of the row, at least one group of them.
PIXSMOOTH_LANES_TARGET void blendGroups(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride,
                                        std::ptrdiff_t step, int first, int last, Pixel* out,
                                        const BlendTables& tables, BlendScratch& scratch) {
    // Without nine colours, no neighbourhood holds nine different indices;
    // the few of one repeated index among single ones are left to the
    // scratch.
    const bool findSingles =
        tables.shortcuts.allDifferentKeepsCentre && tables.palette.count >= neighbourCount;
    // A group reads `step` columns past its last pixel, which stays inside
    // the row as long as that pixel is before `last`. The last group ends at
    // `last`, blending again some pixels of the group before it, to the same
    // colours.
    for (int x = first;; x += groupPixels) {
        const int start = std::min(x, last - groupPixels);
        blendGroup(rowIndices + start, rowStride, step, out + start, tables, scratch, findSingles);
        if (start + groupPixels >= last) {
            break;
        }
    }
}

} // namespace

} // namespace pixsmooth::detail
