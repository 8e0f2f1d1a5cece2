// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_byte_sources.hpp"
#include "tga/tga_header.hpp"
#include "tga/tga_pixel_decoders.hpp"
#include "tga/tga_reader.hpp"
#include "util/failure.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

// A TGA file read a band of rows at a time, top row first whatever order
// the file stores them in, so that a picture is never held whole. Only a
// regular file of uncompressed true-colour or grey rows is read so: its rows
// lie at known offsets. Any other file, and any file the whole-file reader
// would refuse, is left to readTgaFile, which alone words the refusal.
class BandReader {
  public:
    // The band reader of the file at `path` under `policy`; none where the
    // file is not one it reads (see above), having read no more than its
    // header.
    static std::optional<BandReader> open(const std::string& path, const Policy& policy);

    int width() const { return header_.width; }
    int height() const { return header_.height; }

    // Reads the next `rowCount` rows, from the top, as RGBA into `pixels`
    // (rowCount x width). Failure::Truncated when the file ends first,
    // Failure::CannotRead when reading fails, Failure::NotEnoughMemory when
    // the band's buffer cannot be had.
    Failure readRows(int rowCount, std::span<Pixel> pixels);

    // Row `row` of the band last read as the file stores it, blue, green,
    // red, three bytes a pixel left to right; null unless the file is
    // 24-bit and stores its rows left to right.
    const std::uint8_t* bgrRow(int row) const;

  private:
    BandReader(FileHandle file, const Header& header, std::uint64_t pixelOffset);

    FileHandle file_;
    Header header_;
    PixelDecoder decoder_;
    std::uint64_t pixelOffset_ = 0;
    std::size_t rowBytes_ = 0;
    int nextRow_ = 0;
    int bandRows_ = 0;
    std::vector<std::uint8_t> stored_;
};

} // namespace tga
} // namespace pixsmooth::detail
