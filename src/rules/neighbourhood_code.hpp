// SPDX-License-Identifier: MIT
#pragma once

namespace pixsmooth::detail {

// The 9-bit code of a set of positions of a 3x3 neighbourhood, the one
// definition that the weight table and the blend share. Positions are
// numbered column by column from the top-left (top-left 0, left 1,
// bottom-left 2, top 3, centre 4, ...), and position k has the bit 2^(8 - k):
// top-left 256, left 128, bottom-left 64, top 32, centre 16, bottom 8,
// top-right 4, right 2, bottom-right 1. The inverted set has code 511 - code.

inline constexpr int neighbourCount = 9;
inline constexpr int centrePosition = 4;
inline constexpr int allPositionsCode = 511;

constexpr int positionAt(int row, int column) {
    return column * 3 + row;
}
constexpr int rowOfPosition(int position) {
    return position % 3;
}
constexpr int columnOfPosition(int position) {
    return position / 3;
}
constexpr int bitOfPosition(int position) {
    return 1 << (neighbourCount - 1 - position);
}

// The bit of a pattern cell, cells being numbered row by row from the top-left.
constexpr int codeOfCell(int cell) {
    return bitOfPosition(positionAt(cell / 3, cell % 3));
}

static_assert(bitOfPosition(positionAt(0, 0)) == 256 && bitOfPosition(positionAt(1, 0)) == 128 &&
              bitOfPosition(positionAt(2, 0)) == 64 && bitOfPosition(positionAt(0, 1)) == 32 &&
              bitOfPosition(centrePosition) == 16 && bitOfPosition(positionAt(2, 1)) == 8 &&
              bitOfPosition(positionAt(0, 2)) == 4 && bitOfPosition(positionAt(1, 2)) == 2 &&
              bitOfPosition(positionAt(2, 2)) == 1);
} // namespace pixsmooth::detail
