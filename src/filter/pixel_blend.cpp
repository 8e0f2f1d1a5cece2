// SPDX-License-Identifier: MIT
#include "filter/pixel_blend.hpp"

#include "rules/neighbourhood_code.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// The code of the positions at which `index` occurs.
int codeOf(std::uint8_t index, const Neighbourhood& neighbourhood) {
    int code = 0;
    for (int position = 0; position < neighbourCount; ++position) {
        code |= int{neighbourhood[position] == index} * bitOfPosition(position);
    }
    return code;
}

// Takes the distinct indices in the order of their first positions; each
// index's code comes from comparing it with all nine positions, without a
// branch on the picture's data, and removes its positions from those left.
WeightedIndices findWeightedIndices(const Neighbourhood& neighbourhood,
                                    const WeightTable& weights) {
    WeightedIndices weighted;
    int positionsLeft = allPositionsCode;
    while (positionsLeft != 0) {
        // The highest bit left belongs to the first position left; a 16-bit
        // word holds the nine bits under seven unused ones.
        constexpr int unusedBits = 16 - neighbourCount;
        const int position =
            std::countl_zero(static_cast<std::uint16_t>(positionsLeft)) - unusedBits;
        const std::uint8_t index = neighbourhood[position];
        const int code = codeOf(index, neighbourhood);
        positionsLeft &= ~code;
        const int weight = weights[code];
        if (weight != noWeight) {
            weighted.entries[weighted.count++] = {index, weight};
            weighted.total += weight;
        }
    }
    return weighted;
}

// Each share is truncated on its own; the components add up modulo 256. The
// sum does not depend on the order of the terms.
Pixel mixOpaqueColors(const FilterPalette& palette, std::uint8_t centre,
                      const WeightedIndices& weighted) {
    std::array<std::uint8_t, 3> mixed{};
    const auto& centreColor = palette.entries[centre];
    const int divisor = weighted.total < fullShare ? fullShare : weighted.total;
    if (weighted.total < fullShare) {
        const int centreShare = fullShare - weighted.total;
        for (int component = 0; component < 3; ++component) {
            mixed[component] =
                static_cast<std::uint8_t>(centreColor[component] * centreShare / fullShare);
        }
    }
    for (int i = 0; i < weighted.count; ++i) {
        const auto& color = palette.entries[weighted.entries[i].index];
        const int weight = weighted.entries[i].weight;
        for (int component = 0; component < 3; ++component) {
            mixed[component] = static_cast<std::uint8_t>(
                mixed[component] + static_cast<std::uint8_t>(color[component] * weight / divisor));
        }
    }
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
    const WeightedIndices weighted = findWeightedIndices(neighbourhood, tables.weights);
    if (weighted.count == 0) {
        return paletteColor(tables.palette, centre);
    }
    // A single weighted index with weight 0 gives its own colour.
    if (weighted.count == 1 && weighted.total == 0) {
        return paletteColor(tables.palette, weighted.entries[0].index);
    }
    if (tables.translucent && !allOpaque(neighbourhood, tables)) {
        return mixTranslucentColors(tables.palette, centre, weighted);
    }
    return mixOpaqueColors(tables.palette, centre, weighted);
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

std::uint32_t filterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                          const BlendTables& tables) {
    return packedRgb(blendPixel(p, rowStride, step, tables));
}

void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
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
