// SPDX-License-Identifier: MIT
#include "filter/pixel_blend.hpp"

#include "filter/neighbourhood_blend.hpp"
#include "rules/neighbourhood_code.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if PIXSMOOTH_HAS_SSE2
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
#if PIXSMOOTH_HAS_SSE2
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

// Numbers the sets of tables from 1, so that a new scratch, with 0, holds
// the colours of none.
std::uint64_t nextTablesSerial() {
    static std::atomic<std::uint64_t> serials{0};
    return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

Neighbourhood neighbourhoodOf(std::uint64_t firstEight, std::uint8_t ninth) {
    Neighbourhood neighbourhood;
    std::memcpy(neighbourhood.data(), &firstEight, sizeof firstEight);
    neighbourhood[neighbourCount - 1] = ninth;
    return neighbourhood;
}

std::uint64_t firstEightOf(const Neighbourhood& neighbourhood) {
    std::uint64_t firstEight;
    std::memcpy(&firstEight, neighbourhood.data(), sizeof firstEight);
    return firstEight;
}

// blendRow without vector code: stretches of one index are filled, pixels of
// nine different indices keep their colour where the weights allow it, and
// every other pixel takes its colour from the scratch.
void blendRowPortably(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
                      Pixel* out, const BlendTables& tables, BlendScratch& scratch) {
    RepeatFinder repeats;
    for (int x = first; x < last;) {
        if (tables.shortcuts.uniformKeepsCentre) {
            if (const int run = uniformRunLength(rowIndices, rowStride, step, x, last); run > 0) {
                std::fill(out + x, out + x + run, paletteColor(tables.palette, rowIndices[x]));
                x += run;
                continue;
            }
        }
        const Neighbourhood neighbourhood = gatherNeighbourhood(rowIndices + x, rowStride, step);
        out[x] = tables.shortcuts.allDifferentKeepsCentre && repeats.allDiffer(neighbourhood)
                     ? paletteColor(tables.palette, rowIndices[x])
                     : scratch.colorOf(firstEightOf(neighbourhood),
                                       neighbourhood[neighbourCount - 1], tables);
        ++x;
    }
}

// The lanes blendRow takes: the widest the processor has, found once.
BlendLanes widestLanes() {
    static const BlendLanes widest = canBlendWith(BlendLanes::avx2)   ? BlendLanes::avx2
                                     : canBlendWith(BlendLanes::sse2) ? BlendLanes::sse2
                                                                      : BlendLanes::portable;
    return widest;
}

} // namespace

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

// A single weighted index, when the repeated one's code has a weight.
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
      translucent(hasTransparency(palette_)), serial(nextTablesSerial()) {}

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

void BlendScratch::keepFor(const BlendTables& tables) {
    if (tablesSerial_ != tables.serial) {
        slots_.fill(Slot{0, emptyNinth, {}});
        tablesSerial_ = tables.serial;
    }
}

Pixel BlendScratch::colorOnMiss(Slot* set, std::uint64_t firstEight, std::uint8_t ninth,
                                const BlendTables& tables) {
    if (!set[1].holds(firstEight, ninth)) {
        const Pixel color = blendNeighbourhood(neighbourhoodOf(firstEight, ninth), tables);
        set[1] = {firstEight, ninth, {color.red, color.green, color.blue, color.alpha}};
    }
    std::swap(set[0], set[1]);
    return set[0].pixel();
}

bool canBlendWith(BlendLanes lanes) {
    switch (lanes) {
    case BlendLanes::portable:
        return true;
    case BlendLanes::sse2:
        return PIXSMOOTH_HAS_SSE2 != 0;
    case BlendLanes::avx2:
#if PIXSMOOTH_HAS_AVX2
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }
    return false;
}

void blendRowWith(BlendLanes lanes, const std::uint8_t* rowIndices, int rowStride, int step,
                  int first, int last, Pixel* out, const BlendTables& tables,
                  BlendScratch& scratch) {
    scratch.keepFor(tables);
    // A row too short for a group of the lanes is taken by the next narrower.
    if (lanes == BlendLanes::avx2 && last - first < avx2GroupPixels) {
        lanes = BlendLanes::sse2;
    }
    if (lanes == BlendLanes::sse2 && last - first < sse2GroupPixels) {
        lanes = BlendLanes::portable;
    }
    switch (lanes) {
#if PIXSMOOTH_HAS_AVX2
    case BlendLanes::avx2:
        blendGroupsAvx2(rowIndices, rowStride, step, first, last, out, tables, scratch);
        return;
#endif
#if PIXSMOOTH_HAS_SSE2
    case BlendLanes::sse2:
        blendGroupsSse2(rowIndices, rowStride, step, first, last, out, tables, scratch);
        return;
#endif
    default:
        break;
    }
    blendRowPortably(rowIndices, rowStride, step, first, last, out, tables, scratch);
}

void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
              Pixel* out, const BlendTables& tables, BlendScratch& scratch) {
    blendRowWith(widestLanes(), rowIndices, rowStride, step, first, last, out, tables, scratch);
}
} // namespace pixsmooth::detail
