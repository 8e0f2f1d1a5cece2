// SPDX-License-Identifier: MIT
#include "tga/tga_band_reader.hpp"

#include "tga/tga_bands.hpp"
#include "tga/tga_orientation.hpp"
#include "util/memory_limit.hpp"

#include <cstdio>
#include <new>
#include <variant>

namespace pixsmooth::detail {

namespace tga {

namespace {

// Whether the rows of `header`, whose file holds `fileBytes`, can be read a
// band at a time at their offsets: uncompressed true colour or grey, with
// every byte the header announces there and within the memory limit. A
// colour-mapped file is read whole, as its indices are checked before any
// pixel is decoded.
bool readsInBands(const Header& header, const Policy& policy, std::uint64_t fileBytes) {
    if (checkHeader(header, policy.kinds) || header.width == 0 || header.height == 0) {
        return false;
    }
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || kind->runLength || kind->kind == Kind::ColorMapped) {
        return false;
    }
    const DecoderRow* row =
        decoderRow(policy.kinds, kind->kind, header.pixelDepth, alphaBitsOf(header));
    const std::uint64_t pixelBytes =
        std::uint64_t{header.width} * header.height * storedPixelBytes(row->decoder);
    return fileBytes >= headerSize + header.bytesBeforePixels() + pixelBytes &&
           !memoryLimitProblem(header.width, header.height, policy.memoryLimit);
}

} // namespace

std::optional<BandReader> BandReader::open(const std::string& path, const Policy& policy) {
    const std::optional<std::uint64_t> size = regularFileSize(path);
    if (!size) {
        return std::nullopt;
    }
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    FileSource source(file.get(), size);
    const auto headerBytes = source.take(headerSize);
    if (!headerBytes) {
        return std::nullopt;
    }
    const Header header = parseHeader(headerBytes->first<headerSize>());
    if (!readsInBands(header, policy, *size) || !source.skip(header.bytesBeforePixels()) ||
        source.failed()) {
        return std::nullopt;
    }
    const std::uint64_t pixelOffset = source.position();
    return BandReader(std::move(file), header, pixelOffset);
}

BandReader::BandReader(FileHandle file, const Header& header, std::uint64_t pixelOffset)
    : file_(std::move(file)), header_(header),
      decoder_(decoderRow(TgaPolicy::Any, imageKindOf(header.imageType)->kind, header.pixelDepth,
                          alphaBitsOf(header))
                   ->decoder),
      pixelOffset_(pixelOffset), rowBytes_(header.width * storedPixelBytes(decoder_)) {}

Failure BandReader::readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                             std::vector<std::uint8_t>& stored) const {
    // The band's rows lie together in the file, in the file's order: from
    // the top down, or from the bottom up.
    const int firstFileRow = header_.topRowFirst() ? firstRow : height() - firstRow - rowCount;
    try {
        stored.resize(rowBytes_ * std::size_t(rowCount));
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
    const Failure failure =
        readAt(fileno(file_.get()), stored, pixelOffset_ + std::uint64_t(firstFileRow) * rowBytes_);
    if (failure != Failure::None) {
        return failure;
    }
    Header band = header_;
    band.height = static_cast<std::uint16_t>(rowCount);
    const Canvas canvas(pixels.data(), band);
    std::visit(
        [&](const auto& decode) {
            decodeStoredRows(decode, stored.data(), canvas, 0, canvas.height());
        },
        decoder_);
    return Failure::None;
}

const std::uint8_t* BandReader::bgrRow(const std::vector<std::uint8_t>& stored, int rowCount,
                                       int row) const {
    if (!std::holds_alternative<Bgr24>(decoder_) || header_.rightToLeft()) {
        return nullptr;
    }
    const int fileRow = header_.topRowFirst() ? row : rowCount - 1 - row;
    return stored.data() + std::size_t(fileRow) * rowBytes_;
}

} // namespace tga
} // namespace pixsmooth::detail
