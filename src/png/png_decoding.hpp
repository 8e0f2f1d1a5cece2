// SPDX-License-Identifier: MIT
#pragma once

// What every PNG decoder of the tool does before the first row of pixels:
// the library's context opened on the file, and the file refused where it
// cannot hold its picture, with the same failures for the whole decoder
// and the decoder in bands.

#include "png/png_codec.hpp"
#include "util/failure.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <spng.h>
#include <string>
#include <string_view>
#include <utility>

namespace pixsmooth::detail {

namespace png {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

template <typename T>
Result<T> failed(Failure failure, std::string detail, std::string_view field = {},
                 std::uint64_t value = 0) {
    return {T{}, failure, std::move(detail), {"PNG", field, value}};
}

// The failure of `other`, as a result of another type.
template <typename T, typename U> Result<T> sameFailure(Result<U>&& other) {
    return {T{}, other.failure, std::move(other.detail), other.cause};
}

// "PNG: " and libspng's reason for `error`.
std::string libraryReason(int error);

// NotEnoughMemory, ModeNotSupported for the library's own size limits,
// CorruptPicture for anything else, each with the library's reason.
template <typename T> Result<T> libraryFailure(int error) {
    switch (error) {
    case SPNG_EMEM:
        return failed<T>(Failure::NotEnoughMemory, libraryReason(error));
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
        return failed<T>(Failure::ModeNotSupported,
                         libraryReason(error) + " of " + std::to_string(maxSide) + " pixels");
    default:
        return failed<T>(Failure::CorruptPicture, libraryReason(error));
    }
}

// A file whose header has been read and checked, with the context that
// decodes its pixels. `bytes` end at IEND: what follows is not the file's.
struct OpenedPng {
    Context context;
    spng_ihdr header{};
    std::span<const std::uint8_t> bytes;
};

// Everything decodePng refuses before it decodes a pixel, in its order (see
// decodePng). The context is set to read `file` up to IEND; `file` must
// outlive it.
Result<OpenedPng> openPng(std::span<const std::uint8_t> file, std::uint64_t memoryLimit);

// The file's palette, read with the chunks before the image data: none for
// a picture without one, a failure when reading them fails.
Result<std::optional<spng_plte>> paletteOf(spng_ctx* context, const spng_ihdr& header);

// Whether the picture's indices can reach past its palette: the library
// would turn such an index into opaque black, where the file is broken.
bool paletteMayFallShort(const spng_ihdr& header, const spng_plte& palette);

// The colour of each index of the palette, with its transparency: tRNS gives
// the first entries' alpha, and the entries it leaves out are opaque.
std::array<Pixel, 256> paletteColors(spng_ctx* context, const spng_plte& palette);

// The failure of an index past the palette, in the words of the TGA reader.
std::string indexPastPalette(unsigned index);

} // namespace png
} // namespace pixsmooth::detail
