// SPDX-License-Identifier: MIT
#include "formats/format_registry.hpp"

#include "tga/tga_encoder.hpp"
#include "tga/tga_format.hpp"
#include "tga/tga_reader.hpp"
#include "util/ascii_case.hpp"
#include "util/memory_limit.hpp"

#ifdef PIXSMOOTH_HAS_PNG
#include "png/png_codec.hpp"
#endif

#include <algorithm>
#include <array>
#include <iterator>

namespace pixsmooth::detail {

namespace {

using pixsmooth::DecodeOptions;
using pixsmooth::Format;
using pixsmooth::FormatInfo;
using pixsmooth::PictureInfo;

template <typename T, typename U> Result<T> failedAs(Result<U>&& other) {
    return {T{}, other.failure, std::move(other.detail), other.cause};
}

// ---------------------------------------------------------------------------
// TGA

tga::Policy tgaPolicyOf(const DecodeOptions& options) {
    return {options.tga, options.memoryLimit};
}

Result<Image> decodeTga(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return tga::decodeTga(bytes, tgaPolicyOf(options));
}

// The decoder's own checks of the header, without the image ID, colour map
// and pixels that follow it: a copy of the header that announces none of
// them (no ID, an empty colour map, no columns) fails as the header does, or
// decodes to an empty picture. The size is then weighed as decode weighs it.
Result<PictureInfo> inspectTga(std::span<const std::uint8_t> firstBytes,
                               const DecodeOptions& options) {
    const tga::Policy policy = tgaPolicyOf(options);
    if (firstBytes.size() < tga::headerSize) {
        return failedAs<PictureInfo>(tga::decodeTga(firstBytes, policy));
    }
    std::array<std::uint8_t, tga::headerSize> header{};
    std::copy_n(firstBytes.begin(), header.size(), header.begin());
    const std::uint16_t width = tga::readLittleEndian16(header, tga::widthOffset);
    const std::uint16_t height = tga::readLittleEndian16(header, tga::heightOffset);
    header[tga::idLengthOffset] = 0;
    tga::writeLittleEndian16(header, tga::colorMapLengthOffset, 0);
    tga::writeLittleEndian16(header, tga::widthOffset, 0);
    if (Result<Image> checked = tga::decodeTga(header, policy); !checked) {
        return failedAs<PictureInfo>(std::move(checked));
    }
    if (auto problem = memoryLimitProblem(width, height, options.memoryLimit)) {
        const bool withDetail = policy.kinds != pixsmooth::TgaPolicy::Classic;
        return {{}, Failure::PictureTooLarge, withDetail ? std::move(*problem) : std::string()};
    }
    return PictureInfo{Format::Tga, width, height};
}

Result<std::vector<std::uint8_t>> encodeTga(const ImageView& image,
                                            const pixsmooth::EncodeOptions& /*options*/) {
    return tga::encodeTga(image);
}

constexpr std::array<std::string_view, 1> tgaExtensions = {".tga"};

// TGA files have no signature: TGA is the format of whatever no other
// format's signature claims.
constexpr FormatInfo tgaInfo{Format::Tga, "tga", tgaExtensions, false};
constexpr FormatCodec tgaCodec{Format::Tga, nullptr,   tga::fileExtent,
                               inspectTga,  decodeTga, encodeTga};

// ---------------------------------------------------------------------------
// PNG: its name always, its codec where the library has it

constexpr std::array<std::string_view, 1> pngExtensions = {".png"};

constexpr FormatInfo pngInfo{Format::Png, "png", pngExtensions, true};

#ifdef PIXSMOOTH_HAS_PNG

Result<PictureInfo> inspectPng(std::span<const std::uint8_t> firstBytes,
                               const DecodeOptions& options) {
    return png::inspectPng(firstBytes, options.memoryLimit);
}

Result<Image> decodePng(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return png::decodePng(bytes, options.memoryLimit);
}

Result<std::vector<std::uint8_t>> encodePng(const ImageView& image,
                                            const pixsmooth::EncodeOptions& options) {
    return png::encodePng(image, options);
}

constexpr FormatCodec pngCodec{
    Format::Png, png::hasPngSignature, png::fileExtent, inspectPng, decodePng, encodePng};

constexpr std::array infos = {tgaInfo, pngInfo};
constexpr std::array codecs = {tgaCodec, pngCodec};

#else

constexpr std::array infos = {tgaInfo};
constexpr std::array codecs = {tgaCodec};

#endif

static_assert(infos.size() == codecs.size());

// Every format the tool knows by name, whether this build reads it or not:
// the browser page reads PNG files itself, without the library's codec.
constexpr std::array knownInfos = {tgaInfo, pngInfo};

// ".tga" of "folder/picture.TGA"; empty for "folder/.tga" and "picture".
std::string_view extensionOf(std::string_view path) {
    const std::size_t nameStart =
        path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
    const std::string_view name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool hasExtension(const FormatInfo& info, std::string_view extension) {
    return std::any_of(
        info.extensions.begin(), info.extensions.end(),
        [extension](std::string_view known) { return sameIgnoringCase(known, extension); });
}

// The entry of `table` whose extension `path` has; null for none.
const FormatInfo* infoWithExtensionOf(std::span<const FormatInfo> table, std::string_view path) {
    const std::string_view extension = extensionOf(path);
    const auto found =
        std::find_if(table.begin(), table.end(),
                     [extension](const FormatInfo& info) { return hasExtension(info, extension); });
    return extension.empty() || found == table.end() ? nullptr : &*found;
}

} // namespace

std::span<const FormatInfo> formatInfos() {
    return infos;
}

const FormatCodec& codecOf(const FormatInfo& info) {
    return codecs[static_cast<std::size_t>(&info - infos.data())];
}

const FormatInfo* infoOf(Format format) {
    const auto found = std::find_if(infos.begin(), infos.end(), [format](const FormatInfo& info) {
        return info.format == format;
    });
    return found == infos.end() ? nullptr : &*found;
}

const FormatInfo* infoNamed(std::string_view name) {
    const auto found = std::find_if(infos.begin(), infos.end(), [name](const FormatInfo& info) {
        return sameIgnoringCase(info.name, name);
    });
    return found == infos.end() ? nullptr : &*found;
}

const FormatInfo* infoOfPath(std::string_view path) {
    return infoWithExtensionOf(infos, path);
}

const FormatInfo& infoOfContents(std::span<const std::uint8_t> firstBytes) {
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        if (codecs[i].hasSignature != nullptr && codecs[i].hasSignature(firstBytes)) {
            return infos[i];
        }
    }
    const auto fallback = std::find_if(codecs.begin(), codecs.end(), [](const FormatCodec& codec) {
        return codec.hasSignature == nullptr;
    });
    return infos[static_cast<std::size_t>(std::distance(codecs.begin(), fallback))];
}

const FormatInfo* knownInfoOfPath(std::string_view path) {
    return infoWithExtensionOf(knownInfos, path);
}

} // namespace pixsmooth::detail
