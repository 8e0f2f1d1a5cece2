// SPDX-License-Identifier: MIT
#include "formats/picture_formats.hpp"

#include "output/output_file.hpp"
#include "tga/tga_writer.hpp"

#include <array>
#include <new>
#include <system_error>

namespace pixsmooth::detail {

namespace {

// The system's words for why a file was not written; none when it was.
std::optional<std::string> reasonOf(const std::error_code& error) {
    return error ? std::optional(error.message()) : std::nullopt;
}

// A TGA file is written as it is encoded, without the whole file in memory.
std::optional<std::string> saveTga(const std::string& fileName, const pixsmooth::Image& image,
                                   TemporaryNames* names) {
    return reasonOf(tga::saveTgaFile(fileName, image.width, image.height, image.pixels, names));
}

// A picture the encoder refuses (a PNG without pixels) fails with its reason.
std::optional<std::string> saveEncoded(const PictureFormat& format, const std::string& fileName,
                                       const pixsmooth::Image& image, TemporaryNames* names) {
    const pixsmooth::Result<std::vector<std::uint8_t>> file = format.encode(image);
    if (!file) {
        return file.detail;
    }
    return reasonOf(writeWholeFile(fileName, file.value, names));
}

std::vector<PictureFormat> formatsOfRegistry() {
    std::vector<PictureFormat> formats;
    for (const pixsmooth::FormatInfo& info : formatInfos()) {
        formats.push_back({&codecOf(info), info.name, info.extensions, info.encodesSlowly});
    }
    return formats;
}

// In the registry's order, so that an entry of one is found at the same
// place in the other.
const std::vector<PictureFormat>& table() {
    static const std::vector<PictureFormat> formats = formatsOfRegistry();
    return formats;
}

const PictureFormat* entryOf(const pixsmooth::FormatInfo* info) {
    return info == nullptr ? nullptr : &table()[std::size_t(info - formatInfos().data())];
}

} // namespace

pixsmooth::Result<pixsmooth::Image> PictureFormat::decode(std::span<const std::uint8_t> bytes,
                                                          std::uint64_t memoryLimit) const {
    return codec->decode(bytes, {.tga = pixsmooth::TgaPolicy::Any, .memoryLimit = memoryLimit});
}

pixsmooth::Result<std::vector<std::uint8_t>>
PictureFormat::encode(const pixsmooth::Image& image) const {
    return codec->encode(image);
}

std::optional<std::string> PictureFormat::save(const std::string& fileName,
                                               const pixsmooth::Image& image,
                                               TemporaryNames* names) const {
    return codec->format == pixsmooth::Format::Tga ? saveTga(fileName, image, names)
                                                   : saveEncoded(*this, fileName, image, names);
}

std::span<const PictureFormat> pictureFormats() {
    return table();
}

const PictureFormat* formatNamed(std::string_view name) {
    return entryOf(infoNamed(name));
}

const PictureFormat* formatOfExtension(const std::filesystem::path& path) {
    return entryOf(infoOfPath(path.string()));
}

const PictureFormat& formatOfContents(std::span<const std::uint8_t> firstBytes) {
    return *entryOf(&infoOfContents(firstBytes));
}

std::string formatNames() {
    std::string names;
    for (const PictureFormat& format : table()) {
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

} // namespace pixsmooth::detail
