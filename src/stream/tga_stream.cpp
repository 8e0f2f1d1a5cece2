// SPDX-License-Identifier: MIT
#include "stream/tga_stream.hpp"

#include "tga/tga_encoder.hpp"
#include "tga/tga_format.hpp"

#include <array>
#include <new>

namespace pixsmooth::detail {

namespace {
constexpr std::size_t bytesPerOutputPixel = 4;
} // namespace

bool TgaFileSink::writeHeaderOnce() {
    if (!started_) {
        started_ = true;
        ok_ = ok_ && file_->write(tga::encodeHeader(width_, height_));
    }
    return ok_;
}

// Runs on the writing thread of a pass, where nothing may be thrown: a
// buffer that cannot be had fails the file as a write would.
void TgaFileSink::writeRows(std::span<const Pixel> pixels) {
    try {
        bytes_.resize(pixels.size() * bytesPerOutputPixel);
        writeEncodedRows(bytes_, encodeRows(pixels, bytes_));
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

std::size_t TgaFileSink::encodedBytesPerPixel() const {
    return bytesPerOutputPixel;
}

bool TgaFileSink::encodeRows(std::span<const Pixel> pixels, std::span<std::uint8_t> out) const {
    return tga::encodePixels(pixels, out);
}

void TgaFileSink::writeEncodedRows(std::span<const std::uint8_t> bytes, bool opaque) {
    try {
        if (writeHeaderOnce()) {
            opaque_ = opaque_ && opaque;
            ok_ = file_->write(bytes);
        }
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

// The descriptor tells of transparency only once every pixel is known.
bool TgaFileSink::finish() {
    try {
        if (!writeHeaderOnce()) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::array<std::uint8_t, 1> descriptor = {tga::descriptorFor(opaque_)};
    return opaque_ || file_->writeAt(tga::descriptorOffset, descriptor);
}

} // namespace pixsmooth::detail
