// SPDX-License-Identifier: MIT
#pragma once

#include "formats/format_registry.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

// The picture formats of the extended command line: the format registry's,
// one entry for each, with the saving of files. This table is the only
// place of the program that knows them: the folder walk, the reading of
// standard input, --format and the names of the outputs all ask it.
struct PictureFormat {
    const FormatCodec* codec = nullptr;
    std::string_view name;
    // The extensions that make a folder walk pick a file up, lower case with
    // their dot; the first one is given to outputs whose input had none of them.
    std::span<const std::string_view> extensions;
    // Encoding takes long compared with the filter (compression): a big
    // picture as loaded is then encoded while it is being smoothed.
    bool encodesSlowly = false;

    // See FormatCodec.
    std::optional<std::pair<std::uint32_t, std::uint32_t>>
    announcedSize(std::span<const std::uint8_t> firstBytes) const {
        return codec->announcedSize(firstBytes);
    }
    std::uint64_t fileExtent(std::span<const std::uint8_t> bytes) const {
        return codec->fileExtent(bytes);
    }
    // Every kind of the format (TGA: the any policy); refuses a picture
    // whose decoded pixels take more than `memoryLimit` bytes before
    // allocating them.
    pixsmooth::Result<pixsmooth::Image> decode(std::span<const std::uint8_t> bytes,
                                               std::uint64_t memoryLimit) const;
    pixsmooth::Result<std::vector<std::uint8_t>> encode(const pixsmooth::Image& image) const;
    // Writes the file all or nothing, listing its temporary names in `names`
    // (see PendingFile). Nullopt when it was written, else the reason it was
    // not: the encoder's, or the system's; empty when unknown.
    std::optional<std::string> save(const std::string& fileName, const pixsmooth::Image& image,
                                    pixsmooth::TemporaryNames* names) const;
};

std::span<const PictureFormat> pictureFormats();

// The format called `name`, in any case as extensions are ("PNG" names the
// format of "*.PNG"), or null.
const PictureFormat* formatNamed(std::string_view name);

// The format whose extensions hold the extension of `path` (compared without
// regard to case), or null.
const PictureFormat* formatOfExtension(const std::filesystem::path& path);

// The format of a file that starts with `firstBytes`.
const PictureFormat& formatOfContents(std::span<const std::uint8_t> firstBytes);

// The names of all formats, separated by ", ".
std::string formatNames();
} // namespace pixsmooth::detail
