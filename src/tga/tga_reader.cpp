// SPDX-License-Identifier: MIT
#include "tga/tga_reader.hpp"

#include "state/large_buffers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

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

Failure readTga(ByteSource& source, Image& picture) {
    std::array<std::uint8_t, headerSize> headerBytes;
    if (!source.read(headerBytes)) {
        return Failure::Truncated;
    }
    const Header header = parseHeader(headerBytes);
    if (const Failure failure = checkHeader(header, source.size()); failure != Failure::None) {
        return failure;
    }
    if (!source.skip(header.bytesBeforePixels())) {
        return Failure::Truncated;
    }
    if (const Failure failure = allocatePixels(header, picture); failure != Failure::None) {
        return failure;
    }
    return readPixelRows(source, header, picture);
}

Result<Image> readTgaFrom(ByteSource& source) {
    Result<Image> result;
    result.failure = readTga(source, result.value);
    if (!result.ok()) {
        result.value = {};
    }
    return result;
}

} // namespace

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
    Result<Image> result = readTgaFrom(source);
    if (source.failed()) {
        return cannotRead;
    }
    return result;
}

} // namespace tga

namespace pixsmooth {

Result<Image> decodeTga(std::span<const std::uint8_t> bytes) {
    return tga::decodeTga(bytes);
}

} // namespace pixsmooth
