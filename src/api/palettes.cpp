// SPDX-License-Identifier: MIT
// The public header's decodePalette(): the text formats of
// palette/palette_file, or a picture through decode() and the colours in
// order of first appearance that palette/palette gives it.
#include "api/palettes.hpp"

#include "formats/content_kinds.hpp"
#include "formats/format_registry.hpp"
#include "palette/palette.hpp"

#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <utility>
#include <vector>

namespace pixsmooth {

namespace {

Result<PaletteColors> asPalette(Result<std::vector<Pixel>>&& colors) {
    return {PaletteColors{std::move(colors.value)}, colors.failure, std::move(colors.detail),
            colors.cause};
}

// A signature of a picture format this build reads (PNG's); TGA has none.
bool startsAsPicture(std::span<const std::uint8_t> bytes) {
    return detail::codecOf(detail::infoOfContents(bytes)).hasSignature != nullptr;
}

// Text of no other kind (or nothing at all) is read as the kind without a
// mark; anything else goes to the picture readers, which say what it is.
bool isPlainText(std::span<const std::uint8_t> bytes) {
    const detail::ContentKind* kind = detail::contentKindOf(bytes);
    return bytes.empty() || (kind != nullptr && kind->name == "text");
}

Result<PaletteColors> colorsOfPicture(std::span<const std::uint8_t> bytes,
                                      const DecodeOptions& options) {
    Result<Image> picture = decode(bytes, options);
    if (!picture) {
        return {{}, picture.failure, std::move(picture.detail), picture.cause};
    }
    Result<std::vector<Pixel>> colors = colorsInOrder(picture.value);
    if (!colors) {
        return {{}, colors.failure, std::move(colors.detail), colors.cause};
    }
    return asPalette(detail::checkedPalette(std::move(colors.value)));
}

} // namespace

namespace detail {

std::optional<PaletteText> paletteTextOfFile(std::span<const std::uint8_t> bytes,
                                             std::string_view name) {
    if (const std::optional<PaletteText> kind = paletteTextOfContents(bytes)) {
        return kind;
    }
    if (startsAsPicture(bytes)) {
        return std::nullopt;
    }
    if (const std::optional<PaletteText> kind = paletteTextOfName(name)) {
        return kind;
    }
    if (knownInfoOfPath(name) != nullptr || !isPlainText(bytes)) {
        return std::nullopt;
    }
    return PaletteText::Hex;
}

} // namespace detail

Result<PaletteColors> decodePalette(std::span<const std::uint8_t> bytes,
                                    const DecodeOptions& options) {
    try {
        if (const std::optional<detail::PaletteText> kind =
                detail::paletteTextOfFile(bytes, options.fileName)) {
            return asPalette(detail::readPaletteText(bytes, *kind));
        }
        return colorsOfPicture(bytes, options);
    } catch (const std::bad_alloc&) {
        return {{}, Failure::NotEnoughMemory};
    }
}

} // namespace pixsmooth
