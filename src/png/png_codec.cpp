// SPDX-License-Identifier: MIT
#include "png/png_codec.hpp"

#include "png/png_band_writer.hpp"
#include "png/png_decoding.hpp"

#include <array>
#include <new>
#include <spng.h>
#include <string>
#include <utility>
#include <zlib.h>

namespace pixsmooth::detail {

namespace png {

namespace {

constexpr std::size_t bytesPerPixel = sizeof(Pixel);

Result<Image> decodePixels(spng_ctx* context, const spng_ihdr& header) {
    std::size_t size = 0;
    if (const int error = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size)) {
        return libraryFailure<Image>(error);
    }
    Result<Image> result;
    result.value.width = static_cast<int>(header.width);
    result.value.height = static_cast<int>(header.height);
    // Cleared first, as every vector of pixels is; the decoder fills them all.
    result.value.pixels.resize(size / bytesPerPixel);
    int error = spng_decode_image(context, result.value.pixels.data(), size, SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS);
    // The rest of the file up to IEND: the last image data chunk's CRC is
    // only read here, and a file cut after its image data is cut all the same.
    if (error == SPNG_OK) {
        error = spng_decode_chunks(context);
    }
    if (error != SPNG_OK) {
        return libraryFailure<Image>(error);
    }
    return result;
}

// A palette picture whose palette may fall short: decoded to its indices,
// which are checked and looked up here, so that an index past the palette
// fails the file in the words of the TGA reader.
Result<Image> decodeIndexed(spng_ctx* context, const spng_ihdr& header, const spng_plte& palette) {
    std::size_t size = 0;
    int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &size);
    std::vector<std::uint8_t> packed(error == SPNG_OK ? size : 0);
    if (error == SPNG_OK) {
        error = spng_decode_image(context, packed.data(), size, SPNG_FMT_PNG, 0);
    }
    if (error == SPNG_OK) {
        error = spng_decode_chunks(context);
    }
    if (error != SPNG_OK) {
        return libraryFailure<Image>(error);
    }
    const std::array<Pixel, 256> colors = paletteColors(context, palette);
    Result<Image> result;
    Image& image = result.value;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.pixels.resize(std::size_t(header.width) * header.height);
    // Rows of packed indices, the leftmost pixel in a byte's high bits.
    const std::size_t rowBytes = size / header.height;
    const unsigned depth = header.bit_depth;
    const unsigned mask = (1U << depth) - 1;
    Pixel* out = image.pixels.data();
    for (std::size_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = packed.data() + y * rowBytes;
        for (std::size_t bit = 0; bit < std::size_t(header.width) * depth; bit += depth) {
            const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            if (index >= palette.n_entries) {
                return failed<Image>(Failure::CorruptPicture, indexPastPalette(index));
            }
            *out++ = colors[index];
        }
    }
    return result;
}

// Decodes the picture the header describes, whatever its kind; a palette
// picture keeps its palette, every entry of it, in its order.
Result<Image> decodeAnyKind(spng_ctx* context, const spng_ihdr& header) {
    auto palette = paletteOf(context, header);
    if (!palette) {
        return sameFailure<Image>(std::move(palette));
    }
    const std::optional<spng_plte>& entries = palette.value;
    Result<Image> result = entries && paletteMayFallShort(header, *entries)
                               ? decodeIndexed(context, header, *entries)
                               : decodePixels(context, header);
    if (result && entries) {
        const std::array<Pixel, 256> colors = paletteColors(context, *entries);
        result.value.palette.assign(colors.begin(), colors.begin() + entries->n_entries);
    }
    return result;
}

} // namespace

Result<Image> decodePng(std::span<const std::uint8_t> file, std::uint64_t memoryLimit) {
    try {
        auto opened = openPng(file, memoryLimit);
        if (!opened) {
            return sameFailure<Image>(std::move(opened));
        }
        return decodeAnyKind(opened.value.context.get(), opened.value.header);
    } catch (const std::bad_alloc&) {
        return libraryFailure<Image>(SPNG_EMEM);
    } catch (const std::length_error&) {
        return libraryFailure<Image>(SPNG_EMEM);
    }
}

// Measured on the benchmark's pictures and the tool's smoothed outputs of
// them: pixel art repeats whole runs of pixels, which deflate finds as they
// are and which row filters break up, so rows go unfiltered, smaller and
// several times faster than with adaptive filters. Levels 1 to 3 take about
// the same time on pixel art, level 2 writes a few per cent less than level
// 1, level 3 is three times slower on pictures of random colours, and from
// level 4 on a fifth less costs two and a half times the time. Indexed
// files, which the benchmark's pictures all give, keep the choice: levels 1
// to 3 cost the same, level 4 on a seventh less costs 40 % more, and row
// filters still double the time for bigger files. Their indices take the
// fewest bits their palette needs: the same as 8 bits from 17 colours on,
// and for two colours 40 % smaller and a third faster than 8 bits
// (docs/performance.md).
EncodeSettings defaultEncodeSettings() {
    return {.compressionLevel = 2,
            .strategy = Z_DEFAULT_STRATEGY,
            .filterChoice = SPNG_FILTER_CHOICE_NONE};
}

Result<std::vector<std::uint8_t>> encodePng(const ImageView& image,
                                            const pixsmooth::EncodeOptions& options) {
    return encodePng(image, defaultEncodeSettings(), options);
}

Result<std::vector<std::uint8_t>> encodePng(const ImageView& image, const EncodeSettings& settings,
                                            const pixsmooth::EncodeOptions& options) {
    using Bytes = std::vector<std::uint8_t>;
    if (auto refusal = sizeRefusal(image.width, image.height)) {
        return failed<Bytes>(Failure::InvalidArgument, std::move(*refusal));
    }
    if (image.pixels == nullptr || image.rowStride < std::size_t(image.width)) {
        return failed<Bytes>(Failure::InvalidArgument, "PNG: no rows of pixels for a picture of " +
                                                           std::to_string(image.width) + " x " +
                                                           std::to_string(image.height));
    }
    Result<Bytes> result;
    bool outOfMemory = false;
    const ByteSink collect = [&](std::span<const std::uint8_t> bytes) {
        try {
            result.value.insert(result.value.end(), bytes.begin(), bytes.end());
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
        return true;
    };
    try {
        // Row by row, so that an opaque or indexed picture needs only one row
        // of bytes of its own.
        auto writer =
            BandWriter::open(image.width, image.height,
                             layoutOf(image, options, settings.packedIndices), settings, collect);
        Result<int> written = writer ? writer.value.writeRows(image) : Result<int>{};
        if (outOfMemory) {
            return libraryFailure<Bytes>(SPNG_EMEM);
        }
        if (!writer) {
            return sameFailure<Bytes>(std::move(writer));
        }
        if (!written) {
            return sameFailure<Bytes>(std::move(written));
        }
        return result;
    } catch (const std::bad_alloc&) {
        return libraryFailure<Bytes>(SPNG_EMEM);
    }
}

} // namespace png
} // namespace pixsmooth::detail
