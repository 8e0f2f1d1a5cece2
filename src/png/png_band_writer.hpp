// SPDX-License-Identifier: MIT
#pragma once

// A PNG file written band by band, a few rows at a time, to a sink of bytes:
// the same file, byte for byte, that encodePng writes of the whole picture
// with the same layout and settings (encodePng writes through it).

#include "palette/color_order.hpp"
#include "png/png_codec.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pixsmooth::detail {

namespace png {

// What kind of file a picture is written as, chosen before its first row:
// an indexed file needs its palette up front.
struct Layout {
    std::uint8_t colorType = 2; // SPNG_COLOR_TYPE_TRUECOLOR
    std::uint8_t bitDepth = 8;
    // The palette of an indexed file.
    std::optional<ColorOrder> palette;
};

// The layout encodePng gives `image` (see encodePng): `packedIndices` as in
// EncodeSettings.
Layout layoutOf(const ImageView& image, const pixsmooth::EncodeOptions& options,
                bool packedIndices = true);
// An indexed file of `palette`'s entries, in their order, for rows whose
// every colour it lists; 1, 2 or 4 bits an index where `packedIndices` and
// the palette is that small, else 8.
Layout indexedLayout(ColorOrder palette, bool packedIndices = true);
// 8-bit RGB for rows whose pixels are all opaque, else 8-bit RGBA.
Layout truecolorLayout(bool opaque);

// Why no PNG file holds a picture of `width` x `height` pixels (a side of 0
// or above maxSide), the detail of an InvalidArgument; none when one does.
std::optional<std::string> sizeRefusal(int width, int height);

// Takes the file's next bytes; false when they cannot be written, which
// fails the file. PendingFile::write fits.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

class BandWriter {
  public:
    // Writes the file's start (signature, header, palette) to `sink` as soon
    // as the first row comes. Failures: InvalidArgument for a side of 0 or
    // above maxSide, NotEnoughMemory.
    static Result<BandWriter> open(int width, int height, Layout layout,
                                   const EncodeSettings& settings, ByteSink sink);

    BandWriter();
    BandWriter(BandWriter&&) noexcept;
    BandWriter& operator=(BandWriter&&) noexcept;
    ~BandWriter();

    // Writes the next `rows.height` rows, each `rows.width` (the file's
    // width) pixels, whose colours the layout holds: listed in an indexed
    // layout's palette, opaque for RGB. The call that writes the last row
    // ends the file (IEND). Gives the rows written. Failures: CannotWrite
    // when the sink refuses bytes; InvalidArgument for rows of another width
    // or past the file's height, or a refusal of the library's;
    // NotEnoughMemory. After a failure, nothing more is written.
    Result<int> writeRows(const ImageView& rows);

    // The rows written so far, and whether they are all of the file's.
    int rowsWritten() const;
    bool finished() const;

  private:
    struct State;
    explicit BandWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace png
} // namespace pixsmooth::detail
