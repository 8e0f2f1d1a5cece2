// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// The TGA files the library writes, in memory: uncompressed 32-bit true
// colour, top row first. Without files, so that the browser page's core
// has them too; tga/tga_writer.hpp writes them as files.
namespace tga {

// The 18-byte header of an uncompressed 32-bit file, top row first, for an
// opaque picture; a picture with transparency also has the descriptor's
// alpha-bit count 8 (descriptorFor).
std::vector<std::uint8_t> encodeHeader(int width, int height);

// The descriptor of a picture that is `opaque` or not.
std::uint8_t descriptorFor(bool opaque);

// The file's pixel bytes for `pixels`: blue, green, red, alpha. True when
// every pixel is opaque.
bool encodePixels(std::span<const Pixel> pixels, std::span<std::uint8_t> out);

// The whole file of a valid view in memory; may throw std::bad_alloc.
std::vector<std::uint8_t> encodeTga(const ImageView& picture);
std::vector<std::uint8_t> encodeTga(int width, int height, std::span<const Pixel> pixels);

// The size of the file of a `width` x `height` picture.
std::uint64_t tgaFileSize(int width, int height);

} // namespace tga
} // namespace pixsmooth::detail
