// SPDX-License-Identifier: MIT
// The public header's loadPalette(): a file read once, as far as its
// palette goes, then decodePalette().
#include "api/palettes.hpp"
#include "api/rest_reading.hpp"
#include "formats/format_registry.hpp"
#include "io/picture_input.hpp"
#include "util/memory_limit.hpp"

#include <limits>
#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <system_error>

namespace pixsmooth {

namespace {

using detail::PictureInput;

Result<PaletteColors> cannotRead(int error) {
    return {{}, Failure::CannotRead, std::error_code(error, std::generic_category()).message()};
}

// Text is read to its end, a picture as far as its decoder goes.
std::uint64_t wholeFile(std::span<const std::uint8_t> /*bytes*/) {
    return std::numeric_limits<std::uint64_t>::max();
}

detail::FileExtent extentOf(std::span<const std::uint8_t> firstBytes, std::string_view name) {
    if (detail::paletteTextOfFile(firstBytes, name)) {
        return wholeFile;
    }
    return detail::codecOf(detail::infoOfContents(firstBytes)).fileExtent;
}

} // namespace

Result<PaletteColors> loadPalette(const std::string& path, const DecodeOptions& options) {
    try {
        DecodeOptions named = options;
        if (named.fileName.empty()) {
            named.fileName = path;
        }
        PictureInput input = PictureInput::open(path);
        if (input.error() != 0 || !input.readStart()) {
            return cannotRead(input.error());
        }
        if (detail::RestRead read = detail::readRestUnderLimit(
                input, extentOf(input.bytes(), named.fileName), options.memoryLimit);
            read.failure != Failure::None) {
            return {{}, read.failure, std::move(read.detail)};
        }
        return decodePalette(input.bytes(), named);
    } catch (const std::bad_alloc&) {
        return {{}, Failure::NotEnoughMemory};
    }
}

} // namespace pixsmooth
