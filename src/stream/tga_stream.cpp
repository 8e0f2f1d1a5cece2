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
        if (!writeHeaderOnce()) {
            return;
        }
        bytes_.resize(pixels.size() * bytesPerOutputPixel);
        opaque_ &= tga::encodePixels(pixels, bytes_);
        ok_ = file_->write(bytes_);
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
