// SPDX-License-Identifier: MIT
#include "tga/tga_any_reader.hpp"

#include "tga/tga_format.hpp"
#include "tga/tga_reader.hpp"
#include "util/large_buffers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tga {

namespace {

using Failure = pixsmooth::Failure;
using Image = pixsmooth::Image;
using Pixel = pixsmooth::Pixel;

constexpr std::uint8_t colorMappedType = 1;
constexpr std::uint8_t greyType = 3;
constexpr std::uint8_t runLengthTypeFlag = 8;
constexpr std::uint8_t noColorMap = 0;
constexpr std::uint8_t colorMapPresent = 1;
constexpr std::uint8_t alphaBitsMask = 0x0F;
constexpr std::uint8_t indexDepth = 8;
constexpr std::uint8_t greyDepth = 8;
constexpr std::uint8_t opaque = 255;
constexpr std::uint8_t runPacketFlag = 0x80;
constexpr std::uint8_t packetCountMask = 0x7F;
constexpr std::uint64_t maxPixelsPerPacket = 128;
constexpr std::size_t indexCount = 256;

enum class Kind { ColorMapped, TrueColor, Grey };

struct ImageKind {
    Kind kind;
    bool runLength;
};

std::optional<ImageKind> imageKindOf(std::uint8_t imageType) {
    const bool runLength = (imageType & runLengthTypeFlag) != 0;
    switch (imageType & ~runLengthTypeFlag) {
    case colorMappedType:
        return ImageKind{Kind::ColorMapped, runLength};
    case trueColorType:
        return ImageKind{Kind::TrueColor, runLength};
    case greyType:
        return ImageKind{Kind::Grey, runLength};
    default:
        return std::nullopt;
    }
}

struct Problem {
    Failure failure;
    std::string detail;
};

// Spreads a 5-bit component over 0 to 255, so that 31 becomes 255.
constexpr std::uint8_t widenFiveBits(unsigned value) {
    return static_cast<std::uint8_t>((value << 3) | (value >> 2));
}

// Each decoder turns one stored pixel (or colour-map entry) into RGBA. They
// are plain types chosen once per file, so that the loops over the pixels
// are compiled for each of them.
struct Bgr24 {
    static constexpr std::size_t bytes = 3;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], opaque);
    }
};

struct Bgra32 {
    static constexpr std::size_t bytes = 4;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], stored[3]);
    }
};

// 32 bits whose fourth byte is not declared as alpha: many programs leave
// garbage there.
struct Bgrx32 {
    static constexpr std::size_t bytes = 4;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], opaque);
    }
};

// A little-endian 16-bit value: the top bit (alpha, or unused), then five
// bits each of red, green and blue.
template <bool withAlphaBit> struct Rgb555 {
    static constexpr std::size_t bytes = 2;
    Pixel operator()(const std::uint8_t* stored) const {
        const unsigned value = stored[0] | (unsigned{stored[1]} << 8);
        // Without a branch: the bit is as often set as not in some pictures.
        const auto alpha =
            static_cast<std::uint8_t>(withAlphaBit ? (value >> 15) * opaque : unsigned{opaque});
        return Pixel(widenFiveBits((value >> 10) & 0x1F), widenFiveBits((value >> 5) & 0x1F),
                     widenFiveBits(value & 0x1F), alpha);
    }
};

struct Grey8 {
    static constexpr std::size_t bytes = 1;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[0], stored[0], stored[0], opaque);
    }
};

// The colour map as the 8-bit indices see it: entries the file does not
// hold, below its first entry index or after its last entry, are absent.
struct ColorMap {
    std::uint16_t first = 0;
    std::array<Pixel, indexCount> entries;
    std::array<bool, indexCount> present{};
};

struct Indexed8 {
    static constexpr std::size_t bytes = 1;
    const ColorMap* map = nullptr;
    Pixel operator()(const std::uint8_t* stored) const { return map->entries[*stored]; }
};

using ColorDecoder = std::variant<Bgr24, Bgra32, Bgrx32, Rgb555<true>, Rgb555<false>>;
using PixelDecoder =
    std::variant<Bgr24, Bgra32, Bgrx32, Rgb555<true>, Rgb555<false>, Grey8, Indexed8>;

template <typename Decoder> constexpr std::size_t storedBytes(const Decoder&) {
    return Decoder::bytes;
}

// True-colour pixels and colour-map entries; the alpha-bit count decides
// whether their spare bits are alpha. A 15-bit depth declares no alpha bit.
std::optional<ColorDecoder> colorDecoder(std::uint8_t depth, std::uint8_t alphaBits) {
    switch (depth) {
    case 15:
        return Rgb555<false>{};
    case 16:
        return alphaBits == 1 ? ColorDecoder{Rgb555<true>{}} : ColorDecoder{Rgb555<false>{}};
    case 24:
        return Bgr24{};
    case 32:
        return alphaBits == 8 ? ColorDecoder{Bgra32{}} : ColorDecoder{Bgrx32{}};
    default:
        return std::nullopt;
    }
}

std::uint8_t alphaBitsOf(const Header& header) {
    return header.descriptor & alphaBitsMask;
}

std::size_t colorMapEntryBytes(const Header& header) {
    return (header.colorMapEntrySize + 7u) / 8u;
}

std::size_t colorMapBytes(const Header& header) {
    return header.colorMapType == colorMapPresent
               ? std::size_t{header.colorMapLength} * colorMapEntryBytes(header)
               : 0;
}

std::optional<Problem> checkKind(const Header& header, Kind kind) {
    const std::string depth = std::to_string(header.pixelDepth);
    switch (kind) {
    case Kind::ColorMapped:
        if (header.colorMapType != colorMapPresent) {
            return Problem{Failure::CorruptPicture, "colour-mapped picture without a colour map"};
        }
        if (header.pixelDepth != indexDepth) {
            return Problem{Failure::ModeNotSupported, "colour index depth " + depth};
        }
        if (!colorDecoder(header.colorMapEntrySize, 0)) {
            return Problem{Failure::ModeNotSupported,
                           "colour-map entry size " + std::to_string(header.colorMapEntrySize)};
        }
        return std::nullopt;
    case Kind::TrueColor:
        if (!colorDecoder(header.pixelDepth, 0)) {
            return Problem{Failure::ModeNotSupported, "true-colour pixel depth " + depth};
        }
        return std::nullopt;
    case Kind::Grey:
        if (header.pixelDepth != greyDepth) {
            return Problem{Failure::ModeNotSupported, "grey pixel depth " + depth};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Only indices 0 to 255 can be looked up, so entries past 255 are skipped.
ColorMap readColorMap(const Header& header, std::span<const std::uint8_t> mapData) {
    ColorMap map;
    map.first = header.colorMapFirst;
    const std::size_t entryBytes = colorMapEntryBytes(header);
    const ColorDecoder decoder = *colorDecoder(header.colorMapEntrySize, alphaBitsOf(header));
    std::visit(
        [&](const auto& decode) {
            for (std::size_t entry = 0; entry < header.colorMapLength; ++entry) {
                const std::size_t index = map.first + entry;
                if (index >= indexCount) {
                    break;
                }
                map.entries[index] = decode(mapData.data() + entry * entryBytes);
                map.present[index] = true;
            }
        },
        decoder);
    return map;
}

PixelDecoder pixelDecoder(const Header& header, Kind kind, const ColorMap& map) {
    switch (kind) {
    case Kind::ColorMapped:
        return Indexed8{&map};
    case Kind::Grey:
        return Grey8{};
    case Kind::TrueColor:
        break;
    }
    return std::visit([](const auto& decode) -> PixelDecoder { return decode; },
                      *colorDecoder(header.pixelDepth, alphaBitsOf(header)));
}

std::optional<Problem> checkIndices(const ColorMap& map, std::span<const std::uint8_t> indices) {
    const auto outside = std::find_if(indices.begin(), indices.end(),
                                      [&](std::uint8_t i) { return !map.present[i]; });
    if (outside == indices.end()) {
        return std::nullopt;
    }
    const std::string where =
        *outside < map.first ? " before the colour map" : " past the colour map";
    return Problem{Failure::CorruptPicture, "colour index " + std::to_string(*outside) + where};
}

// Where the file's rows land. Rows are stored bottom row first unless the
// descriptor says top row first; a row stored right to left is filled in
// the file's order and turned round once complete, which keeps the decoding
// loops free of the direction.
class Canvas {
  public:
    Canvas(Image& image, const Header& header)
        : pixels_(image.pixels.data()), width_(header.width), height_(header.height),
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
void convert(const Bgr24& decode, const std::uint8_t* stored, Pixel* target, std::size_t count) {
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

// The caller has checked that `stored` holds every pixel.
template <typename Decoder>
void decodeStoredRows(const Decoder& decode, const std::uint8_t* stored, const Canvas& canvas) {
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    for (std::size_t fileRow = 0; fileRow < canvas.height(); ++fileRow, stored += rowBytes) {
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

// What the pixel data must hold at least, known before a pixel is decoded:
// all of it when stored as is; for run-length data one run packet (a byte
// and a pixel) per 128 pixels.
std::uint64_t minimumPixelDataBytes(std::uint64_t pixelCount, std::size_t bytesPerPixel,
                                    bool runLength) {
    if (!runLength) {
        return pixelCount * bytesPerPixel;
    }
    const std::uint64_t packets = (pixelCount + maxPixelsPerPacket - 1) / maxPixelsPerPacket;
    return packets * (1 + bytesPerPixel);
}

std::optional<Problem> allocate(const Header& header, Image& image) {
    try {
        image.pixels = std::vector<Pixel>(std::size_t{header.width} * header.height);
        // One thread fills the whole buffer, so huge pages save most of its
        // page faults.
        adviseHugePages(image.pixels.data(), image.pixels.size() * sizeof(Pixel));
    } catch (const std::bad_alloc&) {
        return Problem{Failure::NotEnoughMemory, {}};
    } catch (const std::length_error&) {
        return Problem{Failure::NotEnoughMemory, {}};
    }
    return std::nullopt;
}

std::optional<Problem> decodeInto(std::span<const std::uint8_t> bytes, std::uint64_t memoryLimit,
                                  Image& image) {
    if (bytes.size() < headerSize) {
        return Problem{Failure::Truncated, "the file is shorter than a TGA header"};
    }
    const Header header = parseHeader(bytes.first<headerSize>());
    if (header.colorMapType != noColorMap && header.colorMapType != colorMapPresent) {
        return Problem{Failure::FormatNotSupported,
                       "colour-map type " + std::to_string(header.colorMapType)};
    }
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind) {
        return Problem{Failure::FormatNotSupported,
                       "image type " + std::to_string(header.imageType)};
    }
    if (auto problem = checkKind(header, kind->kind)) {
        return problem;
    }
    const std::size_t mapOffset = headerSize + header.idLength;
    const std::size_t pixelOffset = mapOffset + colorMapBytes(header);
    if (bytes.size() < pixelOffset) {
        return Problem{Failure::Truncated, "the file ends inside its image ID or colour map"};
    }
    ColorMap map;
    if (kind->kind == Kind::ColorMapped) {
        map = readColorMap(header, bytes.subspan(mapOffset, colorMapBytes(header)));
    }
    image.width = header.width;
    image.height = header.height;
    if (header.width == 0 || header.height == 0) {
        return std::nullopt;
    }

    const PixelDecoder decoder = pixelDecoder(header, kind->kind, map);
    const std::size_t bytesPerPixel =
        std::visit([](const auto& decode) { return storedBytes(decode); }, decoder);
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    const auto data = bytes.subspan(pixelOffset);
    if (data.size() < minimumPixelDataBytes(pixelCount, bytesPerPixel, kind->runLength)) {
        return Problem{Failure::Truncated, "the file ends before its last pixel"};
    }
    if (kind->kind == Kind::ColorMapped && !kind->runLength) {
        if (auto problem = checkIndices(map, data.first(pixelCount))) {
            return problem;
        }
    }
    if (auto detail = memoryLimitProblem(header.width, header.height, memoryLimit)) {
        return Problem{Failure::PictureTooLarge, std::move(*detail)};
    }
    if (auto problem = allocate(header, image)) {
        return problem;
    }
    const Canvas canvas(image, header);
    return std::visit(
        [&](const auto& decode) -> std::optional<Problem> {
            if (kind->runLength) {
                return decodePackets(decode, data, canvas);
            }
            decodeStoredRows(decode, data.data(), canvas);
            return std::nullopt;
        },
        decoder);
}

// The bytes a stored pixel takes, for a header whose kind checkKind accepts.
std::size_t storedPixelBytes(const Header& header, Kind kind) {
    return kind == Kind::TrueColor ? (header.pixelDepth + 7u) / 8u : 1u;
}

} // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>>
announcedSize(std::span<const std::uint8_t> start) {
    if (start.size() < headerSize) {
        return std::nullopt;
    }
    const Header header = parseHeader(start.first<headerSize>());
    return std::pair<std::uint32_t, std::uint32_t>{header.width, header.height};
}

std::uint64_t fileExtent(std::span<const std::uint8_t> start) {
    if (start.size() < headerSize) {
        return headerSize;
    }
    const Header header = parseHeader(start.first<headerSize>());
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || checkKind(header, kind->kind)) {
        return headerSize;
    }
    const std::uint64_t pixelOffset = headerSize + header.idLength + colorMapBytes(header);
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    const std::uint64_t bytesPerPixel = storedPixelBytes(header, kind->kind);
    return pixelOffset + pixelCount * (kind->runLength ? 1 + bytesPerPixel : bytesPerPixel);
}

pixsmooth::Result<Image> decodeAnyTga(std::span<const std::uint8_t> bytes,
                                      std::uint64_t memoryLimit) {
    pixsmooth::Result<Image> result;
    if (auto problem = decodeInto(bytes, memoryLimit, result.value)) {
        result.value = {};
        result.failure = problem->failure;
        result.detail = std::move(problem->detail);
    }
    return result;
}

} // namespace tga
