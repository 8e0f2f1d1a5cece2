// SPDX-License-Identifier: MIT
// The public header's formats: the table of this build's formats, the
// format of a file by name or content, inspect(), decode() and encode(),
// over the format registry of formats/format_registry.hpp.
#include "api/views.hpp"
#include "formats/format_registry.hpp"

#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth {

namespace {

template <typename T>
Result<T> failed(Failure failure, std::string detail = {}, FailureCause cause = {}) {
    return {T{}, failure, std::move(detail), cause};
}

// A file of a format this build does not read, named by its signature.
template <typename T> Result<T> notAPicture(std::string_view format) {
    return failed<T>(Failure::NotAPicture, {}, {format, {}, 0});
}

// The registry's entry for a file starting with `bytes`, or null when the
// library does not read it; `unread` then names its format, if any.
const FormatInfo* readerOf(std::span<const std::uint8_t> bytes, std::string_view& unread) {
    unread = detail::unreadFormatOf(bytes);
    return unread.empty() ? &detail::infoOfContents(bytes) : nullptr;
}

// A failure's name for a format this build does not have.
std::string_view upperCaseName(Format format) {
    switch (format) {
    case Format::Tga:
        return "TGA";
    case Format::Png:
        return "PNG";
    }
    return {};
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
    std::string_view unread;
    const FormatInfo* format = readerOf(bytes, unread);
    return format != nullptr ? Result<Format>(format->format) : notAPicture<Format>(unread);
}

namespace {

// `read` on the codec of the format that `bytes` are of: NotAPicture for a
// file of none that this build reads, NotEnoughMemory for a failed
// allocation.
template <typename T, typename Read>
Result<T> throughReader(std::span<const std::uint8_t> bytes, const Read& read) {
    std::string_view unread;
    const FormatInfo* format = readerOf(bytes, unread);
    if (format == nullptr) {
        return notAPicture<T>(unread);
    }
    try {
        return read(detail::codecOf(*format));
    } catch (const std::bad_alloc&) {
        return failed<T>(Failure::NotEnoughMemory);
    }
}

} // namespace

Result<PictureInfo> inspect(std::span<const std::uint8_t> firstBytes,
                            const DecodeOptions& options) {
    return throughReader<PictureInfo>(firstBytes, [&](const detail::FormatCodec& codec) {
        return codec.inspect(firstBytes, options);
    });
}

Result<Image> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    return throughReader<Image>(
        bytes, [&](const detail::FormatCodec& codec) { return codec.decode(bytes, options); });
}

Result<std::vector<std::uint8_t>> encode(ImageView image, Format format) {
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
        return detail::codecOf(*info).encode(image);
    } catch (const std::bad_alloc&) {
        return failed<Bytes>(Failure::NotEnoughMemory);
    }
}

} // namespace pixsmooth
