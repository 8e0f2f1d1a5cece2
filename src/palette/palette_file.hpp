// SPDX-License-Identifier: MIT
#pragma once

// Palette files of text, as artists get them from palette sites and editors:
//
//   GIMP   "GIMP Palette", then lines of three decimals 0-255 and an optional
//          name; "Name:" and "Columns:" lines and "#" comments are skipped
//   JASC   "JASC-PAL", "0100", a count, then that many lines of three
//          decimals
//   hex    one RRGGBB or RRGGBBAA a line, with or without "#", in any case
//
// In all of them a UTF-8 byte-order mark may come first, lines may end in
// CRLF, white space around a line is ignored, and so are blank lines among
// the colours. The colours keep the file's order, repeats included: a
// palette's indices matter to the pipelines that use it.

#include "util/failure.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pixsmooth::detail {

enum class PaletteText { Gimp, Jasc, Hex };

// The kind a file's first line tells ("GIMP Palette", "JASC-PAL"); none for
// hex, which has no mark, and for anything else.
std::optional<PaletteText> paletteTextOfContents(std::span<const std::uint8_t> bytes);

// The kind the extension of `name` tells (".gpl", ".pal", ".hex", in any
// case), or none.
std::optional<PaletteText> paletteTextOfName(std::string_view name);

// The colours of a palette file of `kind`, which must not be empty and holds
// at most 256 colours. Failures: CorruptPalette, with cause {"GIMP", "JASC"
// or "hex", "line", the line's number from 1} and what is wrong there in
// detail, or without a field for a palette of no colour; TooManyColors, with
// cause {"", "colors", how many the file holds}.
Result<std::vector<Pixel>> readPaletteText(std::span<const std::uint8_t> bytes, PaletteText kind);

// `colors` as a palette: CorruptPalette for none, TooManyColors above 256,
// as readPaletteText fails. For palettes of any source, pictures included.
Result<std::vector<Pixel>> checkedPalette(std::vector<Pixel> colors);

} // namespace pixsmooth::detail
