// SPDX-License-Identifier: MIT
#include "formats/picture_formats.hpp"

#include "output/output_file.hpp"
#include "png/png_codec.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace pixsmooth::detail {

namespace {

constexpr std::array<std::string_view, 1> tgaExtensions = {".tga"};
constexpr std::array<std::string_view, 1> pngExtensions = {".png"};

pixsmooth::Result<std::vector<std::uint8_t>> encodeTga(const pixsmooth::Image& image) {
    return {pixsmooth::encodeTga(image), pixsmooth::Failure::None, {}};
}

// The system's words for why a file was not written; none when it was.
std::optional<std::string> reasonOf(const std::error_code& error) {
    return error ? std::optional(error.message()) : std::nullopt;
}

std::optional<std::string> saveTga(const std::string& fileName, const pixsmooth::Image& image) {
    return reasonOf(tga::saveTgaFile(fileName, image.width, image.height, image.pixels));
}

// A picture no PNG file can hold (no pixels at all) fails with the
// encoder's reason.
std::optional<std::string> savePng(const std::string& fileName, const pixsmooth::Image& image) {
    const pixsmooth::Result<std::vector<std::uint8_t>> file = png::encodePng(image);
    if (!file) {
        return file.detail;
    }
    return reasonOf(writeWholeFile(fileName, file.value));
}

// The table's TGA decoder: every common kind, under the limit given.
pixsmooth::Result<pixsmooth::Image> decodeAnyKindOfTga(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t memoryLimit) {
    return tga::decodeTga(bytes, {TgaPolicy::Any, memoryLimit});
}

// TGA files have no signature: TGA is the format of whatever no other
// format's signature claims.
const std::array formats = {
    PictureFormat{"tga", tgaExtensions, nullptr, tga::announcedSize, tga::fileExtent,
                  decodeAnyKindOfTga, encodeTga, saveTga},
    PictureFormat{"png", pngExtensions, png::hasPngSignature, png::announcedSize, png::fileExtent,
                  png::decodePng, png::encodePng, savePng, true},
};

// A format the library does not read, by its signature: `magic` at
// `offset`, and `more` at `moreOffset` where one is not enough.
struct UnreadFormat {
    std::string_view name;
    std::string_view magic;
    std::size_t moreOffset = 0;
    std::string_view more;
};

// Each signature gives the byte of a TGA file's colour-map type (the second)
// a value above 1, which no TGA file has.
constexpr std::array unreadFormats = {
    UnreadFormat{"GIF", "GIF8", 0, ""},          UnreadFormat{"BMP", "BM", 0, ""},
    UnreadFormat{"JPEG", "\xFF\xD8\xFF", 0, ""}, UnreadFormat{"WebP", "RIFF", 8, "WEBP"},
    UnreadFormat{"QOI", "qoif", 0, ""},          UnreadFormat{"TIFF", "II*\0", 0, ""},
    UnreadFormat{"TIFF", "MM\0*", 0, ""},        UnreadFormat{"Photoshop", "8BPS", 0, ""},
};

bool holdsAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + std::ptrdiff_t(offset),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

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

std::string_view unreadFormatOf(std::span<const std::uint8_t> firstBytes) {
    for (const UnreadFormat& format : unreadFormats) {
        if (holdsAt(firstBytes, 0, format.magic) &&
            holdsAt(firstBytes, format.moreOffset, format.more)) {
            return format.name;
        }
    }
    return {};
}

std::string formatNames() {
    std::string names;
    for (const PictureFormat& format : formats) {
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

} // namespace pixsmooth::detail

namespace pixsmooth {

using namespace detail;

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
    if (const std::string_view other = unreadFormatOf(bytes); !other.empty()) {
        return {{}, Failure::NotAPicture, {}, {other, {}, 0}};
    }
    const Format format = formatOf(bytes);
    if (format == Format::Tga && options.tga == TgaPolicy::Classic) {
        return tga::decodeTga(bytes, {TgaPolicy::Classic, options.memoryLimit});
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
