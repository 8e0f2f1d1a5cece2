// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_header.hpp"
#include "tga/tga_pixel_decoders.hpp"
#include "tga/tga_problem.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace pixsmooth::detail {

// Where the stored pixels land in the picture, and the loops that put them
// there: rows stored as is, and run-length packets.
namespace tga {

// A run-length packet's first byte: the top bit marks a run, the low seven
// give one less than its pixel count.
inline constexpr std::uint8_t runPacketFlag = 0x80;
inline constexpr std::uint8_t packetCountMask = 0x7F;
inline constexpr std::uint64_t maxPixelsPerPacket = 128;

// The one orientation rule: where the file's rows land. Rows are stored
// bottom row first unless the descriptor says top row first; a row stored
// right to left is filled in the file's order and turned round once
// complete, which keeps the decoding loops free of the direction.
class Canvas {
  public:
    // `pixels` holds the header's width x height pixels.
    Canvas(Pixel* pixels, const Header& header)
        : pixels_(pixels), width_(header.width), height_(header.height),
          topRowFirst_(header.topRowFirst()), rightToLeft_(header.rightToLeft()) {}

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }

    Pixel* row(std::size_t fileRow) const {
        const std::size_t y = topRowFirst_ ? fileRow : height_ - 1 - fileRow;
        return pixels_ + y * width_;
    }

    void finish(Pixel* row) const {
        if (rightToLeft_) {
            std::reverse(row, row + width_);
        }
    }

  private:
    Pixel* pixels_;
    std::size_t width_;
    std::size_t height_;
    bool topRowFirst_;
    bool rightToLeft_;
};

template <typename Decoder>
void convert(const Decoder& decode, const std::uint8_t* stored, Pixel* target, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, stored += Decoder::bytes) {
        target[i] = decode(stored);
    }
}

// The most common kind, worth a loop of its own: each pixel is one 4-byte
// load (its three bytes and the next pixel's first) and one 4-byte store
// once the compiler merges the four component stores, where the byte-wise
// form costs three loads and four stores. The last pixel has no next one and
// goes the byte-wise way, as every pixel does on a big-endian machine.
inline void convert(const Bgr24& decode, const std::uint8_t* stored, Pixel* target,
                    std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; count > 1; --count, stored += Bgr24::bytes, ++target) {
            std::uint32_t bgrx;
            std::memcpy(&bgrx, stored, sizeof bgrx);
            *target =
                Pixel(static_cast<std::uint8_t>(bgrx >> 16), static_cast<std::uint8_t>(bgrx >> 8),
                      static_cast<std::uint8_t>(bgrx), opaque);
        }
    }
    for (; count > 0; --count, stored += Bgr24::bytes, ++target) {
        *target = decode(stored);
    }
}

// `rowCount` rows stored as is, starting at row `firstFileRow` in the file's
// order.
template <typename Decoder>
void decodeStoredRows(const Decoder& decode, const std::uint8_t* stored, const Canvas& canvas,
                      std::size_t firstFileRow, std::size_t rowCount) {
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    for (std::size_t fileRow = firstFileRow; fileRow < firstFileRow + rowCount;
         ++fileRow, stored += rowBytes) {
        Pixel* row = canvas.row(fileRow);
        convert(decode, stored, row, canvas.width());
        canvas.finish(row);
    }
}

// The place of the next pixel in the file's order; packets start and end
// anywhere in a row.
class RowCursor {
  public:
    explicit RowCursor(const Canvas& canvas) : canvas_(canvas), row_(canvas.row(0)) {}

    // Hands the next `count` pixels, which the caller has checked the
    // picture still has, to `fill(target, n)` one row's share at a time.
    template <typename Fill> void put(std::size_t count, Fill&& fill) {
        while (count > 0) {
            const std::size_t part = std::min(count, canvas_.width() - column_);
            fill(row_ + column_, part);
            column_ += part;
            count -= part;
            if (column_ == canvas_.width()) {
                nextRow();
            }
        }
    }

  private:
    void nextRow() {
        canvas_.finish(row_);
        column_ = 0;
        if (++fileRow_ < canvas_.height()) {
            row_ = canvas_.row(fileRow_);
        }
    }

    const Canvas& canvas_;
    Pixel* row_;
    std::size_t fileRow_ = 0;
    std::size_t column_ = 0;
};

// Each packet is a byte whose low seven bits give one less than its pixel
// count, followed by one pixel repeated (top bit set) or by that many pixels.
template <typename Decoder>
std::optional<Problem> decodePackets(const Decoder& decode, std::span<const std::uint8_t> data,
                                     const Canvas& canvas) {
    RowCursor cursor(canvas);
    std::uint64_t pixelsLeft = std::uint64_t{canvas.width()} * canvas.height();
    std::size_t position = 0;
    while (pixelsLeft > 0) {
        if (position == data.size()) {
            return Problem{Failure::Truncated, "the run-length data end before the last pixel"};
        }
        const std::uint8_t packet = data[position++];
        const std::size_t count = (packet & packetCountMask) + 1u;
        if (count > pixelsLeft) {
            return Problem{Failure::CorruptPicture,
                           "run-length packet past the end of the picture"};
        }
        const bool isRun = (packet & runPacketFlag) != 0;
        const std::size_t packetBytes = (isRun ? 1 : count) * Decoder::bytes;
        if (data.size() - position < packetBytes) {
            return Problem{Failure::Truncated, "the run-length data end inside a packet"};
        }
        const std::uint8_t* stored = data.data() + position;
        if constexpr (std::is_same_v<Decoder, Indexed8>) {
            if (auto problem = checkIndices(*decode.map, {stored, packetBytes})) {
                return problem;
            }
        }
        if (isRun) {
            const Pixel value = decode(stored);
            cursor.put(count, [&](Pixel* target, std::size_t n) { std::fill_n(target, n, value); });
        } else {
            cursor.put(count, [&](Pixel* target, std::size_t n) {
                convert(decode, stored, target, n);
                stored += n * Decoder::bytes;
            });
        }
        position += packetBytes;
        pixelsLeft -= count;
    }
    return std::nullopt;
}

} // namespace tga
} // namespace pixsmooth::detail
