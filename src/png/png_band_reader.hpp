// SPDX-License-Identifier: MIT
#pragma once

// A PNG file decoded band by band, a few rows at a time, into the caller's
// rows: the same pixels, byte for byte, and the same failures as decodePng,
// without a buffer of the whole picture (except for interlaced files).

#include "png/png_codec.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pixsmooth::detail {

namespace png {

class BandReader {
  public:
    // Reads the header of the file held in `file`, which must outlive the
    // reader, and checks it as decodePng does: every failure decodePng gives
    // before it decodes a pixel (signature, header, sides, the file's room
    // for the picture, `memoryLimit`, tRNS, the chunks before the image data,
    // a missing palette) comes from here, the same failure with the same
    // detail.
    //
    // An interlaced file spreads each row over seven passes through the
    // whole image data, which libspng's progressive decoding gives in the
    // file's order: such a file is decoded whole here, by decodePng, and its
    // rows then come out of that picture.
    static Result<BandReader> open(std::span<const std::uint8_t> file,
                                   std::uint64_t memoryLimit = defaultMemoryLimit);

    BandReader();
    BandReader(BandReader&&) noexcept;
    BandReader& operator=(BandReader&&) noexcept;
    ~BandReader();

    int width() const;
    int height() const;
    // The file's own palette, every entry with its tRNS alpha, in its order,
    // as decodePng gives it in Image::palette; empty for other kinds.
    const std::vector<Pixel>& palette() const;
    // The rows decoded so far; the next band starts there.
    int rowsRead() const;

    // Decodes the next rows, top row first, into `rows`, whose width is the
    // picture's: as many as it holds or as are left, and gives their count.
    // The call that decodes the last row also reads the rest of the file up
    // to IEND. A failure is the one decodePng gives for the file, given by
    // the call whose rows reach where decodePng finds it (a CRC, zlib or
    // truncation error in the image data, an index past the palette; one in
    // the chunks after the image data with the last row), and by every call
    // after it. The rows given before a failure are the file's as far as it
    // is whole; a byte changed in the image data is only found by the
    // checksum at the data's end, with the last row. InvalidArgument for rows
    // of another width.
    Result<int> readRows(const MutableImageView& rows);

  private:
    struct State;
    explicit BandReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace png
} // namespace pixsmooth::detail
