// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <utility>

namespace pixsmooth::detail {

// The one TGA decoder: its entries and the header helpers of the table of
// picture formats. The decoder's other headers (header, byte sources, pixel
// decoders, orientation, bands, problem) are for src/tga/ and the tests
// alone.
namespace tga {

// What the classic run and the public decodeTga have always read under: no
// memory limit, which belongs to the extended interface.
inline constexpr std::uint64_t noMemoryLimit = std::numeric_limits<std::uint64_t>::max();

struct Policy {
    // Which kinds of file are taken. The classic policy gives no detail with
    // its failures, as its messages never had any.
    TgaPolicy kinds = TgaPolicy::Any;
    // The most bytes the decoded pixels may take (PictureTooLarge above).
    std::uint64_t memoryLimit = defaultMemoryLimit;
};

// The classic run's policy and the public decodeTga's.
inline constexpr Policy classicPolicy{TgaPolicy::Classic, noMemoryLimit};

// Decodes the TGA file held in `bytes` under `policy`. The pixels come out
// top row first, left to right, as red, green, blue and alpha, whatever
// order the descriptor (bits 4 and 5) gives the file.
//
// The any policy takes image types 1 and 9 (colour-mapped: 8-bit indices
// into a colour map of 15-, 16-, 24- or 32-bit entries), 2 and 10 (true
// colour of 15, 16, 24 or 32 bits) and 3 and 11 (8-bit grey, or 16-bit grey
// then alpha); types 9, 10 and 11 are run-length encoded, with packets that
// may cross rows. The classic policy takes type 2 of 24 bits only: every
// other image type is FormatNotSupported, every other depth
// ModeNotSupported.
//
// Alpha follows the descriptor's alpha-bit count (bits 0 to 3): 32-bit
// pixels and colour-map entries take their fourth byte as alpha only when it
// is 8, 16-bit ones their top bit only when it is 1; anything else, and
// every 15-bit, 24-bit and 8-bit grey pixel, is opaque. A 16-bit grey
// pixel's second byte is its alpha whatever the count.
//
// Failures: Truncated when the file ends before the data its header
// announces; FormatNotSupported for image type 0, an unknown image type or
// a colour-map type other than 0 and 1; ModeNotSupported for a depth the
// type does not come in; CorruptPicture, with the detail saying what, for a
// colour-mapped picture without a colour map, a colour index outside the
// colour map and a run-length packet past the picture's end; PictureTooLarge
// when the decoded pixels would take more than the policy's memory limit
// (checked before they are allocated, after the checks above);
// NotEnoughMemory when the pixels cannot be allocated. A width or height of
// 0 gives an empty picture.
Result<Image> decodeTga(std::span<const std::uint8_t> bytes, const Policy& policy);

// A picture as readTgaFile gives it: as an Image, but in storage that is not
// cleared before the decoding writes every pixel, which would cost a pass
// over the picture on one thread before the bands' threads fill it.
struct BufferedPicture {
    int width = 0;
    int height = 0;
    PixelBuffer pixels;
};

// Decodes the TGA file at `path` under `policy`, as decodeTga does:
// Failure::CannotRead when it cannot be opened or reading fails. A big
// regular file's rows are read in bands on several threads where enough
// cores are usable.
Result<BufferedPicture> readTgaFile(const std::string& path, const Policy& policy);

// The most bytes a file of the header at the start of `start` can use under
// the any policy: the header, image ID, colour map and every pixel as
// stored, at worst (a run-length packet for each pixel) for run-length data.
// What follows (a footer, an extension area) is not read. Just the header
// for a header announcing no pixels or a kind of file that is refused.
std::uint64_t fileExtent(std::span<const std::uint8_t> start);

} // namespace tga
} // namespace pixsmooth::detail
