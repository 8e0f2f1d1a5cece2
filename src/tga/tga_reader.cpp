// SPDX-License-Identifier: MIT
#include "tga/tga_reader.hpp"

#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <unistd.h>

namespace tga {

namespace {

constexpr int supportedPixelDepth = 24;
constexpr std::size_t bytesPerFilePixel = 3;
constexpr std::uint8_t colorMapPresent = 1;
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// Where the reader takes its bytes from: a file, or a buffer when the whole
// file is already in memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::optional<std::uint64_t> size() const = 0;
    // Fills `out` completely, or returns false when the data end first.
    virtual bool read(std::span<std::uint8_t> out) = 0;

    bool skip(std::uint64_t count) {
        std::array<std::uint8_t, 4096> discard;
        while (count > 0) {
            const auto part =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, discard.size()));
            if (!read(std::span(discard).first(part))) {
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
    std::optional<std::uint64_t> size() const override { return bytes_.size(); }
    bool read(std::span<std::uint8_t> out) override {
        if (out.size() > bytes_.size() - position_) {
            return false;
        }
        std::memcpy(out.data(), bytes_.data() + position_, out.size());
        position_ += out.size();
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class FileSource final : public ByteSource {
  public:
    FileSource(std::FILE* file, std::optional<std::uint64_t> size) : file_(file), size_(size) {}
    std::optional<std::uint64_t> size() const override { return size_; }
    bool read(std::span<std::uint8_t> out) override {
        return std::fread(out.data(), 1, out.size(), file_) == out.size();
    }
    // A read that failed, as opposed to the file's end: a folder, or an
    // error of the device.
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
    std::optional<std::uint64_t> size_;
};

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

Failure allocatePixels(const Header& header, Image& picture) {
    try {
        picture.pixels = std::vector<Pixel>(std::size_t{header.width} * header.height);
        adviseHugePages(picture.pixels.data(), picture.pixels.size() * sizeof(Pixel));
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    } catch (const std::length_error&) {
        return Failure::NotEnoughMemory;
    }
    picture.width = header.width;
    picture.height = header.height;
    return Failure::None;
}

Failure readPixelRows(ByteSource& source, const Header& header, Image& picture) {
    if (header.width == 0 || header.height == 0) {
        return Failure::None;
    }
    const std::size_t rowBytes = std::size_t{header.width} * bytesPerFilePixel;
    const int rowsPerChunk = static_cast<int>(std::max<std::size_t>(1, chunkBytes / rowBytes));
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(rowBytes * std::min<int>(rowsPerChunk, header.height));
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    for (int firstRow = 0; firstRow < header.height; firstRow += rowsPerChunk) {
        const int rowCount = std::min(rowsPerChunk, header.height - firstRow);
        const auto bytes = std::span(chunk).first(rowBytes * rowCount);
        if (!source.read(bytes)) {
            return Failure::Truncated;
        }
        decodeRows(header, bytes, firstRow, rowCount, picture.pixels);
    }
    return Failure::None;
}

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

// Reads and checks the header, skips what comes before the pixels and
// allocates the picture.
Failure readHeaderAndAllocate(ByteSource& source, Header& header, Image& picture) {
    std::array<std::uint8_t, headerSize> headerBytes;
    if (!source.read(headerBytes)) {
        return Failure::Truncated;
    }
    header = parseHeader(headerBytes);
    if (const Failure failure = checkHeader(header, source.size()); failure != Failure::None) {
        return failure;
    }
    if (!source.skip(header.bytesBeforePixels())) {
        return Failure::Truncated;
    }
    return allocatePixels(header, picture);
}

Result<Image> finished(Result<Image> result) {
    if (!result.ok()) {
        result.value = {};
    }
    return result;
}

Result<Image> readTgaFrom(ByteSource& source) {
    Result<Image> result;
    Header header;
    result.failure = readHeaderAndAllocate(source, header, result.value);
    if (result.ok()) {
        result.failure = readPixelRows(source, header, result.value);
    }
    return finished(std::move(result));
}

} // namespace

Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture) {
    const std::size_t rowBytes = std::size_t{header.width} * bytesPerFilePixel;
    const int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, bandBytes / rowBytes));
    const int bandCount = (header.height + rowsPerBand - 1) / rowsPerBand;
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
            const int firstRow = index * rowsPerBand;
            const int rowCount = std::min(rowsPerBand, header.height - firstRow);
            Failure failure = Failure::None;
            try {
                band.resize(rowBytes * static_cast<std::size_t>(rowCount));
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
            decodeRows(header, band, firstRow, rowCount, picture.pixels);
        }
    });
    const int failed = firstFailedBand.load();
    return failed < bandCount ? bandFailures[static_cast<std::size_t>(failed)] : Failure::None;
}

std::uint64_t Header::bytesBeforePixels() const {
    std::uint64_t bytes = idLength;
    if (colorMapType == colorMapPresent) {
        bytes += std::uint64_t{colorMapLength} * ((colorMapEntrySize + 7u) / 8u);
    }
    return bytes;
}

std::uint64_t Header::pixelDataSize() const {
    return std::uint64_t{width} * height * (pixelDepth / 8u);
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

Failure checkHeader(const Header& header, std::optional<std::uint64_t> fileSize) {
    // A colour map of another type could not be skipped: its length is
    // unknown.
    if (header.imageType != trueColorType || header.colorMapType > colorMapPresent) {
        return Failure::FormatNotSupported;
    }
    if (header.pixelDepth != supportedPixelDepth) {
        return Failure::ModeNotSupported;
    }
    if (fileSize && *fileSize < headerSize + header.bytesBeforePixels() + header.pixelDataSize()) {
        return Failure::Truncated;
    }
    return Failure::None;
}

void decodeRows(const Header& header, std::span<const std::uint8_t> fileRows, int firstFileRow,
                int rowCount, std::span<Pixel> pixels) {
    const int width = header.width;
    const std::uint8_t* source = fileRows.data();
    for (int fileRow = firstFileRow; fileRow < firstFileRow + rowCount; ++fileRow) {
        const int y = header.topRowFirst() ? fileRow : header.height - 1 - fileRow;
        Pixel* row = pixels.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x, source += bytesPerFilePixel) {
            const int column = header.rightToLeft() ? width - 1 - x : x;
            row[column] = Pixel(source[2], source[1], source[0], 255);
        }
    }
}

Result<Image> decodeTga(std::span<const std::uint8_t> bytes) {
    MemorySource source(bytes);
    return readTgaFrom(source);
}

Result<Image> readTgaFile(const std::string& path) {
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
    Result<Image> result;
    Header header;
    result.failure = readHeaderAndAllocate(source, header, result.value);
    if (result.ok()) {
        // Only a regular file's rows can be read at known offsets.
        const unsigned threads = readingThreads(header);
        result.failure =
            source.size() && threads > 1
                ? readPixelBands(fileno(file.get()), headerSize + header.bytesBeforePixels(),
                                 header, threads, result.value)
                : readPixelRows(source, header, result.value);
    }
    if (source.failed()) {
        return cannotRead;
    }
    return finished(std::move(result));
}

} // namespace tga

namespace pixsmooth {

Result<Image> decodeTga(std::span<const std::uint8_t> bytes) {
    return tga::decodeTga(bytes);
}

} // namespace pixsmooth
