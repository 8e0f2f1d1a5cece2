// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

// The picture formats of this build of the library, in one table for the
// public functions (api/formats.cpp, api/files.cpp): TGA always, PNG where
// the library is built with its PNG codec (PIXSMOOTH_HAS_PNG), which only
// this table's source needs to know.
struct FormatCodec {
    pixsmooth::Format format = pixsmooth::Format::Tga;
    // Whether a file starting with these bytes is of this format; null for
    // the format taken when no other one's signature matches.
    bool (*hasSignature)(std::span<const std::uint8_t> firstBytes) = nullptr;
    // How many bytes of the file the decoder uses, as far as its first
    // `bytes` tell: more than their count while it needs more; the rest of
    // the file is never read.
    std::uint64_t (*fileExtent)(std::span<const std::uint8_t> bytes) = nullptr;
    // What inspect() and decode() give for a file of this format.
    Result<pixsmooth::PictureInfo> (*inspect)(std::span<const std::uint8_t> firstBytes,
                                              const pixsmooth::DecodeOptions& options) = nullptr;
    Result<Image> (*decode)(std::span<const std::uint8_t> bytes,
                            const pixsmooth::DecodeOptions& options) = nullptr;
    // The file of a valid view; may throw std::bad_alloc. Only PNG takes
    // options.
    Result<std::vector<std::uint8_t>> (*encode)(const ImageView& image,
                                                const pixsmooth::EncodeOptions& options) = nullptr;
};

// The formats in the order of formats(), TGA first.
std::span<const pixsmooth::FormatInfo> formatInfos();

// The codec of `info`, an entry of formatInfos().
const FormatCodec& codecOf(const pixsmooth::FormatInfo& info);

// The entry of `format`, or null in a build without it.
const pixsmooth::FormatInfo* infoOf(pixsmooth::Format format);

// The format called `name`, in any case, or null.
const pixsmooth::FormatInfo* infoNamed(std::string_view name);

// The format whose extensions hold that of the file name `path`, compared
// without regard to case, or null. The extension is what follows the last
// dot of the last component, unless the component starts with that dot.
const pixsmooth::FormatInfo* infoOfPath(std::string_view path);

// The format of a file that starts with `firstBytes`, by its signature: the
// one without a signature (TGA) when no other one's matches.
const pixsmooth::FormatInfo& infoOfContents(std::span<const std::uint8_t> firstBytes);

// The format whose extensions hold that of `path`, as infoOfPath tells it,
// among every format the tool knows, whether this build reads it or not (PNG
// in a build without its codec); null for none.
const pixsmooth::FormatInfo* knownInfoOfPath(std::string_view path);
} // namespace pixsmooth::detail
