// SPDX-License-Identifier: MIT
#include "png/png_decoding.hpp"

#include "util/memory_limit.hpp"

#include <algorithm>
#include <new>
#include <optional>

namespace pixsmooth::detail {

namespace png {

namespace {

// A chunk is its data's length, its type, its data and a CRC; the file's
// first chunk is the header, whose data start with the width and height.
constexpr std::size_t chunkLengthBytes = 4;
constexpr std::size_t chunkHeaderBytes = 8;
constexpr std::size_t chunkCrcBytes = 4;
constexpr std::size_t widthOffset = signature.size() + chunkHeaderBytes;
constexpr std::size_t heightOffset = widthOffset + 4;
constexpr std::size_t headerEnd = heightOffset + 4;

// Ancillary chunks (text, colour profiles, Exif) are parsed and kept by the
// library although nothing here uses them: a chunk above the size limit is
// dropped, and more than the cache limit in all, counting decompressed text,
// fails the file. Far above real metadata, far below a picture's buffer.
constexpr std::size_t chunkSizeLimit = std::size_t{8} << 20;
constexpr std::size_t chunkCacheLimit = std::size_t{32} << 20;

// Deflate expands at most this much: a 258-byte match coded in two bits.
constexpr std::uint64_t maxInflateRatio = 1032;

int channelsOf(std::uint8_t colorType) {
    switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// However well compressed, the image data cannot be shorter than the packed
// pixels divided by the largest inflate ratio; a header announcing more than
// the file can hold is refused before the picture's buffer is allocated.
bool fileCanHoldPixels(const spng_ihdr& header, std::size_t fileSize) {
    const std::uint64_t packedBytes = std::uint64_t{header.width} * header.height *
                                      channelsOf(header.color_type) * header.bit_depth / 8;
    return packedBytes / maxInflateRatio <= fileSize;
}

Context decoderFor(std::span<const std::uint8_t> bytes, int& error) {
    Context context(spng_ctx_new(0));
    if (!context) {
        error = SPNG_EMEM;
        return context;
    }
    error = spng_set_image_limits(context.get(), maxSide, maxSide);
    if (error == SPNG_OK) {
        error = spng_set_chunk_limits(context.get(), chunkSizeLimit, chunkCacheLimit);
    }
    // As the PNG standard has it: a CRC error in a critical chunk fails the
    // file, one in an ancillary chunk (tRNS, text) drops that chunk alone,
    // which only adds to the picture. Set here rather than left to the
    // library's defaults, which have changed before.
    if (error == SPNG_OK) {
        error = spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    }
    if (error == SPNG_OK) {
        error = spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    }
    return context;
}

std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

bool chunkTypeIs(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view type) {
    return std::equal(type.begin(), type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A whole chunk of a file: its type and data, and where its CRC lies.
struct ChunkView {
    std::string_view type;
    std::span<const std::uint8_t> data;
    std::uint32_t crc = 0;

    bool crcMatches() const { return chunkCrc({data.data() - 4, data.size() + 4}) == crc; }
};

// `visit` on each whole chunk after the signature, up to IEND: a chunk cut
// short ends the walk, and the library then refuses the file.
template <typename Visit>
void forEachChunk(std::span<const std::uint8_t> file, const Visit& visit) {
    constexpr std::size_t framing = chunkHeaderBytes + chunkCrcBytes;
    for (std::size_t at = signature.size(); at + framing <= file.size();) {
        const std::uint32_t length = readBigEndian32(file, at);
        if (length > file.size() - at - framing) {
            return;
        }
        const ChunkView chunk{{reinterpret_cast<const char*>(&file[at + chunkLengthBytes]), 4},
                              file.subspan(at + chunkHeaderBytes, length),
                              readBigEndian32(file, at + chunkHeaderBytes + length)};
        if (chunk.type == "IEND") {
            return;
        }
        visit(chunk);
        at += framing + length;
    }
}

std::optional<std::string> transparencyProblem(std::uint8_t colorType, std::size_t length,
                                               std::optional<std::size_t> paletteEntries) {
    if (colorType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
        colorType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
        // An alpha channel has no room for a tRNS chunk, of whatever length.
        return "PNG: invalid tRNS";
    }
    const int samples = colorType == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : 3;
    if (colorType == SPNG_COLOR_TYPE_INDEXED) {
        // Before its palette the chunk is out of place, which the library says.
        if (paletteEntries && length > *paletteEntries) {
            return "PNG: tRNS longer than the palette";
        }
        return std::nullopt;
    }
    if (length != std::size_t(samples) * 2) {
        return "PNG: invalid tRNS";
    }
    return std::nullopt;
}

// Transparency that the standard calls an error, refused rather than
// dropped: without it a picture of transparent pixels would come out
// opaque, a wrong picture rather than one without an extra, and the
// browser page refuses it alike. That is a tRNS chunk with more entries than
// the palette, or for grey and RGB another length than one 16-bit sample a
// channel, or any tRNS in a picture with an alpha channel. The first tRNS
// whose CRC matches counts; one whose CRC does not is dropped, as every
// ancillary chunk with a CRC error is, and a second one is ignored.
std::optional<std::string> checkTransparency(std::span<const std::uint8_t> file,
                                             std::uint8_t colorType) {
    std::optional<std::size_t> paletteEntries;
    std::optional<std::string> problem;
    bool seen = false;
    forEachChunk(file, [&](const ChunkView& chunk) {
        if (chunk.type == "PLTE" && !paletteEntries) {
            paletteEntries = chunk.data.size() / 3;
        } else if (chunk.type == "tRNS" && !seen && chunk.crcMatches()) {
            seen = true;
            problem = transparencyProblem(colorType, chunk.data.size(), paletteEntries);
        }
    });
    return problem;
}

// Why a file of `size` bytes that starts with the signature has no header
// to read its size from: cut short within it, or another chunk first.
// Decoding and inspecting refuse such a file alike.
template <typename T> Result<T> missingHeader(std::size_t size) {
    return size < headerEnd ? failed<T>(Failure::Truncated, "the file is shorter than a PNG header")
                            : failed<T>(Failure::CorruptPicture, "PNG: no header chunk first");
}

// A side above maxSide, told from the header before the library reads it, so
// that the failure names the side and its size.
template <typename T> std::optional<Result<T>> sideRefusal(std::span<const std::uint8_t> bytes) {
    const auto size = announcedSize(bytes);
    if (!size) {
        return std::nullopt;
    }
    for (const auto& [field, value] :
         {std::pair<std::string_view, std::uint32_t>{"width", size->first},
          {"height", size->second}}) {
        if (value > maxSide) {
            return failed<T>(Failure::ModeNotSupported, sideAboveLargest(field, value), field,
                             value);
        }
    }
    return std::nullopt;
}

// openPng once the file is known to start with a header of sides the tool
// takes.
Result<OpenedPng> openHeader(std::span<const std::uint8_t> bytes, std::uint64_t memoryLimit) {
    int error = SPNG_OK;
    Result<OpenedPng> result;
    OpenedPng& opened = result.value;
    opened.context = decoderFor(bytes, error);
    opened.bytes = bytes;
    if (error != SPNG_OK) {
        return libraryFailure<OpenedPng>(error);
    }
    if ((error = spng_get_ihdr(opened.context.get(), &opened.header)) != SPNG_OK) {
        return libraryFailure<OpenedPng>(error);
    }
    if (!fileCanHoldPixels(opened.header, bytes.size())) {
        return libraryFailure<OpenedPng>(SPNG_EIDAT_TOO_SHORT);
    }
    if (auto problem = memoryLimitProblem(opened.header.width, opened.header.height, memoryLimit)) {
        return failed<OpenedPng>(Failure::PictureTooLarge, std::move(*problem));
    }
    if (auto problem = checkTransparency(bytes, opened.header.color_type)) {
        return failed<OpenedPng>(Failure::CorruptPicture, std::move(*problem));
    }
    return result;
}

} // namespace

std::string libraryReason(int error) {
    return std::string("PNG: ") + spng_strerror(error);
}

// Bit by bit: only the few bytes of a tRNS chunk are checked here, the
// library checks the rest.
std::uint32_t chunkCrc(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>>
announcedSize(std::span<const std::uint8_t> start) {
    if (start.size() < headerEnd || !hasPngSignature(start) ||
        !chunkTypeIs(start, signature.size() + chunkLengthBytes, "IHDR")) {
        return std::nullopt;
    }
    return std::pair{readBigEndian32(start, widthOffset), readBigEndian32(start, heightOffset)};
}

std::uint64_t fileExtent(std::span<const std::uint8_t> start) {
    std::uint64_t chunk = signature.size();
    while (chunk + chunkHeaderBytes <= start.size()) {
        const std::uint64_t end =
            chunk + chunkHeaderBytes + readBigEndian32(start, chunk) + chunkCrcBytes;
        if (chunkTypeIs(start, chunk + chunkLengthBytes, "IEND") || end > start.size()) {
            return end;
        }
        chunk = end;
    }
    return chunk + chunkHeaderBytes;
}

Result<OpenedPng> openPng(std::span<const std::uint8_t> file, std::uint64_t memoryLimit) {
    if (!hasPngSignature(file)) {
        return failed<OpenedPng>(Failure::FormatNotSupported, "PNG: no PNG signature");
    }
    // The file ends at IEND: what follows is ignored, as the standard has
    // it, and never reaches the library, which would read image data put
    // after it. PictureInput reads no further either.
    const auto bytes = file.first(std::min<std::uint64_t>(file.size(), fileExtent(file)));
    if (!announcedSize(bytes)) {
        return missingHeader<OpenedPng>(bytes.size());
    }
    if (auto refused = sideRefusal<OpenedPng>(bytes)) {
        return std::move(*refused);
    }
    return openHeader(bytes, memoryLimit);
}

Result<pixsmooth::PictureInfo> inspectPng(std::span<const std::uint8_t> firstBytes,
                                          std::uint64_t memoryLimit) {
    using Info = pixsmooth::PictureInfo;
    if (!hasPngSignature(firstBytes)) {
        return failed<Info>(Failure::FormatNotSupported, "PNG: no PNG signature");
    }
    const auto size = announcedSize(firstBytes);
    if (!size) {
        return missingHeader<Info>(firstBytes.size());
    }
    if (auto refused = sideRefusal<Info>(firstBytes)) {
        return std::move(*refused);
    }
    if (auto problem = memoryLimitProblem(size->first, size->second, memoryLimit)) {
        return failed<Info>(Failure::PictureTooLarge, std::move(*problem));
    }
    return Info{pixsmooth::Format::Png, static_cast<int>(size->first),
                static_cast<int>(size->second)};
}

Result<std::optional<spng_plte>> paletteOf(spng_ctx* context, const spng_ihdr& header) {
    Result<std::optional<spng_plte>> result;
    if (header.color_type != SPNG_COLOR_TYPE_INDEXED) {
        return result;
    }
    spng_plte palette{};
    const int error = spng_get_plte(context, &palette);
    // Reading the palette reads the chunks before it, and a broken one
    // leaves the context unable to decode: its own error says what it is.
    if (error != SPNG_OK && error != SPNG_ECHUNKAVAIL) {
        return libraryFailure<std::optional<spng_plte>>(error);
    }
    if (error == SPNG_OK) {
        result.value = palette;
    }
    return result;
}

bool paletteMayFallShort(const spng_ihdr& header, const spng_plte& palette) {
    return palette.n_entries < (std::uint32_t{1} << header.bit_depth);
}

std::array<Pixel, 256> paletteColors(spng_ctx* context, const spng_plte& palette) {
    spng_trns transparency{};
    if (spng_get_trns(context, &transparency) != SPNG_OK) {
        transparency.n_type3_entries = 0;
    }
    std::array<Pixel, 256> colors;
    for (std::uint32_t i = 0; i < colors.size(); ++i) {
        const spng_plte_entry& entry = palette.entries[i];
        const std::uint8_t alpha =
            i < transparency.n_type3_entries ? transparency.type3_alpha[i] : std::uint8_t{255};
        colors[i] = Pixel(entry.red, entry.green, entry.blue, alpha);
    }
    return colors;
}

std::string indexPastPalette(unsigned index) {
    return "PNG: colour index " + std::to_string(index) + " past the colour map";
}

} // namespace png
} // namespace pixsmooth::detail
