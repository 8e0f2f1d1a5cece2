// SPDX-License-Identifier: MIT
#include "tga/tga_reader.hpp"

#include "util/large_buffers.hpp"
#include "util/memory_limit.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace pixsmooth::detail {

namespace tga {

namespace {

constexpr std::uint8_t colorMappedType = 1;
constexpr std::uint8_t greyType = 3;
constexpr std::uint8_t runLengthTypeFlag = 8;
constexpr std::uint8_t colorMapPresent = 1;
constexpr std::uint8_t alphaBitsMask = 0x0F;
constexpr std::uint8_t opaque = 255;
constexpr std::uint8_t runPacketFlag = 0x80;
constexpr std::uint8_t packetCountMask = 0x7F;
constexpr std::uint64_t maxPixelsPerPacket = 128;
constexpr std::size_t indexCount = 256;
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// A failure with the library's words for it and, where one header field is
// at fault, that field and its value.
struct Problem {
    Problem(Failure f, std::string words, std::string_view field = {}, std::uint64_t value = 0)
        : failure(f), detail(std::move(words)), cause{"TGA", field, value} {}

    Failure failure;
    std::string detail;
    pixsmooth::FailureCause cause;
};

// ---------------------------------------------------------------------------
// Byte sources

// Where the decoder takes its bytes from: a buffer holding the whole file,
// or an open file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The bytes left, where known.
    virtual std::optional<std::uint64_t> remaining() const = 0;
    // The next `count` bytes, valid until the next call; none when the data
    // end first.
    virtual std::optional<std::span<const std::uint8_t>> take(std::size_t count) = 0;
    // The next `count` bytes, or fewer when the data end first.
    virtual std::span<const std::uint8_t> takeUpTo(std::size_t count) = 0;
    // A regular file's descriptor, whose rows can be read at known offsets
    // from several threads; none for a buffer, a pipe or a device.
    virtual std::optional<int> bandDescriptor() const { return std::nullopt; }
    // The offset of the next byte in the file.
    virtual std::uint64_t position() const = 0;

    bool skip(std::uint64_t count) {
        constexpr std::uint64_t piece = 4096;
        while (count > 0) {
            const auto part = static_cast<std::size_t>(std::min(count, piece));
            if (!take(part)) {
                return false;
            }
            count -= part;
        }
        return true;
    }
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> remaining() const override { return bytes_.size() - position_; }
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) override {
        if (count > bytes_.size() - position_) {
            return std::nullopt;
        }
        return takeUpTo(count);
    }
    std::span<const std::uint8_t> takeUpTo(std::size_t count) override {
        const auto part = bytes_.subspan(position_, std::min(count, bytes_.size() - position_));
        position_ += part.size();
        return part;
    }
    std::uint64_t position() const override { return position_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file has a size to check the header against; a pipe or a
// device is checked as it is read.
std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return size;
}

class FileSource final : public ByteSource {
  public:
    FileSource(std::FILE* file, std::optional<std::uint64_t> size) : file_(file), size_(size) {}
    std::optional<std::uint64_t> remaining() const override {
        if (!size_) {
            return std::nullopt;
        }
        return *size_ - std::min(*size_, position_);
    }
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) override {
        const auto part = takeUpTo(count);
        if (part.size() < count) {
            return std::nullopt;
        }
        return part;
    }
    // Grows the buffer a chunk at a time, so that a header announcing much
    // more than a short file holds does not allocate it all.
    std::span<const std::uint8_t> takeUpTo(std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const std::size_t part = std::min(count - done, chunkBytes);
            buffer_.resize(done + part);
            const std::size_t got = std::fread(buffer_.data() + done, 1, part, file_);
            done += got;
            if (got < part) {
                break;
            }
        }
        position_ += done;
        return std::span<const std::uint8_t>(buffer_).first(done);
    }
    std::optional<int> bandDescriptor() const override {
        return size_ ? std::optional<int>(fileno(file_)) : std::nullopt;
    }
    std::uint64_t position() const override { return position_; }
    // A read that failed, as opposed to the file's end: a folder, or an
    // error of the device.
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
    std::optional<std::uint64_t> size_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// ---------------------------------------------------------------------------
// Pixel decoders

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

using PixelDecoder =
    std::variant<Bgr24, Bgra32, Bgrx32, Rgb555<true>, Rgb555<false>, Grey8, Indexed8>;

// Any alpha-bit count in the descriptor.
constexpr int anyAlphaBits = -1;

struct DecoderRow {
    Kind kind;
    std::uint8_t depth;
    int alphaBits;
    PixelDecoder decoder;
    bool classic;
};

// From (kind of image, depth, alpha bits) to the decoder of a stored pixel;
// the first row that fits is taken. True-colour rows decode colour-map
// entries too, by the entry size. The alpha-bit count decides whether spare
// bits are alpha: a 15-bit depth declares no alpha bit, 24-bit and grey
// pixels have none. The last column tells the rows the classic policy takes.
const std::array<DecoderRow, 8> decoderTable{{
    {Kind::TrueColor, 15, anyAlphaBits, Rgb555<false>{}, false},
    {Kind::TrueColor, 16, 1, Rgb555<true>{}, false},
    {Kind::TrueColor, 16, anyAlphaBits, Rgb555<false>{}, false},
    {Kind::TrueColor, 24, anyAlphaBits, Bgr24{}, true},
    {Kind::TrueColor, 32, 8, Bgra32{}, false},
    {Kind::TrueColor, 32, anyAlphaBits, Bgrx32{}, false},
    {Kind::Grey, 8, anyAlphaBits, Grey8{}, false},
    {Kind::ColorMapped, 8, anyAlphaBits, Indexed8{}, false},
}};

const DecoderRow* decoderRow(Acceptance acceptance, Kind kind, std::uint8_t depth,
                             std::uint8_t alphaBits) {
    const auto fits = [&](const DecoderRow& row) {
        return row.kind == kind && row.depth == depth &&
               (row.alphaBits == anyAlphaBits || row.alphaBits == alphaBits) &&
               (acceptance == Acceptance::Any || row.classic);
    };
    const auto row = std::find_if(decoderTable.begin(), decoderTable.end(), fits);
    return row == decoderTable.end() ? nullptr : &*row;
}

// The classic policy takes uncompressed true colour only.
bool takesImageKind(Acceptance acceptance, ImageKind kind) {
    return acceptance == Acceptance::Any || (kind.kind == Kind::TrueColor && !kind.runLength);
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

std::string_view depthName(Kind kind) {
    switch (kind) {
    case Kind::ColorMapped:
        return "colour index depth";
    case Kind::TrueColor:
        return "true-colour pixel depth";
    case Kind::Grey:
        return "grey pixel depth";
    }
    return {};
}

// "field value", as the detail of a failure at one header field.
Problem fieldProblem(Failure failure, std::string_view field, std::uint64_t value) {
    return {failure, std::string(field) + " " + std::to_string(value), field, value};
}

// The one header check: the image and colour-map types, then the depths.
std::optional<Problem> checkHeader(const Header& header, Acceptance acceptance) {
    // A colour map of another type could not be skipped: its length is
    // unknown.
    if (header.colorMapType > colorMapPresent) {
        return fieldProblem(Failure::FormatNotSupported, "colour-map type", header.colorMapType);
    }
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || !takesImageKind(acceptance, *kind)) {
        return fieldProblem(Failure::FormatNotSupported, "image type", header.imageType);
    }
    if (kind->kind == Kind::ColorMapped && header.colorMapType != colorMapPresent) {
        return Problem{Failure::CorruptPicture, "colour-mapped picture without a colour map"};
    }
    if (!decoderRow(acceptance, kind->kind, header.pixelDepth, alphaBitsOf(header))) {
        return fieldProblem(Failure::ModeNotSupported, depthName(kind->kind), header.pixelDepth);
    }
    if (kind->kind == Kind::ColorMapped &&
        !decoderRow(acceptance, Kind::TrueColor, header.colorMapEntrySize, 0)) {
        return fieldProblem(Failure::ModeNotSupported, "colour-map entry size",
                            header.colorMapEntrySize);
    }
    return std::nullopt;
}

// Only indices 0 to 255 can be looked up, so entries past 255 are skipped.
ColorMap readColorMap(const Header& header, std::span<const std::uint8_t> mapData) {
    ColorMap map;
    map.first = header.colorMapFirst;
    const std::size_t entryBytes = colorMapEntryBytes(header);
    const DecoderRow* row =
        decoderRow(Acceptance::Any, Kind::TrueColor, header.colorMapEntrySize, alphaBitsOf(header));
    std::visit(
        [&](const auto& decode) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(decode)>, Indexed8>) {
                for (std::size_t entry = 0; entry < header.colorMapLength; ++entry) {
                    const std::size_t index = map.first + entry;
                    if (index >= indexCount) {
                        break;
                    }
                    map.entries[index] = decode(mapData.data() + entry * entryBytes);
                    map.present[index] = true;
                }
            }
        },
        row->decoder);
    return map;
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

// ---------------------------------------------------------------------------
// Orientation

// The one orientation rule: where the file's rows land. Rows are stored
// bottom row first unless the descriptor says top row first; a row stored
// right to left is filled in the file's order and turned round once
// complete, which keeps the decoding loops free of the direction.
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

// ---------------------------------------------------------------------------
// Banded reading

// A big regular file's rows are read and decoded in bands by several
// threads, each band read with pread into a buffer of its thread that stays
// in the cache: the copying out of the page cache, the decoding and the
// first touch of the picture's pages are shared out.
// Measured on a VM of 15 cores: with all of them, 4096 x 4096 pixels are read
// about 30 ms sooner; with 2 to 4, the serial read was as fast or faster, so
// that fewer cores read serially.
constexpr std::size_t bandBytes = std::size_t{1} << 16;
constexpr std::size_t pixelsPerReadingThread = std::size_t{1} << 19;
constexpr unsigned fewestCoresForBands = 8;

unsigned readingThreads(const Header& header) {
    const unsigned cores = usableCores();
    if (cores < fewestCoresForBands) {
        return 1;
    }
    const std::size_t pixels = std::size_t{header.width} * header.height;
    return static_cast<unsigned>(
        std::clamp<std::size_t>(pixels / pixelsPerReadingThread, 1, cores));
}

// Fills `out` from `offset` on: Failure::Truncated at the file's end,
// Failure::CannotRead when reading fails.
Failure readAt(int descriptor, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t count = pread(descriptor, out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Failure::CannotRead;
        }
        if (count == 0) {
            return Failure::Truncated;
        }
        done += static_cast<std::size_t>(count);
    }
    return Failure::None;
}

template <typename Decoder>
Failure readBands(int descriptor, std::uint64_t pixelOffset, const Decoder& decode,
                  const Canvas& canvas, unsigned threads) {
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    const std::size_t height = canvas.height();
    const std::size_t rowsPerBand = std::max<std::size_t>(1, bandBytes / rowBytes);
    const int bandCount = static_cast<int>((height + rowsPerBand - 1) / rowsPerBand);
    // The failure of the lowest band that failed, as a serial read would
    // meet it first.
    std::atomic<int> firstFailedBand{bandCount};
    std::vector<Failure> bandFailures(static_cast<std::size_t>(bandCount), Failure::None);
    // Each thread reads a stretch of neighbouring bands: threads filling the
    // same huge page of the picture would queue on its fault.
    runInParallel(threads, [&](std::size_t thread) {
        std::vector<std::uint8_t> band;
        const auto bandsBefore = [&](std::size_t part) {
            return static_cast<int>(std::size_t(bandCount) * part / threads);
        };
        for (int index = bandsBefore(thread);
             index < bandsBefore(thread + 1) && index < firstFailedBand.load(); ++index) {
            const std::size_t firstRow = std::size_t(index) * rowsPerBand;
            const std::size_t rowCount = std::min(rowsPerBand, height - firstRow);
            Failure failure = Failure::None;
            try {
                band.resize(rowBytes * rowCount);
                failure =
                    readAt(descriptor, band, pixelOffset + std::uint64_t(firstRow) * rowBytes);
            } catch (const std::bad_alloc&) {
                failure = Failure::NotEnoughMemory;
            }
            if (failure != Failure::None) {
                bandFailures[static_cast<std::size_t>(index)] = failure;
                int lowest = firstFailedBand.load();
                while (index < lowest && !firstFailedBand.compare_exchange_weak(lowest, index)) {
                }
                return;
            }
            decodeStoredRows(decode, band.data(), canvas, firstRow, rowCount);
        }
    });
    const int failed = firstFailedBand.load();
    return failed < bandCount ? bandFailures[static_cast<std::size_t>(failed)] : Failure::None;
}

// ---------------------------------------------------------------------------
// The decoder

const std::string endsBeforeLastPixel = "the file ends before its last pixel";

// Uncompressed rows read a chunk at a time, or in bands on several threads
// where the source allows it.
template <typename Decoder>
std::optional<Problem> readStoredRows(ByteSource& source, const Decoder& decode,
                                      const Canvas& canvas, const Header& header) {
    if (const auto descriptor = source.bandDescriptor()) {
        if (const unsigned threads = readingThreads(header); threads > 1) {
            const Failure failure =
                readBands(*descriptor, source.position(), decode, canvas, threads);
            if (failure == Failure::None) {
                return std::nullopt;
            }
            return Problem{failure, failure == Failure::Truncated ? endsBeforeLastPixel : ""};
        }
    }
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, chunkBytes / rowBytes);
    for (std::size_t firstRow = 0; firstRow < canvas.height(); firstRow += rowsPerChunk) {
        const std::size_t rowCount = std::min(rowsPerChunk, canvas.height() - firstRow);
        const auto rows = source.take(rowBytes * rowCount);
        if (!rows) {
            return Problem{Failure::Truncated, endsBeforeLastPixel};
        }
        decodeStoredRows(decode, rows->data(), canvas, firstRow, rowCount);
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

// The one allocation.
std::optional<Problem> allocate(const Header& header, Image& image) {
    try {
        // Huge pages before the vector clears its pixels: most of the
        // buffer's page faults are saved.
        const std::size_t pixels = std::size_t{header.width} * header.height;
        image.pixels.reserve(pixels);
        adviseHugePages(image.pixels.data(), pixels * sizeof(Pixel));
        image.pixels.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Problem{Failure::NotEnoughMemory, {}};
    } catch (const std::length_error&) {
        return Problem{Failure::NotEnoughMemory, {}};
    }
    return std::nullopt;
}

bool shorterThan(const ByteSource& source, std::uint64_t bytes) {
    const auto remaining = source.remaining();
    return remaining && *remaining < bytes;
}

std::optional<Problem> decodePixels(ByteSource& source, const Policy& policy, const Header& header,
                                    ImageKind kind, const ColorMap& map, Image& image) {
    PixelDecoder decoder =
        decoderRow(policy.acceptance, kind.kind, header.pixelDepth, alphaBitsOf(header))->decoder;
    if (auto* indexed = std::get_if<Indexed8>(&decoder)) {
        indexed->map = &map;
    }
    const std::size_t bytesPerPixel =
        std::visit([](const auto& decode) { return decode.bytes; }, decoder);
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    const std::uint64_t minimum = minimumPixelDataBytes(pixelCount, bytesPerPixel, kind.runLength);
    if (shorterThan(source, minimum)) {
        return Problem{Failure::Truncated, endsBeforeLastPixel};
    }
    // Run-length data and colour indices are taken whole: packets cross
    // rows, and the indices are checked before the pixels are allocated.
    const bool takenWhole = kind.runLength || kind.kind == Kind::ColorMapped;
    std::span<const std::uint8_t> data;
    if (takenWhole) {
        data = source.takeUpTo(pixelCount * (kind.runLength ? 1 + bytesPerPixel : bytesPerPixel));
        if (data.size() < minimum) {
            return Problem{Failure::Truncated, endsBeforeLastPixel};
        }
    }
    if (kind.kind == Kind::ColorMapped && !kind.runLength) {
        if (auto problem = checkIndices(map, data)) {
            return problem;
        }
    }
    if (auto detail = memoryLimitProblem(header.width, header.height, policy.memoryLimit)) {
        return Problem{Failure::PictureTooLarge, std::move(*detail)};
    }
    if (auto problem = allocate(header, image)) {
        return problem;
    }
    const Canvas canvas(image, header);
    return std::visit(
        [&](const auto& decode) -> std::optional<Problem> {
            if (kind.runLength) {
                return decodePackets(decode, data, canvas);
            }
            if (takenWhole) {
                decodeStoredRows(decode, data.data(), canvas, 0, canvas.height());
                return std::nullopt;
            }
            return readStoredRows(source, decode, canvas, header);
        },
        decoder);
}

std::optional<Problem> decodeFrom(ByteSource& source, const Policy& policy, Image& image) {
    const auto headerBytes = source.take(headerSize);
    if (!headerBytes) {
        return Problem{Failure::Truncated, "the file is shorter than a TGA header"};
    }
    const Header header = parseHeader(headerBytes->first<headerSize>());
    if (auto problem = checkHeader(header, policy.acceptance)) {
        return problem;
    }
    const ImageKind kind = *imageKindOf(header.imageType);
    const Problem endsEarly{Failure::Truncated, "the file ends inside its image ID or colour map"};
    if (shorterThan(source, header.bytesBeforePixels()) || !source.skip(header.idLength)) {
        return endsEarly;
    }
    ColorMap map;
    if (header.colorMapType == colorMapPresent) {
        const auto mapData = source.take(colorMapBytes(header));
        if (!mapData) {
            return endsEarly;
        }
        if (kind.kind == Kind::ColorMapped) {
            map = readColorMap(header, *mapData);
        }
    }
    image.width = header.width;
    image.height = header.height;
    if (header.width == 0 || header.height == 0) {
        return std::nullopt;
    }
    return decodePixels(source, policy, header, kind, map, image);
}

Result<Image> decodeWith(ByteSource& source, const Policy& policy) {
    Result<Image> result;
    std::optional<Problem> problem;
    try {
        problem = decodeFrom(source, policy, result.value);
    } catch (const std::bad_alloc&) {
        problem = Problem{Failure::NotEnoughMemory, {}};
    } catch (const std::length_error&) {
        problem = Problem{Failure::NotEnoughMemory, {}};
    }
    if (problem) {
        result.value = {};
        result.failure = problem->failure;
        result.cause = problem->cause;
        if (policy.acceptance != Acceptance::Classic) {
            result.detail = std::move(problem->detail);
        }
    }
    return result;
}

} // namespace

std::uint64_t Header::bytesBeforePixels() const {
    return idLength + std::uint64_t{colorMapBytes(*this)};
}

Header parseHeader(std::span<const std::uint8_t, headerSize> bytes) {
    Header header;
    header.idLength = bytes[idLengthOffset];
    header.colorMapType = bytes[colorMapTypeOffset];
    header.imageType = bytes[imageTypeOffset];
    header.colorMapFirst = readLittleEndian16(bytes, colorMapFirstOffset);
    header.colorMapLength = readLittleEndian16(bytes, colorMapLengthOffset);
    header.colorMapEntrySize = bytes[colorMapEntrySizeOffset];
    header.xOrigin = readLittleEndian16(bytes, xOriginOffset);
    header.yOrigin = readLittleEndian16(bytes, yOriginOffset);
    header.width = readLittleEndian16(bytes, widthOffset);
    header.height = readLittleEndian16(bytes, heightOffset);
    header.pixelDepth = bytes[pixelDepthOffset];
    header.descriptor = bytes[descriptorOffset];
    return header;
}

Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture) {
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || kind->runLength || kind->kind == Kind::ColorMapped ||
        checkHeader(header, Acceptance::Any)) {
        return Failure::ModeNotSupported;
    }
    const Canvas canvas(picture, header);
    const DecoderRow* row =
        decoderRow(Acceptance::Any, kind->kind, header.pixelDepth, alphaBitsOf(header));
    return std::visit(
        [&](const auto& decode) {
            return readBands(descriptor, pixelOffset, decode, canvas, threads);
        },
        row->decoder);
}

bool headerAccepted(const Header& header) {
    return imageKindOf(header.imageType) && !checkHeader(header, Acceptance::Any);
}

std::uint64_t largestFileSize(const Header& header) {
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || !headerAccepted(header)) {
        return headerSize;
    }
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    const std::uint64_t bytesPerPixel =
        kind->kind == Kind::TrueColor ? (header.pixelDepth + 7u) / 8u : 1u;
    return headerSize + header.bytesBeforePixels() +
           pixelCount * (kind->runLength ? 1 + bytesPerPixel : bytesPerPixel);
}

Result<Image> decodeTgaWith(std::span<const std::uint8_t> bytes, const Policy& policy) {
    MemorySource source(bytes);
    return decodeWith(source, policy);
}

Result<Image> readTgaFileWith(const std::string& path, const Policy& policy) {
    Result<Image> cannotRead;
    cannotRead.failure = Failure::CannotRead;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file && errno == ENOMEM) {
        cannotRead.failure = Failure::NotEnoughMemory;
    }
    if (!file) {
        return cannotRead;
    }
    FileSource source(file.get(), regularFileSize(path));
    Result<Image> result = decodeWith(source, policy);
    if (source.failed()) {
        return cannotRead;
    }
    return result;
}

Result<Image> decodeTga(std::span<const std::uint8_t> bytes) {
    return decodeTgaWith(bytes, classicPolicy);
}

Result<Image> readTgaFile(const std::string& path) {
    return readTgaFileWith(path, classicPolicy);
}

} // namespace tga

} // namespace pixsmooth::detail
