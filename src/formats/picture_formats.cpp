// SPDX-License-Identifier: MIT
#include "formats/picture_formats.hpp"

#include "output/output_file.hpp"
#include "png/png_codec.hpp"
#include "tga/tga_any_reader.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace {

constexpr std::array<std::string_view, 1> tgaExtensions = {".tga"};
constexpr std::array<std::string_view, 1> pngExtensions = {".png"};

pixsmooth::Result<std::vector<std::uint8_t>> encodeTga(const pixsmooth::Image& image) {
    return {pixsmooth::encodeTga(image), pixsmooth::Failure::None, {}};
}

// The system's words for the errno a failed write left, if any.
std::string systemReason() {
    return errno == 0 ? std::string() : std::error_code(errno, std::generic_category()).message();
}

std::optional<std::string> saveTga(const std::string& fileName, const pixsmooth::Image& image) {
    errno = 0;
    if (tga::writeTgaFile(fileName, image.width, image.height, image.pixels)) {
        return std::nullopt;
    }
    return systemReason();
}

// A picture no PNG file can hold (no pixels at all) fails with the
// encoder's reason.
std::optional<std::string> savePng(const std::string& fileName, const pixsmooth::Image& image) {
    const pixsmooth::Result<std::vector<std::uint8_t>> file = png::encodePng(image);
    if (!file) {
        return file.detail;
    }
    errno = 0;
    if (writeWholeFile(fileName, file.value)) {
        return std::nullopt;
    }
    return systemReason();
}

// TGA files have no signature: TGA is the format of whatever no other
// format's signature claims.
const std::array formats = {
    PictureFormat{"tga", tgaExtensions, nullptr, tga::announcedSize, tga::fileExtent,
                  tga::decodeAnyTga, encodeTga, saveTga},
    PictureFormat{"png", pngExtensions, png::hasPngSignature, png::announcedSize, png::fileExtent,
                  png::decodePng, png::encodePng, savePng, true},
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::span<const PictureFormat> pictureFormats() {
    return formats;
}

const PictureFormat* formatNamed(std::string_view name) {
    const std::string lowered = lowerCase(std::string(name));
    const auto found =
        std::find_if(formats.begin(), formats.end(),
                     [&lowered](const PictureFormat& f) { return f.name == lowered; });
    return found == formats.end() ? nullptr : &*found;
}

const PictureFormat* formatOfExtension(const std::filesystem::path& path) {
    const std::string extension = lowerCase(path.extension().string());
    for (const PictureFormat& format : formats) {
        if (std::find(format.extensions.begin(), format.extensions.end(), extension) !=
            format.extensions.end()) {
            return &format;
        }
    }
    return nullptr;
}

const PictureFormat& formatOfContents(std::span<const std::uint8_t> firstBytes) {
    for (const PictureFormat& format : formats) {
        if (format.hasSignature != nullptr && format.hasSignature(firstBytes)) {
            return format;
        }
    }
    const auto fallback = std::find_if(formats.begin(), formats.end(), [](const PictureFormat& f) {
        return f.hasSignature == nullptr;
    });
    return fallback == formats.end() ? formats.back() : *fallback;
}

std::string formatNames() {
    std::string names;
    for (const PictureFormat& format : formats) {
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

namespace pixsmooth {

namespace {

std::string_view nameOf(Format format) {
    return format == Format::Png ? "png" : "tga";
}

// The table's entry for `format`; the table holds every Format.
const PictureFormat& entryOf(Format format) {
    return *formatNamed(nameOf(format));
}

bool pixelsMatchSize(const Image& image) {
    return image.width >= 0 && image.height >= 0 && image.width <= largestSide &&
           image.height <= largestSide &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height);
}

} // namespace

Format formatOf(std::span<const std::uint8_t> bytes) {
    return formatOfContents(bytes).name == nameOf(Format::Png) ? Format::Png : Format::Tga;
}

Result<Image> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    const Format format = formatOf(bytes);
    if (format == Format::Tga && options.tga == TgaPolicy::Classic) {
        return tga::decodeTgaWith(bytes, {tga::Acceptance::Classic, options.memoryLimit});
    }
    return entryOf(format).decode(bytes, options.memoryLimit);
}

Result<std::vector<std::uint8_t>> encode(const Image& image, Format format) {
    if (!pixelsMatchSize(image)) {
        return {{}, Failure::InvalidArgument, "the pixel count does not match the picture's size"};
    }
    return entryOf(format).encode(image);
}

} // namespace pixsmooth
