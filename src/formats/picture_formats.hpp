// SPDX-License-Identifier: MIT
#pragma once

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

// The picture formats of the extended command line. This table is the only
// place that knows them: the folder walk, the reading of standard input,
// --format and the names of the outputs all ask it.
struct PictureFormat {
    std::string_view name;
    // The extensions that make a folder walk pick a file up, lower case with
    // their dot; the first one is given to outputs whose input had none of them.
    std::span<const std::string_view> extensions;
    // Whether a file starting with these bytes is of this format; null for
    // the format taken when no other one's signature matches.
    bool (*hasSignature)(std::span<const std::uint8_t> firstBytes);
    // The picture's width and height from the first bytes of its file; none
    // while they are too short to tell.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> (*announcedSize)(
        std::span<const std::uint8_t> firstBytes);
    // How many bytes of the file the decoder uses, as far as its first
    // `bytes` tell: more than their count while it needs more; the rest of
    // the file is never read.
    std::uint64_t (*fileExtent)(std::span<const std::uint8_t> bytes);
    // Refuses a picture whose decoded pixels take more than `memoryLimit`
    // bytes before allocating them.
    pixsmooth::Result<pixsmooth::Image> (*decode)(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t memoryLimit);
    pixsmooth::Result<std::vector<std::uint8_t>> (*encode)(const pixsmooth::Image& image);
    // Writes the file all or nothing. Nullopt when it was written, else the
    // reason it was not: the encoder's, or the system's; empty when unknown.
    std::optional<std::string> (*save)(const std::string& fileName, const pixsmooth::Image& image);
    // Encoding takes long compared with the filter (compression): a big
    // picture as loaded is then encoded while it is being smoothed.
    bool encodesSlowly = false;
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

// The name of the picture format, of those the library does not read, whose
// signature `firstBytes` start with ("GIF", "JPEG"); empty when none's does.
// Every one of them starts with bytes no TGA file starts with.
std::string_view unreadFormatOf(std::span<const std::uint8_t> firstBytes);

// The names of all formats, separated by ", ".
std::string formatNames();
} // namespace pixsmooth::detail
