// SPDX-License-Identifier: MIT
#pragma once

// PNG files in memory, through libspng: every colour type and bit depth reads
// into RGBA pixels, and pictures are written indexed where they fit in 256
// colours, else as 8-bit RGB or RGBA.

#include "pixsmooth/pixsmooth.hpp"
#include "png/png_signature.hpp"
#include "util/memory_limit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

namespace png {

// The largest side read or written, as for every picture of the tool.
inline constexpr std::uint32_t maxSide = pixsmooth::largestSide;

// Every colour type and bit depth: palette, grey, grey + alpha, RGB and RGBA
// at 1, 2, 4, 8 or 16 bits, with tRNS transparency and Adam7 interlacing.
// 16-bit samples keep their high byte, lower depths are scaled to 0..255;
// gamma is not applied. Pixels come out top row first. The file ends at
// IEND: what follows is not read. An ancillary chunk whose CRC does not
// match is dropped.
//
// Failures: FormatNotSupported without the signature, CorruptPicture for a
// damaged or inconsistent file (detail: "PNG: " and libspng's reason), a
// critical chunk's CRC error, and a tRNS chunk longer than the palette or
// of the wrong length for the colour type,
// ModeNotSupported for more than maxSide pixels on a side, PictureTooLarge
// when the decoded pixels would take more than `memoryLimit` bytes (checked
// before they are allocated, after the check that the file can hold them),
// NotEnoughMemory.
pixsmooth::Result<pixsmooth::Image> decodePng(std::span<const std::uint8_t> file,
                                              std::uint64_t memoryLimit = defaultMemoryLimit);

// The format and size that the header at the start of a file announces,
// with the failures decodePng gives for the header alone: FormatNotSupported
// without the signature, Truncated for a start shorter than the header,
// CorruptPicture when the header chunk is not first, ModeNotSupported and
// PictureTooLarge.
pixsmooth::Result<pixsmooth::PictureInfo>
inspectPng(std::span<const std::uint8_t> firstBytes,
           std::uint64_t memoryLimit = defaultMemoryLimit);

// The width and height that the header at the start of a file announces;
// none while `start` is too short to hold them or holds no header.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
announcedSize(std::span<const std::uint8_t> start);

// How long the file is as far as its chunks in `start` tell: up to the end of
// the IEND chunk once `start` holds it (what follows is not the picture's),
// else past `start`'s end, to the end of the chunk or chunk header it ends in.
std::uint64_t fileExtent(std::span<const std::uint8_t> start);

// The CRC-32 of the PNG standard over `bytes` (a chunk's type and data).
std::uint32_t chunkCrc(std::span<const std::uint8_t> bytes);

// zlib and filter settings of the encoder.
struct EncodeSettings {
    int compressionLevel;
    int strategy;     // a zlib strategy: Z_FILTERED, Z_RLE, ...
    int filterChoice; // spng_filter_choice flags
    // Indices of 1, 2 or 4 bits for palettes that small; else always 8.
    bool packedIndices = true;
};

// What encodePng uses; chosen by measuring speed against size on the
// benchmark's pictures.
EncodeSettings defaultEncodeSettings();

// An indexed file when the picture's colours, after `options.paletteOrder`,
// fit in a palette of 256 (see pixsmooth::encode), else an 8-bit RGB file
// when every pixel is opaque (alpha 255), 8-bit RGBA otherwise; `truecolor`
// always writes RGB or RGBA. Neither interlaced nor carrying ancillary
// chunks other than tRNS.
//
// Failures: InvalidArgument for a view without pixels or a side of 0 (PNG
// has no empty picture) or above maxSide, NotEnoughMemory; CannotWrite when
// the library fails otherwise.
pixsmooth::Result<std::vector<std::uint8_t>>
encodePng(const pixsmooth::ImageView& image, const pixsmooth::EncodeOptions& options = {});
pixsmooth::Result<std::vector<std::uint8_t>>
encodePng(const pixsmooth::ImageView& image, const EncodeSettings& settings,
          const pixsmooth::EncodeOptions& options = {});

} // namespace png
} // namespace pixsmooth::detail
