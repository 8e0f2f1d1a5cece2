// SPDX-License-Identifier: MIT
#include "tga/tga_header.hpp"

#include "tga/tga_pixel_decoders.hpp"
#include "tga/tga_reader.hpp"

#include <optional>
#include <utility>

namespace pixsmooth::detail {

namespace tga {

namespace {

// Whether the decoder reads a file of `header` under the any policy, as far
// as its header tells: a refused kind is then reported as such, before its
// size is weighed.
bool headerAccepted(const Header& header) {
    return imageKindOf(header.imageType) && !checkHeader(header, TgaPolicy::Any);
}

// The most bytes a file of `header` can use under the any policy: the
// header, image ID, colour map and every pixel as stored, at worst (a
// run-length packet for each pixel) for run-length data. Just the header
// for a kind of file that is refused.
std::uint64_t largestFileSize(const Header& header) {
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || !headerAccepted(header)) {
        return headerSize;
    }
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    // The decoder's own count, so that the extent and the reading agree.
    const std::uint64_t bytesPerPixel = storedPixelBytes(
        decoderRow(TgaPolicy::Any, kind->kind, header.pixelDepth, alphaBitsOf(header))->decoder);
    return headerSize + header.bytesBeforePixels() +
           pixelCount * (kind->runLength ? 1 + bytesPerPixel : bytesPerPixel);
}

} // namespace

std::uint64_t Header::bytesBeforePixels() const {
    return idLength + std::uint64_t{colorMapBytes(*this)};
}

Header parseHeader(std::span<const std::uint8_t, headerSize> bytes) {
    Header header;
    header.idLength = bytes[idLengthOffset];
    header.colorMapType = bytes[colorMapTypeOffset];
    header.imageType = bytes[imageTypeOffset];
    header.colorMapFirst = readLittleEndian16(bytes, colorMapFirstOffset);
    header.colorMapLength = readLittleEndian16(bytes, colorMapLengthOffset);
    header.colorMapEntrySize = bytes[colorMapEntrySizeOffset];
    header.xOrigin = readLittleEndian16(bytes, xOriginOffset);
    header.yOrigin = readLittleEndian16(bytes, yOriginOffset);
    header.width = readLittleEndian16(bytes, widthOffset);
    header.height = readLittleEndian16(bytes, heightOffset);
    header.pixelDepth = bytes[pixelDepthOffset];
    header.descriptor = bytes[descriptorOffset];
    return header;
}

std::uint8_t alphaBitsOf(const Header& header) {
    return header.descriptor & descriptorAlphaBits;
}

std::size_t colorMapEntryBytes(const Header& header) {
    return (header.colorMapEntrySize + 7u) / 8u;
}

std::size_t colorMapBytes(const Header& header) {
    return header.colorMapType == colorMapPresent
               ? std::size_t{header.colorMapLength} * colorMapEntryBytes(header)
               : 0;
}

std::uint64_t fileExtent(std::span<const std::uint8_t> start) {
    if (start.size() < headerSize) {
        return headerSize;
    }
    return largestFileSize(parseHeader(start.first<headerSize>()));
}

} // namespace tga
} // namespace pixsmooth::detail
