// SPDX-License-Identifier: MIT
#include "tga/tga_writer.hpp"

#include "tga/tga_format.hpp"

#include <algorithm>
#include <array>
#include <new>

namespace pixsmooth::detail {

namespace tga {

namespace {

// Streams a picture into a TGA file of four bytes per pixel: the header, then the pixels encoded
// into one reused buffer, and at the end a fix to one header byte if it turns out to be needed.
// saveTgaFile creates the pending file, reserves its full size, has writeTgaContents fill it, and
// commits only when both succeeded. The overloads that take a plain span wrap it in a view and
// follow the same path.
constexpr std::size_t bytesPerOutputPixel = 4;
constexpr std::size_t pixelsPerChunk = std::size_t{1} << 16;
} // namespace

// The rows go out in chunks of a fixed size whatever their width, so that
// narrow rows do not cost a write each.
bool writeTgaContents(PendingFile& file, pixsmooth::ImageView picture) {
    if (!file.write(encodeHeader(picture.width, picture.height))) {
        return false;
    }
    const std::size_t pixelCount = std::size_t(picture.width) * std::size_t(picture.height);
    // An 8 x 8 picture gets a buffer of 256 bytes; from 65536 pixels on it stays at 262144.
    std::vector<std::uint8_t> chunk(std::min(pixelCount, pixelsPerChunk) * bytesPerOutputPixel);
    std::size_t filled = 0;
    bool opaque = true;
    for (int y = 0; y < picture.height; ++y) {
        for (std::span<const Pixel> row(picture.row(y), std::size_t(picture.width));
             !row.empty();) {
            // Never zero here, as a full buffer is written and wrapped to 0 below, so each turn
            // takes at least one pixel.
            const std::size_t room = (chunk.size() - filled) / bytesPerOutputPixel;
            const auto part = row.first(std::min(room, row.size()));
            // Unlike &&, &= still calls encodePixels once a transparent pixel has been seen; the
            // bytes are needed either way.
            opaque &= encodePixels(part, std::span(chunk).subspan(filled));
            filled += part.size() * bytesPerOutputPixel;
            row = row.subspan(part.size());
            if (filled == chunk.size() && !file.write(chunk)) {
                return false;
            }
            // A full buffer starts again at 0, a partly filled one keeps its count for the next
            // row.
            filled %= chunk.size();
        }
    }
    if (filled != 0 && !file.write(std::span(chunk).first(filled))) {
        return false;
    }
    const std::array<std::uint8_t, 1> descriptor = {descriptorFor(opaque)};
    // Opacity is known only after the last pixel, when the header is long written, so its
    // descriptor is overwritten in place.
    return opaque || file.writeAt(descriptorOffset, descriptor);
}

bool writeTgaContents(PendingFile& file, int width, int height, std::span<const Pixel> pixels) {
    return writeTgaContents(file, pixsmooth::ImageView(width, height, pixels.data()));
}

std::error_code saveTgaFile(const std::string& fileName, pixsmooth::ImageView picture,
                            TemporaryNames* names) {
    const std::error_code noMemory = std::make_error_code(std::errc::not_enough_memory);
    try {
        std::error_code error;
        std::optional<PendingFile> file = PendingFile::create(fileName, names, error);
        if (!file) {
            // An empty error code would read as success to the caller.
            return error ? error : std::make_error_code(std::errc::io_error);
        }
        if (file->reserve(tgaFileSize(picture.width, picture.height)) &&
            writeTgaContents(*file, picture) && file->commit()) {
            return {};
        }
        // A write that failed says why; otherwise a buffer could not be had.
        return file->error() ? file->error() : noMemory;
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
}

bool writeTgaFile(const std::string& fileName, int width, int height,
                  std::span<const Pixel> pixels) {
    return !saveTgaFile(fileName, pixsmooth::ImageView(width, height, pixels.data()), nullptr);
}

} // namespace tga

} // namespace pixsmooth::detail
