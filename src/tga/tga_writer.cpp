// SPDX-License-Identifier: MIT
#include "tga/tga_writer.hpp"

#include "tga/tga_format.hpp"

#include <algorithm>
#include <array>
#include <new>

namespace pixsmooth::detail {

namespace tga {

namespace {

constexpr std::uint8_t outputPixelDepth = 32;
constexpr std::size_t bytesPerOutputPixel = 4;
constexpr std::size_t pixelsPerChunk = std::size_t{1} << 16;
} // namespace

// The descriptor tells readers to take the fourth byte as alpha only when the
// picture has transparency, which is known once its pixels are encoded.
constexpr std::uint8_t alphaBits = 8;

std::uint8_t descriptorFor(bool opaque) {
    return opaque ? descriptorTopRowFirst : descriptorTopRowFirst | alphaBits;
}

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

std::uint64_t tgaFileSize(int width, int height) {
    return headerSize + std::uint64_t(width) * std::uint64_t(height) * bytesPerOutputPixel;
}

std::vector<std::uint8_t> encodeHeader(int width, int height) {
    std::vector<std::uint8_t> header(headerSize, 0);
    header[imageTypeOffset] = trueColorType;
    writeLittleEndian16(header, widthOffset, static_cast<std::uint16_t>(width));
    writeLittleEndian16(header, heightOffset, static_cast<std::uint16_t>(height));
    header[pixelDepthOffset] = outputPixelDepth;
    header[descriptorOffset] = descriptorTopRowFirst;
    return header;
}

// Copies and exchanges red and blue in one pass, which the compiler turns into
// byte shuffles: twice as fast as a copy followed by an exchange in place.
bool encodePixels(std::span<const Pixel> pixels, std::span<std::uint8_t> out) {
    std::uint8_t* target = out.data();
    std::uint8_t allAlpha = 255;
    for (const Pixel& pixel : pixels) {
        target[0] = pixel.blue;
        target[1] = pixel.green;
        target[2] = pixel.red;
        target[3] = pixel.alpha;
        allAlpha &= pixel.alpha;
        target += bytesPerOutputPixel;
    }
    return allAlpha == 255;
}

std::vector<std::uint8_t> encodeTga(int width, int height, std::span<const Pixel> pixels) {
    std::vector<std::uint8_t> file = encodeHeader(width, height);
    file.resize(headerSize + pixels.size() * bytesPerOutputPixel);
    file[descriptorOffset] =
        descriptorFor(encodePixels(pixels, std::span(file).subspan(headerSize)));
    return file;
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

namespace pixsmooth {

using namespace detail;

std::vector<std::uint8_t> encodeTga(const Image& image) {
    return tga::encodeTga(image.width, image.height, image.pixels);
}

} // namespace pixsmooth
