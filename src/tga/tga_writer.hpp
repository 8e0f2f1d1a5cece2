// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "tga/tga_encoder.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

// Writes the whole file of `picture`, a valid view, into `file`; false when a
// write fails. Throws std::bad_alloc when its buffer cannot be had.
bool writeTgaContents(PendingFile& file, pixsmooth::ImageView picture);
// As above, for `width` x `height` pixels without gaps.
bool writeTgaContents(PendingFile& file, int width, int height, std::span<const Pixel> pixels);

// Writes `fileName` all or nothing (see PendingFile), in no list of temporary
// names. Returns false when the file could not be written; an existing file
// of that name is then left as it was.
bool writeTgaFile(const std::string& fileName, int width, int height,
                  std::span<const Pixel> pixels);

// As writeTgaFile, listing its temporary names in `names`, and giving the
// system's reason when the file could not be written (ENOMEM when a buffer
// could not be had), none when it was.
std::error_code saveTgaFile(const std::string& fileName, pixsmooth::ImageView picture,
                            TemporaryNames* names);

} // namespace tga
} // namespace pixsmooth::detail
