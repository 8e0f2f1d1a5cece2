// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_format.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace pixsmooth::detail {

// The one TGA decoder. Both readers go through it: they differ only in the
// acceptance policy, which says which kinds of file they take, and in the
// memory limit.
namespace tga {

struct Header {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;

    bool topRowFirst() const { return (descriptor & descriptorTopRowFirst) != 0; }
    bool rightToLeft() const { return (descriptor & descriptorRightToLeft) != 0; }
    // Image ID and colour map, which lie between the header and the pixels.
    std::uint64_t bytesBeforePixels() const;
};

Header parseHeader(std::span<const std::uint8_t, headerSize> bytes);

enum class Acceptance {
    // Uncompressed 24-bit true colour (image type 2) only, as the tool has
    // always read: every other image type is FormatNotSupported, every other
    // depth ModeNotSupported.
    Classic,
    // Every kind that decodeAnyTga describes.
    Any,
};

struct Policy {
    Acceptance acceptance = Acceptance::Classic;
    // The most bytes the decoded pixels may take (PictureTooLarge above).
    std::uint64_t memoryLimit = std::numeric_limits<std::uint64_t>::max();
};

inline constexpr Policy classicPolicy{};

// Decodes the TGA file held in `bytes` under `policy`. The pixels come out
// top row first, left to right. The classic policy gives no detail with its
// failures, as its messages never had any.
Result<Image> decodeTgaWith(std::span<const std::uint8_t> bytes, const Policy& policy);

// Decodes the TGA file at `path` under `policy`: Failure::CannotRead when it
// cannot be opened or reading fails. A big regular file's rows are read in
// bands on several threads where enough cores are usable.
Result<Image> readTgaFileWith(const std::string& path, const Policy& policy);

// Reads the pixel rows of `header` (uncompressed, of a kind the any policy
// accepts) from the file open as `descriptor`, whose pixel data start at
// `pixelOffset`, into `picture` (allocated for them), on `threads` threads,
// each decoding the bands of rows it reads. Gives the failure a serial read
// would meet first: Failure::Truncated at the file's end,
// Failure::CannotRead when reading fails; Failure::ModeNotSupported for a
// header of another kind.
Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture);

// Whether the any policy reads a file of `header`, as far as its header
// tells: a refused kind is then reported as such, before its size is weighed.
bool headerAccepted(const Header& header);

// The most bytes a file of `header` can use under the any policy: the
// header, image ID, colour map and every pixel as stored, at worst (a
// run-length packet for each pixel) for run-length data. Just the header
// for a kind of file that is refused.
std::uint64_t largestFileSize(const Header& header);

// The classic policy over a whole TGA file held in memory.
Result<Image> decodeTga(std::span<const std::uint8_t> bytes);

// The classic policy over the TGA file at `path`.
Result<Image> readTgaFile(const std::string& path);

} // namespace tga
} // namespace pixsmooth::detail
