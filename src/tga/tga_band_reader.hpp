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

    // Reads the rows `firstRow` to `firstRow` + `rowCount` - 1 (from the
    // top) as RGBA into `pixels` (rowCount x width), keeping them as stored
    // in `stored`; several threads may read at once, each into buffers of
    // its own. Failure::Truncated when the file ends first,
    // Failure::CannotRead when reading fails, Failure::NotEnoughMemory when
    // `stored` cannot grow.
    Failure readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                     std::vector<std::uint8_t>& stored) const;

    // Row `row` of the `rowCount` rows read into `stored` as the file
    // stores it, blue, green, red, three bytes a pixel left to right; null
    // unless the file is 24-bit and stores its rows left to right.
    const std::uint8_t* bgrRow(const std::vector<std::uint8_t>& stored, int rowCount,
                               int row) const;

  private:
    BandReader(FileHandle file, const Header& header, std::uint64_t pixelOffset);

    FileHandle file_;
    Header header_;
    PixelDecoder decoder_;
    std::uint64_t pixelOffset_ = 0;
    std::size_t rowBytes_ = 0;
};

} // namespace tga
} // namespace pixsmooth::detail
