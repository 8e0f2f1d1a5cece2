// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

// The 18-byte header of an uncompressed 32-bit file, top row first, for an
// opaque picture; a picture with transparency also has the descriptor's
// alpha-bit count 8.
std::vector<std::uint8_t> encodeHeader(int width, int height);

// The file's pixel bytes for `pixels`: blue, green, red, alpha. True when
// every pixel is opaque.
bool encodePixels(std::span<const Pixel> pixels, std::span<std::uint8_t> out);

// The whole file in memory.
std::vector<std::uint8_t> encodeTga(int width, int height, std::span<const Pixel> pixels);

// The size of the file of a `width` x `height` picture.
std::uint64_t tgaFileSize(int width, int height);

// Writes the whole file into `file`; false when a write fails or a buffer
// cannot be had.
bool writeTgaContents(PendingFile& file, int width, int height, std::span<const Pixel> pixels);

// Writes `fileName` all or nothing (see PendingFile). Returns false when the
// file could not be written; an existing file of that name is then left as
// it was.
bool writeTgaFile(const std::string& fileName, int width, int height,
                  std::span<const Pixel> pixels);

// As writeTgaFile, giving the system's reason when the file could not be
// written (ENOMEM when a buffer could not be had), none when it was.
std::error_code saveTgaFile(const std::string& fileName, int width, int height,
                            std::span<const Pixel> pixels);

} // namespace tga
} // namespace pixsmooth::detail
