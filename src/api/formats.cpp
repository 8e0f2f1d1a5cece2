// SPDX-License-Identifier: MIT
// The public header's formats: the table of this build's formats, the
// format of a file by name or content, inspect(), decode() and encode(),
// over the format registry of formats/format_registry.hpp.
#include "api/views.hpp"
#include "formats/content_kinds.hpp"
#include "formats/format_registry.hpp"
#include "palette/color_order.hpp"

#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth {

namespace {

template <typename T>
Result<T> failed(Failure failure, std::string detail = {}, FailureCause cause = {}) {
    return {T{}, failure, std::move(detail), cause};
}

// A failure's name for a format, whether this build has it or not.
std::string_view upperCaseName(Format format) {
    switch (format) {
    case Format::Tga:
        return "TGA";
    case Format::Png:
        return "PNG";
    }
    return {};
}

// A file that no reader of this build takes, of the `kind` its first bytes
// tell, if any: "not a PNG file" where the extension of its `name` is a
// format's, else not a picture pixsmooth reads.
template <typename T>
Result<T> notAPicture(std::string_view name, const detail::ContentKind* kind) {
    if (const FormatInfo* claimed = detail::knownInfoOfPath(name)) {
        return failed<T>(Failure::NotAPicture, kind != nullptr ? std::string(kind->words) : "",
                         {upperCaseName(claimed->format), "extension", 0});
    }
    return failed<T>(Failure::NotAPicture, {}, {kind != nullptr ? kind->name : "", {}, 0});
}

// Failures that tell the header is not one of the format at all, where
// PictureTooLarge and NotEnoughMemory are of a picture the format holds.
bool refusesTheHeader(Failure failure) {
    return failure == Failure::Truncated || failure == Failure::FormatNotSupported ||
           failure == Failure::ModeNotSupported || failure == Failure::CorruptPicture;
}

// Whether a file that `codec` refuses is rather no picture, by its name: the
// codec of files without a signature (TGA) refuses its header, and the name
// has not that format's extension. A TGA file that is cut short or too big
// keeps its failure, and so does a file of a signature, or of no name.
bool isRatherNoPicture(const FormatInfo& format, const detail::FormatCodec& codec,
                       std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    if (codec.hasSignature != nullptr || options.fileName.empty()) {
        return false;
    }
    const FormatInfo* claimed = detail::knownInfoOfPath(options.fileName);
    return (claimed == nullptr || claimed->format != format.format) &&
           refusesTheHeader(codec.inspect(bytes, options).failure);
}

} // namespace

std::span<const FormatInfo> formats() noexcept {
    return detail::formatInfos();
}

const FormatInfo* formatNamed(std::string_view name) noexcept {
    return detail::infoNamed(name);
}

const FormatInfo* formatOfPath(std::string_view path) noexcept {
    return detail::infoOfPath(path);
}

Result<Format> formatOf(std::span<const std::uint8_t> bytes) {
    if (const detail::ContentKind* kind = detail::contentKindOf(bytes)) {
        return notAPicture<Format>({}, kind);
    }
    return detail::infoOfContents(bytes).format;
}

namespace {

// `read` on the codec of the format that `bytes` are of: NotAPicture for a
// file of a kind that no reader of this build takes, or that the reader of
// files without a signature refuses and whose name says it is not of its
// format; NotEnoughMemory for a failed allocation.
template <typename T, typename Read>
Result<T> throughReader(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                        const Read& read) {
    if (const detail::ContentKind* kind = detail::contentKindOf(bytes)) {
        return notAPicture<T>(options.fileName, kind);
    }
    const FormatInfo& format = detail::infoOfContents(bytes);
    const detail::FormatCodec& codec = detail::codecOf(format);
    try {
        Result<T> result = read(codec);
        if (!result && isRatherNoPicture(format, codec, bytes, options)) {
            return notAPicture<T>(options.fileName, nullptr);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return failed<T>(Failure::NotEnoughMemory);
    }
}

} // namespace

Result<PictureInfo> inspect(std::span<const std::uint8_t> firstBytes,
                            const DecodeOptions& options) {
    return throughReader<PictureInfo>(firstBytes, options, [&](const detail::FormatCodec& codec) {
        return codec.inspect(firstBytes, options);
    });
}

Result<Image> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return throughReader<Image>(bytes, options, [&](const detail::FormatCodec& codec) {
        return codec.decode(bytes, options);
    });
}

Result<std::vector<std::uint8_t>> encode(ImageView image, Format format) {
    return encode(image, format, EncodeOptions{});
}

Result<std::vector<std::uint8_t>> encode(ImageView image, Format format,
                                         const EncodeOptions& options) {
    using Bytes = std::vector<std::uint8_t>;
    try {
        if (std::string problem = detail::viewProblem(image); !problem.empty()) {
            return failed<Bytes>(Failure::InvalidArgument, std::move(problem));
        }
        const FormatInfo* info = detail::infoOf(format);
        if (info == nullptr) {
            return failed<Bytes>(Failure::FormatNotSupported, "not built into this library",
                                 {upperCaseName(format), {}, 0});
        }
        return detail::codecOf(*info).encode(image, options);
    } catch (const std::bad_alloc&) {
        return failed<Bytes>(Failure::NotEnoughMemory);
    }
}

Result<std::vector<Pixel>> exactColorsInOrder(ImageView picture) {
    using Colors = std::vector<Pixel>;
    try {
        if (std::string problem = detail::viewProblem(picture); !problem.empty()) {
            return failed<Colors>(Failure::InvalidArgument, std::move(problem));
        }
        std::optional<detail::ColorOrder> order = detail::ColorOrder::startingWith({});
        if (!order->addColorsOf(picture)) {
            return Colors{};
        }
        return order->entries();
    } catch (const std::bad_alloc&) {
        return failed<Colors>(Failure::NotEnoughMemory);
    }
}

} // namespace pixsmooth
