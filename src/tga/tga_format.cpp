/*
 * Exchanges bytes 0 and 2 of each whole four-byte pixel, in place.
 */
#include "tga/tga_format.hpp"

#include <utility>

namespace tga {

void swapRedBlue(std::span<std::uint8_t> pixelBytes) {
    for (std::size_t offset = 0; offset + 3 < pixelBytes.size(); offset += 4) {
        std::swap(pixelBytes[offset], pixelBytes[offset + 2]);
    }
}

} // namespace tga
