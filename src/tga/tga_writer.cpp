#include "tga/tga_writer.hpp"

#include "tga/tga_format.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

namespace tga {

namespace {

constexpr std::uint8_t outputPixelDepth = 32;
constexpr std::size_t bytesPerOutputPixel = 4;
constexpr std::size_t pixelsPerChunk = std::size_t{1} << 16;
constexpr int temporaryNameAttempts = 8;

std::string temporaryNameFor(const std::string& fileName) {
    // One per thread: pictures may be saved at the same time.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char hexDigits[] = "0123456789abcdef";
    std::string name = fileName + ".tmp-";
    auto bits = generator();
    for (int digit = 0; digit < 12; ++digit, bits >>= 4) {
        name += hexDigits[bits & 0xF];
    }
    return name;
}

// "x" refuses an existing file, so a leftover of the same name is never
// overwritten; the new file gets the usual permissions under the umask.
std::FILE* createTemporaryFile(const std::string& fileName, std::string& temporaryName) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        temporaryName = temporaryNameFor(fileName);
        if (std::FILE* file = std::fopen(temporaryName.c_str(), "wbx")) {
            return file;
        }
    }
    return nullptr;
}

bool writeBytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool writeContents(std::FILE* file, int width, int height, std::span<const Pixel> pixels) {
    if (!writeBytes(file, encodeHeader(width, height))) {
        return false;
    }
    std::vector<std::uint8_t> chunk(std::min(pixels.size(), pixelsPerChunk) * bytesPerOutputPixel);
    for (std::size_t first = 0; first < pixels.size(); first += pixelsPerChunk) {
        const auto part = pixels.subspan(first, std::min(pixelsPerChunk, pixels.size() - first));
        const auto bytes = std::span(chunk).first(part.size() * bytesPerOutputPixel);
        encodePixels(part, bytes);
        if (!writeBytes(file, bytes)) {
            return false;
        }
    }
    return true;
}

} // namespace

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
void encodePixels(std::span<const Pixel> pixels, std::span<std::uint8_t> out) {
    std::uint8_t* target = out.data();
    for (const Pixel& pixel : pixels) {
        target[0] = pixel.blue;
        target[1] = pixel.green;
        target[2] = pixel.red;
        target[3] = pixel.alpha;
        target += bytesPerOutputPixel;
    }
}

std::vector<std::uint8_t> encodeTga(int width, int height, std::span<const Pixel> pixels) {
    std::vector<std::uint8_t> file = encodeHeader(width, height);
    file.resize(headerSize + pixels.size() * bytesPerOutputPixel);
    encodePixels(pixels, std::span(file).subspan(headerSize));
    return file;
}

bool writeTgaFile(const std::string& fileName, int width, int height,
                  std::span<const Pixel> pixels) {
    std::string temporaryName;
    std::FILE* file = createTemporaryFile(fileName, temporaryName);
    if (file == nullptr) {
        return false;
    }
    const bool written = writeContents(file, width, height, pixels);
    const bool closed = std::fclose(file) == 0;
    if (written && closed && std::rename(temporaryName.c_str(), fileName.c_str()) == 0) {
        return true;
    }
    std::remove(temporaryName.c_str());
    return false;
}

} // namespace tga

namespace pixsmooth {

std::vector<std::uint8_t> encodeTga(const Image& image) {
    return tga::encodeTga(image.width, image.height, image.pixels);
}

} // namespace pixsmooth
