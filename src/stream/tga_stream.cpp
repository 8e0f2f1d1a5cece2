// SPDX-License-Identifier: MIT
#include "stream/tga_stream.hpp"

#include "tga/tga_encoder.hpp"
#include "tga/tga_format.hpp"

#include <algorithm>
#include <new>

namespace pixsmooth::detail {

namespace {
constexpr std::size_t bytesPerOutputPixel = 4;
} // namespace

bool TgaFileSink::writeHeader(bool opaque) {
    try {
        std::vector<std::uint8_t> header = tga::encodeHeader(width_, height_);
        header[tga::descriptorOffset] = tga::descriptorFor(opaque);
        headerWritten_.store(true);
        return file_->writeAt(0, header);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Runs on the writing thread of a pass, where nothing may be thrown: a
// buffer that cannot be had fails the file as a write would.
void TgaFileSink::writeRows(std::span<const Pixel> pixels) {
    try {
        bytes_.resize(pixels.size() * bytesPerOutputPixel);
        writeEncodedRows(bytes_, encodeRows(pixels, bytes_));
    } catch (const std::bad_alloc&) {
        ok_.store(false);
    }
}

std::size_t TgaFileSink::encodedBytesPerPixel() const {
    return bytesPerOutputPixel;
}

bool TgaFileSink::encodeRows(std::span<const Pixel> pixels, std::span<std::uint8_t> out) const {
    return tga::encodePixels(pixels, out);
}

void TgaFileSink::writeEncodedRows(std::span<const std::uint8_t> bytes, bool opaque) {
    const std::size_t rowBytes = std::size_t(std::max(0, width_)) * bytesPerOutputPixel;
    const int firstRow = nextRow_;
    nextRow_ += rowBytes != 0 ? static_cast<int>(bytes.size() / rowBytes) : 1;
    writeEncodedRowsAt(firstRow, bytes, opaque);
}

void TgaFileSink::writeEncodedRowsAt(int firstRow, std::span<const std::uint8_t> bytes,
                                     bool opaque) {
    if (!ok_.load()) {
        return;
    }
    if (!opaque) {
        opaque_.store(false);
    }
    if (firstRow == 0 && !writeHeader(true)) {
        ok_.store(false);
        return;
    }
    // The rows before `firstRow` and the header end where it begins.
    const std::uint64_t offset = tga::tgaFileSize(width_, firstRow);
    if (!file_->writeAt(offset, bytes)) {
        ok_.store(false);
    }
}

// The descriptor tells of transparency only once every pixel is known; a
// picture of no rows has its header written here.
bool TgaFileSink::finish() {
    if (!ok_.load()) {
        return false;
    }
    return (opaque_.load() && headerWritten_.load()) || writeHeader(opaque_.load());
}

} // namespace pixsmooth::detail
