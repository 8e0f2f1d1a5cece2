// SPDX-License-Identifier: MIT
#include "tga/tga_writer.hpp"

#include "tga/tga_format.hpp"

#include <algorithm>
#include <array>
#include <new>

namespace pixsmooth::detail {

namespace tga {

namespace {

constexpr std::size_t bytesPerOutputPixel = 4;
constexpr std::size_t pixelsPerChunk = std::size_t{1} << 16;
} // namespace

bool writeTgaContents(PendingFile& file, int width, int height, std::span<const Pixel> pixels) {
    if (!file.write(encodeHeader(width, height))) {
        return false;
    }
    std::vector<std::uint8_t> chunk(std::min(pixels.size(), pixelsPerChunk) * bytesPerOutputPixel);
    bool opaque = true;
    for (std::size_t first = 0; first < pixels.size(); first += pixelsPerChunk) {
        const auto part = pixels.subspan(first, std::min(pixelsPerChunk, pixels.size() - first));
        const auto bytes = std::span(chunk).first(part.size() * bytesPerOutputPixel);
        opaque &= encodePixels(part, bytes);
        if (!file.write(bytes)) {
            return false;
        }
    }
    const std::array<std::uint8_t, 1> descriptor = {descriptorFor(opaque)};
    return opaque || file.writeAt(descriptorOffset, descriptor);
}

std::error_code saveTgaFile(const std::string& fileName, int width, int height,
                            std::span<const Pixel> pixels) {
    const std::error_code noMemory = std::make_error_code(std::errc::not_enough_memory);
    try {
        std::error_code error;
        std::optional<PendingFile> file = PendingFile::create(fileName, error);
        if (!file) {
            return error ? error : std::make_error_code(std::errc::io_error);
        }
        if (file->reserve(tgaFileSize(width, height)) &&
            writeTgaContents(*file, width, height, pixels) && file->commit()) {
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
    return !saveTgaFile(fileName, width, height, pixels);
}

} // namespace tga

} // namespace pixsmooth::detail
