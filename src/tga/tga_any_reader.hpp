// SPDX-License-Identifier: MIT
#pragma once

#include "util/memory_limit.hpp"

#include <cstdint>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <utility>

namespace pixsmooth::detail {

namespace tga {

// Reads a TGA file of any common kind held in memory, with its alpha: the
// TGA decoder under the any policy.
//
// Image types 1 and 9 (colour-mapped: 8-bit indices into a colour map of
// 15-, 16-, 24- or 32-bit entries), 2 and 10 (true colour of 15, 16, 24 or 32
// bits) and 3 and 11 (8-bit grey); types 9, 10 and 11 are run-length encoded,
// with packets that may cross rows. The pixels come out top row first, left
// to right, as red, green, blue and alpha, whatever order the descriptor
// (bits 4 and 5) gives the file.
//
// Alpha follows the descriptor's alpha-bit count (bits 0 to 3): 32-bit
// pixels and colour-map entries take their fourth byte as alpha only when it
// is 8, 16-bit ones their top bit only when it is 1; anything else, and
// every 15-bit, 24-bit and grey pixel, is opaque.
//
// Failures: Truncated when the file ends before the data its header
// announces; FormatNotSupported for image type 0, an unknown image type or
// a colour-map type other than 0 and 1; ModeNotSupported for a depth the
// type does not come in; CorruptPicture, with the detail saying what, for a
// colour-mapped picture without a colour map, a colour index outside the
// colour map and a run-length packet past the picture's end; PictureTooLarge
// when the decoded pixels would take more than `memoryLimit` bytes (checked
// before they are allocated, after the checks above); NotEnoughMemory when
// the pixels cannot be allocated. A width or height of 0 gives an empty
// picture.
pixsmooth::Result<pixsmooth::Image> decodeAnyTga(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t memoryLimit = defaultMemoryLimit);

// The width and height that the header at the start of a file announces;
// none while `start` is shorter than a header, or for a kind of file that is
// refused, so that its refusal is told rather than its size.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
announcedSize(std::span<const std::uint8_t> start);

// The most bytes a file of the header at the start of `start` can use: the
// header, image ID, colour map and every pixel as stored, at worst (a
// run-length packet for each pixel) for run-length data. What follows (a
// footer, an extension area) is not read. Just the header for a header
// announcing no pixels or a kind of file that is refused.
std::uint64_t fileExtent(std::span<const std::uint8_t> start);

} // namespace tga
} // namespace pixsmooth::detail
