// SPDX-License-Identifier: MIT
#include "filter/pixel_blend.hpp"

#include "rules/neighbourhood_code.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// The vector code needs no more than SSE2, which every x86-64 processor has;
// elsewhere, or built with PIXSMOOTH_NO_VECTOR_CODE, the portable code runs.
#if defined(__SSE2__) && !defined(PIXSMOOTH_NO_VECTOR_CODE)
#define PIXSMOOTH_SSE2 1
#include <emmintrin.h>
#endif

namespace pixsmooth::detail {

namespace {

constexpr int fullShare = 100;

std::uint64_t loadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

using Neighbourhood = std::array<std::uint8_t, neighbourCount>;

// The indices at the nine positions, in the order of their code bits.
Neighbourhood gatherNeighbourhood(const std::uint8_t* p, std::ptrdiff_t rowStride,
                                  std::ptrdiff_t step) {
    Neighbourhood neighbourhood;
    for (int position = 0; position < neighbourCount; ++position) {
        const std::ptrdiff_t row = rowOfPosition(position) - 1;
        const std::ptrdiff_t column = columnOfPosition(position) - 1;
        neighbourhood[position] = p[column * step + row * rowStride];
    }
    return neighbourhood;
}

Pixel paletteColor(const FilterPalette& palette, std::uint8_t index) {
    const auto& entry = palette.entries[index];
    return Pixel(entry[0], entry[1], entry[2], entry[3]);
}

struct WeightedIndex {
    std::uint8_t index;
    int weight;
};

// Every index of the neighbourhood whose code has a weight. Only indices
// present can have one: an absent index has code 0, which never does.
struct WeightedIndices {
    std::array<WeightedIndex, neighbourCount> entries;
    int count = 0;
    int total = 0;
};

// The code of the positions at which an index occurs.
class CodeFinder {
  public:
#if defined(PIXSMOOTH_SSE2)
    // Lane k holds the index at the position of code bit k, so that the lane
    // mask of a compare is the code.
    explicit CodeFinder(const Neighbourhood& neighbourhood) {
        alignas(16) std::array<std::uint8_t, 16> lanes{};
        for (int position = 0; position < neighbourCount; ++position) {
            lanes[std::countr_zero(unsigned(bitOfPosition(position)))] = neighbourhood[position];
        }
        lanes_ = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.data()));
    }

    int codeOf(std::uint8_t index) const {
        const __m128i same = _mm_cmpeq_epi8(lanes_, _mm_set1_epi8(static_cast<char>(index)));
        return _mm_movemask_epi8(same) & allPositionsCode;
    }

  private:
    __m128i lanes_;
#else
    explicit CodeFinder(const Neighbourhood& neighbourhood) : neighbourhood_(neighbourhood) {}

    int codeOf(std::uint8_t index) const {
        int code = 0;
        for (int position = 0; position < neighbourCount; ++position) {
            code |= int{neighbourhood_[position] == index} * bitOfPosition(position);
        }
        return code;
    }

  private:
    const Neighbourhood& neighbourhood_;
#endif
};

// Takes the distinct indices in the order of their first positions. The
// codes of all nine positions are found independently of each other, and
// each index is taken at its first position, the highest bit of its code,
// without a branch on the picture's data.
WeightedIndices findWeightedIndices(const Neighbourhood& neighbourhood,
                                    const WeightTable& weights) {
    WeightedIndices weighted;
    const CodeFinder codes(neighbourhood);
    for (int position = 0; position < neighbourCount; ++position) {
        const std::uint8_t index = neighbourhood[position];
        const int code = codes.codeOf(index);
        const bool firstPosition = code < 2 * bitOfPosition(position);
        const int weight = weights[code];
        const bool counts = firstPosition && weight != noWeight;
        weighted.entries[weighted.count] = {index, weight};
        weighted.count += int{counts};
        weighted.total += counts ? weight : 0;
    }
    return weighted;
}

// The shares of the weighted indices, each truncated on its own, added to
// `mixed` modulo 256.
template <typename Divide>
void addWeightedShares(const FilterPalette& palette, const WeightedIndices& weighted, Divide divide,
                       std::array<std::uint8_t, 3>& mixed) {
    for (int i = 0; i < weighted.count; ++i) {
        const auto& color = palette.entries[weighted.entries[i].index];
        const int weight = weighted.entries[i].weight;
        for (int component = 0; component < 3; ++component) {
            mixed[component] = static_cast<std::uint8_t>(
                mixed[component] + static_cast<std::uint8_t>(divide(color[component] * weight)));
        }
    }
}

// Each share is truncated on its own; the components add up modulo 256. The
// sum does not depend on the order of the terms.
Pixel mixOpaqueColors(const FilterPalette& palette, std::uint8_t centre,
                      const WeightedIndices& weighted) {
    std::array<std::uint8_t, 3> mixed{};
    if (weighted.total > fullShare) {
        const int divisor = weighted.total;
        addWeightedShares(
            palette, weighted, [divisor](int share) { return share / divisor; }, mixed);
        return Pixel(mixed[0], mixed[1], mixed[2], 255);
    }
    // The usual case, a division by a constant, which costs far less.
    const auto& centreColor = palette.entries[centre];
    const int centreShare = fullShare - weighted.total;
    for (int component = 0; component < 3; ++component) {
        mixed[component] =
            static_cast<std::uint8_t>(centreColor[component] * centreShare / fullShare);
    }
    addWeightedShares(
        palette, weighted, [](int share) { return share / fullShare; }, mixed);
    return Pixel(mixed[0], mixed[1], mixed[2], 255);
}

// A neighbourhood with transparency: the same shares, taken of premultiplied
// colours, with alpha blended alike. With D = 100 x divisor, the centre's
// share weighs k = (100 - total) x divisor and each weighted index k =
// 100 x weight, so that the k add up to D; then
//   alpha = (sum k a + D / 2) / D and colour = (sum k a c + A / 2) / A,
// where A = sum k a, all in integers, rounded to nearest. A fully transparent
// result is (0, 0, 0, 0). Each result lies between the smallest and the
// largest of what it is mixed from, and a colour under alpha 0 adds nothing.
Pixel mixTranslucentColors(const FilterPalette& palette, std::uint8_t centre,
                           const WeightedIndices& weighted) {
    const std::int64_t divisor = weighted.total < fullShare ? fullShare : weighted.total;
    const std::int64_t whole = fullShare * divisor;
    std::int64_t alphaSum = 0;
    std::array<std::int64_t, 3> colorSums{};
    const auto add = [&](const std::array<std::uint8_t, 4>& color, std::int64_t share) {
        const std::int64_t weightedAlpha = share * color[3];
        alphaSum += weightedAlpha;
        for (int component = 0; component < 3; ++component) {
            colorSums[component] += weightedAlpha * color[component];
        }
    };
    if (weighted.total < fullShare) {
        add(palette.entries[centre], (fullShare - weighted.total) * divisor);
    }
    for (int i = 0; i < weighted.count; ++i) {
        add(palette.entries[weighted.entries[i].index],
            std::int64_t{fullShare} * weighted.entries[i].weight);
    }
    const auto alpha = static_cast<std::uint8_t>((alphaSum + whole / 2) / whole);
    if (alpha == 0) {
        return Pixel(0, 0, 0, 0);
    }
    std::array<std::uint8_t, 3> mixed;
    for (int component = 0; component < 3; ++component) {
        mixed[component] =
            static_cast<std::uint8_t>((colorSums[component] + alphaSum / 2) / alphaSum);
    }
    return Pixel(mixed[0], mixed[1], mixed[2], alpha);
}

bool allOpaque(const Neighbourhood& neighbourhood, const BlendTables& tables) {
    bool opaque = true;
    for (std::uint8_t index : neighbourhood) {
        opaque &= tables.palette.entries[index][3] == 255;
    }
    return opaque;
}

// The colour of a neighbourhood whose weighted indices are known; `opaque`
// tells whether all its colours are opaque.
Pixel blendWeighted(std::uint8_t centre, const WeightedIndices& weighted, bool opaque,
                    const FilterPalette& palette) {
    if (weighted.count == 0) {
        return paletteColor(palette, centre);
    }
    // A single weighted index with weight 0 gives its own colour.
    if (weighted.count == 1 && weighted.total == 0) {
        return paletteColor(palette, weighted.entries[0].index);
    }
    return opaque ? mixOpaqueColors(palette, centre, weighted)
                  : mixTranslucentColors(palette, centre, weighted);
}

Pixel blendNeighbourhood(const Neighbourhood& neighbourhood, const BlendTables& tables) {
    const std::uint8_t centre = neighbourhood[centrePosition];
    if (tables.shortcuts.uniformKeepsCentre) {
        bool uniform = true;
        for (std::uint8_t index : neighbourhood) {
            uniform &= index == centre;
        }
        if (uniform) {
            return paletteColor(tables.palette, centre);
        }
    }
    return blendWeighted(centre, findWeightedIndices(neighbourhood, tables.weights),
                         !tables.translucent || allOpaque(neighbourhood, tables), tables.palette);
}

// Tells whether the nine indices of a neighbourhood all differ. Each index
// seen is stamped with the pixel's number, so no branch depends on the
// indices. When they all differ, every code has a single position.
class RepeatFinder {
  public:
    bool allDiffer(const Neighbourhood& neighbourhood) {
        ++stamp_;
        bool repeated = false;
        for (std::uint8_t index : neighbourhood) {
            repeated |= seenAt_[index] == stamp_;
            seenAt_[index] = stamp_;
        }
        return !repeated;
    }

  private:
    std::array<std::uint32_t, 256> seenAt_{};
    std::uint32_t stamp_ = 0;
};

// How many pixels from x on, before `last`, have a neighbourhood of the
// centre's index only, found eight columns of the three rows at a time. The
// columns read stay within those of the pixels' neighbourhoods.
int uniformRunLength(const std::uint8_t* rowIndices, std::ptrdiff_t rowStride, int step, int x,
                     int last) {
    constexpr int wordColumns = sizeof(std::uint64_t);
    const int pixelsPerWord = wordColumns - 2 * step;
    const std::uint64_t centreWord = rowIndices[x] * 0x0101010101010101ull;
    int run = 0;
    while (x + run + pixelsPerWord <= last) {
        const std::uint8_t* window = rowIndices + x + run - step;
        if (loadWord(window - rowStride) != centreWord || loadWord(window) != centreWord ||
            loadWord(window + rowStride) != centreWord) {
            break;
        }
        run += pixelsPerWord;
    }
    return run;
}

bool hasTransparency(const FilterPalette& palette) {
    for (int i = 0; i < palette.count; ++i) {
        if (palette.entries[i][3] != 255) {
            return true;
        }
    }
    return false;
}

#if defined(PIXSMOOTH_SSE2)

// Sixteen neighbouring pixels of a row are classified at once, each lane of
// a 16-byte vector holding one pixel's index at one position.
constexpr int groupPixels = 16;
constexpr unsigned allLanes = (1u << groupPixels) - 1;

// The only position whose bit does not fit a byte.
constexpr int highBitPosition = 0;
static_assert(bitOfPosition(highBitPosition) == 256 && bitOfPosition(highBitPosition + 1) == 128);

// One value per lane; wrapped, since the vector type's attributes do not
// carry into a template argument.
struct Lanes {
    __m128i bytes;
};
using NineLanes = std::array<Lanes, neighbourCount>;

__m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

unsigned laneBits(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// The positions at which `index` stands, lane by lane.
NineLanes positionsOf(__m128i index, const NineLanes& at) {
    NineLanes positions;
    for (int position = 0; position < neighbourCount; ++position) {
        positions[position].bytes = _mm_cmpeq_epi8(at[position].bytes, index);
    }
    return positions;
}

// One index per pixel and the code of its positions, bits 0 to 7 in a lane
// and bit 8 in a lane mask.
struct IndexAndCode {
    alignas(16) std::array<std::uint8_t, groupPixels> indices;
    alignas(16) std::array<std::uint8_t, groupPixels> lowCodes;
    unsigned highCodeBits = 0;

    IndexAndCode() = default;
    IndexAndCode(__m128i index, const NineLanes& positions) {
        __m128i lowCode = _mm_setzero_si128();
        for (int position = 0; position < neighbourCount; ++position) {
            const __m128i same = positions[position].bytes;
            if (position == highBitPosition) {
                highCodeBits = laneBits(same);
            } else {
                lowCode = _mm_or_si128(
                    lowCode,
                    _mm_and_si128(same, _mm_set1_epi8(static_cast<char>(bitOfPosition(position)))));
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(indices.data()), index);
        _mm_store_si128(reinterpret_cast<__m128i*>(lowCodes.data()), lowCode);
    }

    int code(int lane) const {
        const int highBit = (highCodeBits >> lane & 1u) != 0 ? bitOfPosition(highBitPosition) : 0;
        return lowCodes[lane] | highBit;
    }
};

// Bit i of each mask tells about pixel i of the group.
struct GroupClasses {
    unsigned keepCentre = 0;     // a shortcut keeps the centre's colour
    unsigned twoIndices = 0;     // the centre's index and others[i], nothing else
    unsigned oneRepeated = 0;    // every index but repeated's occurs once
    bool oneCentreIndex = false; // all sixteen centres have the same index
    IndexAndCode centre;
    IndexAndCode repeated;
    // The index beside the centre's in two-index lanes; its code is the
    // complement of the centre's.
    alignas(16) std::array<std::uint8_t, groupPixels> others;
};

// Which positions hold an index that also occurs at another position.
NineLanes findRepeats(const NineLanes& at) {
    NineLanes repeats;
    repeats.fill({_mm_setzero_si128()});
    for (int first = 0; first < neighbourCount; ++first) {
        for (int second = first + 1; second < neighbourCount; ++second) {
            const __m128i same = _mm_cmpeq_epi8(at[first].bytes, at[second].bytes);
            repeats[first].bytes = _mm_or_si128(repeats[first].bytes, same);
            repeats[second].bytes = _mm_or_si128(repeats[second].bytes, same);
        }
    }
    return repeats;
}

// The index at the lowest of the positions whose mark is `wanted`, where
// there is one.
template <bool wanted> __m128i lowestWhere(const NineLanes& at, const NineLanes& marks) {
    __m128i found = at[neighbourCount - 1].bytes;
    for (int position = neighbourCount - 2; position >= 0; --position) {
        found = wanted ? select(marks[position].bytes, at[position].bytes, found)
                       : select(marks[position].bytes, found, at[position].bytes);
    }
    return found;
}

// Lanes in which every position is marked in `first` or in `second`.
unsigned everywhereEither(const NineLanes& first, const NineLanes& second) {
    __m128i either = _mm_set1_epi8(-1);
    for (int position = 0; position < neighbourCount; ++position) {
        either = _mm_and_si128(either, _mm_or_si128(first[position].bytes, second[position].bytes));
    }
    return laneBits(either);
}

// Lanes in which every position is marked.
unsigned everywhere(const NineLanes& marks) {
    return everywhereEither(marks, marks);
}

GroupClasses classifyGroup(const std::uint8_t* p, std::ptrdiff_t rowStride, std::ptrdiff_t step,
                           const BlendTables& tables) {
    NineLanes at;
    for (int position = 0; position < neighbourCount; ++position) {
        const std::ptrdiff_t row = rowOfPosition(position) - 1;
        const std::ptrdiff_t column = columnOfPosition(position) - 1;
        at[position].bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + column * step + row * rowStride));
    }
    GroupClasses classes;
    const __m128i centre = at[centrePosition].bytes;
    const NineLanes isCentre = positionsOf(centre, at);
    classes.centre = IndexAndCode(centre, isCentre);
    const unsigned uniformLanes = everywhere(isCentre);
    const __m128i other = lowestWhere<false>(at, isCentre);
    const NineLanes isOther = positionsOf(other, at);
    classes.twoIndices = everywhereEither(isCentre, isOther) & ~uniformLanes;
    _mm_store_si128(reinterpret_cast<__m128i*>(classes.others.data()), other);
    if (tables.shortcuts.uniformKeepsCentre) {
        classes.keepCentre = uniformLanes;
    }
    // With no weight on single positions, an index that occurs once adds
    // nothing but its opacity, so neighbourhoods of opaque colours in which
    // one index repeats depend on that index, its code and the centre only.
    if (tables.shortcuts.allDifferentKeepsCentre &&
        (uniformLanes | classes.twoIndices) != allLanes) {
        const NineLanes repeats = findRepeats(at);
        __m128i anyRepeat = _mm_setzero_si128();
        for (const Lanes& position : repeats) {
            anyRepeat = _mm_or_si128(anyRepeat, position.bytes);
        }
        const unsigned allDiffer = ~laneBits(anyRepeat) & allLanes;
        classes.keepCentre |= allDiffer;
        if (!tables.translucent) {
            const __m128i repeated = lowestWhere<true>(at, repeats);
            const NineLanes isRepeated = positionsOf(repeated, at);
            NineLanes single;
            for (int position = 0; position < neighbourCount; ++position) {
                single[position].bytes = _mm_xor_si128(repeats[position].bytes, _mm_set1_epi8(-1));
            }
            classes.oneRepeated = everywhereEither(single, isRepeated) &
                                  ~(allDiffer | uniformLanes | classes.twoIndices);
            if (classes.oneRepeated != 0) {
                classes.repeated = IndexAndCode(repeated, isRepeated);
            }
        }
    }
    classes.oneCentreIndex =
        laneBits(_mm_cmpeq_epi8(centre, _mm_set1_epi8(static_cast<char>(p[0])))) == allLanes;
    return classes;
}

// Whether the neighbourhoods of all sixteen pixels from `p` on hold p[0]
// only: two overlapping loads cover the columns of a row.
bool allOneIndex(const std::uint8_t* p, std::ptrdiff_t rowStride, std::ptrdiff_t step) {
    const __m128i index = _mm_set1_epi8(static_cast<char>(p[0]));
    __m128i same = _mm_set1_epi8(-1);
    for (const std::ptrdiff_t row : {-rowStride, std::ptrdiff_t{0}, rowStride}) {
        for (const std::ptrdiff_t column : {-step, step}) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + row + column));
            same = _mm_and_si128(same, _mm_cmpeq_epi8(bytes, index));
        }
    }
    return laneBits(same) == allLanes;
}

// A neighbourhood of opaque colours in which only `repeated` occurs more
// than once, while single positions have no weight.
Pixel blendOneRepeated(std::uint8_t centre, std::uint8_t repeated, int repeatedCode,
                       const BlendTables& tables) {
    WeightedIndices weighted;
    if (const int weight = tables.weights[repeatedCode]; weight != noWeight) {
        weighted.entries[0] = {repeated, weight};
        weighted.count = 1;
        weighted.total = weight;
    }
    return blendWeighted(centre, weighted, true, tables.palette);
}

// The sixteen pixels from `p` on; the neighbourhoods of all must lie inside
// the index map.
void blendGroup(const std::uint8_t* p, std::ptrdiff_t rowStride, std::ptrdiff_t step, Pixel* out,
                const BlendTables& tables, BlendScratch& scratch) {
    // Most groups of a pixel-art picture lie in a flat area.
    if (tables.shortcuts.uniformKeepsCentre && allOneIndex(p, rowStride, step)) {
        std::fill(out, out + groupPixels, paletteColor(tables.palette, p[0]));
        return;
    }
    const GroupClasses classes = classifyGroup(p, rowStride, step, tables);
    if (classes.keepCentre == allLanes && classes.oneCentreIndex) {
        std::fill(out, out + groupPixels, paletteColor(tables.palette, p[0]));
        return;
    }
    for (int i = 0; i < groupPixels; ++i) {
        const unsigned lane = 1u << i;
        const std::uint8_t centre = classes.centre.indices[i];
        if ((classes.keepCentre & lane) != 0) {
            out[i] = paletteColor(tables.palette, centre);
        } else if ((classes.twoIndices & lane) != 0) {
            out[i] =
                scratch.blendTwoIndices(centre, classes.others[i], classes.centre.code(i), tables);
        } else if ((classes.oneRepeated & lane) != 0) {
            out[i] = blendOneRepeated(centre, classes.repeated.indices[i], classes.repeated.code(i),
                                      tables);
        } else {
            out[i] = blendNeighbourhood(gatherNeighbourhood(p + i, rowStride, step), tables);
        }
    }
}

#endif

} // namespace

BlendShortcuts BlendShortcuts::allowedBy(const WeightTable& weights) {
    BlendShortcuts shortcuts;
    shortcuts.uniformKeepsCentre = weights[allPositionsCode] == noWeight;
    shortcuts.allDifferentKeepsCentre = true;
    for (int position = 0; position < neighbourCount; ++position) {
        shortcuts.allDifferentKeepsCentre &= weights[bitOfPosition(position)] == noWeight;
    }
    return shortcuts;
}

BlendTables::BlendTables(const FilterPalette& palette_, const WeightTable& weights_)
    : palette(palette_), weights(weights_), shortcuts(BlendShortcuts::allowedBy(weights_)),
      translucent(hasTransparency(palette_)) {}

Pixel blendPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                 const BlendTables& tables) {
    return blendNeighbourhood(gatherNeighbourhood(p, rowStride, step), tables);
}

void blendRowOneByOne(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
                      Pixel* out, const BlendTables& tables) {
    RepeatFinder repeats;
    for (int x = first; x < last;) {
        // Most of a pixel-art picture is flat: whole stretches keep their colour.
        if (tables.shortcuts.uniformKeepsCentre) {
            if (const int run = uniformRunLength(rowIndices, rowStride, step, x, last); run > 0) {
                const Pixel color = paletteColor(tables.palette, rowIndices[x]);
                for (const int end = x + run; x < end; ++x) {
                    out[x] = color;
                }
                continue;
            }
        }
        // Pictures of many colours have mostly neighbourhoods of nine different
        // indices, which keep the centre's colour when single positions have no
        // weight.
        const Neighbourhood neighbourhood = gatherNeighbourhood(rowIndices + x, rowStride, step);
        out[x] = tables.shortcuts.allDifferentKeepsCentre && repeats.allDiffer(neighbourhood)
                     ? paletteColor(tables.palette, rowIndices[x])
                     : blendNeighbourhood(neighbourhood, tables);
        ++x;
    }
}

Pixel BlendScratch::blendTwoIndices(std::uint8_t centre, std::uint8_t other, int centreCode,
                                    const BlendTables& tables) {
    const std::uint32_t key =
        (std::uint32_t(centreCode) << 16) | (std::uint32_t{other} << 8) | centre;
    Slot& slot = slots_[(key * 0x9E3779B1u) >> (32 - slotBits)];
    if (slot.key != key) {
        Neighbourhood neighbourhood;
        for (int position = 0; position < neighbourCount; ++position) {
            neighbourhood[position] = (centreCode & bitOfPosition(position)) != 0 ? centre : other;
        }
        slot = {key, blendNeighbourhood(neighbourhood, tables)};
    }
    return slot.color;
}

void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
              Pixel* out, const BlendTables& tables, BlendScratch& scratch) {
    int x = first;
#if defined(PIXSMOOTH_SSE2)
    // A group reads `step` columns past its last pixel, which stays inside
    // the row as long as that pixel is before `last`.
    for (; x + groupPixels <= last; x += groupPixels) {
        blendGroup(rowIndices + x, rowStride, step, out + x, tables, scratch);
    }
#else
    static_cast<void>(scratch);
#endif
    blendRowOneByOne(rowIndices, rowStride, step, x, last, out, tables);
}
} // namespace pixsmooth::detail
