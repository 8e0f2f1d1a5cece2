// SPDX-License-Identifier: MIT
#include "tga/tga_any_reader.hpp"

#include "tga/tga_format.hpp"
#include "tga/tga_reader.hpp"
#include "util/large_buffers.hpp"

namespace pixsmooth::detail {

namespace tga {

std::optional<std::pair<std::uint32_t, std::uint32_t>>
announcedSize(std::span<const std::uint8_t> start) {
    // first<headerSize>() below needs that many bytes to be there.
    if (start.size() < headerSize) {
        return std::nullopt;
    }
    const Header header = parseHeader(start.first<headerSize>());
    // The size comes from the header alone; no pixel data is looked at.
    if (!headerAccepted(header)) {
        return std::nullopt;
    }
    return std::pair<std::uint32_t, std::uint32_t>{header.width, header.height};
}

std::uint64_t fileExtent(std::span<const std::uint8_t> start) {
    if (start.size() < headerSize) {
        // Too little to parse, so the answer is the header's own length.
        return headerSize;
    }
    // Unlike announcedSize(), this does not ask whether the header is accepted.
    return largestFileSize(parseHeader(start.first<headerSize>()));
}

pixsmooth::Result<pixsmooth::Image> decodeAnyTga(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t memoryLimit) {
    // Only the policy is set here; the decoding and its failures are decodeTgaWith()'s.
    return decodeTgaWith(bytes, Policy{Acceptance::Any, memoryLimit});
}

} // namespace tga
} // namespace pixsmooth::detail
