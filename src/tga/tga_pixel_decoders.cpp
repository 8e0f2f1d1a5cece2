// SPDX-License-Identifier: MIT
#include "tga/tga_pixel_decoders.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

namespace pixsmooth::detail {

namespace tga {

namespace {

// Any alpha-bit count in the descriptor.
constexpr int anyAlphaBits = -1;

// From (kind of image, depth, alpha bits) to the decoder of a stored pixel;
// the first row that fits is taken. True-colour rows decode colour-map
// entries too, by the entry size. The alpha-bit count decides whether spare
// bits are alpha: a 15-bit depth declares no alpha bit, 24-bit and 8-bit
// grey pixels have none. A 16-bit grey pixel's second byte is its alpha
// whatever the count says: writers that give the count as 0 still store
// alpha there, and a 16-bit grey pixel holds nothing else it could be. The
// last column tells the rows the classic policy takes.
const std::array<DecoderRow, 9> decoderTable{{
    {Kind::TrueColor, 15, anyAlphaBits, Rgb555<false>{}, false},
    {Kind::TrueColor, 16, 1, Rgb555<true>{}, false},
    {Kind::TrueColor, 16, anyAlphaBits, Rgb555<false>{}, false},
    {Kind::TrueColor, 24, anyAlphaBits, Bgr24{}, true},
    {Kind::TrueColor, 32, 8, Bgra32{}, false},
    {Kind::TrueColor, 32, anyAlphaBits, Bgrx32{}, false},
    {Kind::Grey, 8, anyAlphaBits, Grey8{}, false},
    {Kind::Grey, 16, anyAlphaBits, GreyAlpha16{}, false},
    {Kind::ColorMapped, 8, anyAlphaBits, Indexed8{}, false},
}};

// The classic policy takes uncompressed true colour only.
bool takesImageKind(TgaPolicy policy, ImageKind kind) {
    return policy == TgaPolicy::Any || (kind.kind == Kind::TrueColor && !kind.runLength);
}

std::string_view depthName(Kind kind) {
    switch (kind) {
    case Kind::ColorMapped:
        return "colour index depth";
    case Kind::TrueColor:
        return "true-colour pixel depth";
    case Kind::Grey:
        return "grey pixel depth";
    }
    return {};
}

// "field value", as the detail of a failure at one header field.
Problem fieldProblem(Failure failure, std::string_view field, std::uint64_t value) {
    return {failure, std::string(field) + " " + std::to_string(value), field, value};
}

} // namespace

std::optional<ImageKind> imageKindOf(std::uint8_t imageType) {
    const bool runLength = (imageType & runLengthTypeFlag) != 0;
    switch (imageType & ~runLengthTypeFlag) {
    case colorMappedType:
        return ImageKind{Kind::ColorMapped, runLength};
    case trueColorType:
        return ImageKind{Kind::TrueColor, runLength};
    case greyType:
        return ImageKind{Kind::Grey, runLength};
    default:
        return std::nullopt;
    }
}

const DecoderRow* decoderRow(TgaPolicy policy, Kind kind, std::uint8_t depth,
                             std::uint8_t alphaBits) {
    const auto fits = [&](const DecoderRow& row) {
        return row.kind == kind && row.depth == depth &&
               (row.alphaBits == anyAlphaBits || row.alphaBits == alphaBits) &&
               (policy == TgaPolicy::Any || row.classic);
    };
    const auto row = std::find_if(decoderTable.begin(), decoderTable.end(), fits);
    return row == decoderTable.end() ? nullptr : &*row;
}

std::optional<Problem> checkHeader(const Header& header, TgaPolicy policy) {
    // A colour map of another type could not be skipped: its length is
    // unknown.
    if (header.colorMapType > colorMapPresent) {
        return fieldProblem(Failure::FormatNotSupported, "colour-map type", header.colorMapType);
    }
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || !takesImageKind(policy, *kind)) {
        return fieldProblem(Failure::FormatNotSupported, "image type", header.imageType);
    }
    if (kind->kind == Kind::ColorMapped && header.colorMapType != colorMapPresent) {
        return Problem{Failure::CorruptPicture, "colour-mapped picture without a colour map"};
    }
    if (!decoderRow(policy, kind->kind, header.pixelDepth, alphaBitsOf(header))) {
        return fieldProblem(Failure::ModeNotSupported, depthName(kind->kind), header.pixelDepth);
    }
    if (kind->kind == Kind::ColorMapped &&
        !decoderRow(policy, Kind::TrueColor, header.colorMapEntrySize, 0)) {
        return fieldProblem(Failure::ModeNotSupported, "colour-map entry size",
                            header.colorMapEntrySize);
    }
    return std::nullopt;
}

// Only indices 0 to 255 can be looked up, so entries past 255 are skipped.
ColorMap readColorMap(const Header& header, std::span<const std::uint8_t> mapData) {
    ColorMap map;
    map.first = header.colorMapFirst;
    const std::size_t entryBytes = colorMapEntryBytes(header);
    const DecoderRow* row =
        decoderRow(TgaPolicy::Any, Kind::TrueColor, header.colorMapEntrySize, alphaBitsOf(header));
    std::visit(
        [&](const auto& decode) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(decode)>, Indexed8>) {
                for (std::size_t entry = 0; entry < header.colorMapLength; ++entry) {
                    const std::size_t index = map.first + entry;
                    if (index >= indexCount) {
                        break;
                    }
                    map.entries[index] = decode(mapData.data() + entry * entryBytes);
                    map.present[index] = true;
                }
            }
        },
        row->decoder);
    return map;
}

std::optional<Problem> checkIndices(const ColorMap& map, std::span<const std::uint8_t> indices) {
    const auto outside = std::find_if(indices.begin(), indices.end(),
                                      [&](std::uint8_t i) { return !map.present[i]; });
    if (outside == indices.end()) {
        return std::nullopt;
    }
    const std::string where =
        *outside < map.first ? " before the colour map" : " past the colour map";
    return Problem{Failure::CorruptPicture, "colour index " + std::to_string(*outside) + where};
}

} // namespace tga
} // namespace pixsmooth::detail
