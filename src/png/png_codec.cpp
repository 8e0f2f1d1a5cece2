// SPDX-License-Identifier: MIT
#include "png/png_codec.hpp"

#include "palette/color_order.hpp"
#include "util/failure.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <spng.h>
#include <string>
#include <string_view>
#include <utility>
#include <zlib.h>

namespace pixsmooth::detail {

namespace png {

namespace {

using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::Pixel;
using pixsmooth::Result;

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

constexpr std::size_t bytesPerPixel = sizeof(Pixel);
constexpr std::size_t bytesPerOpaquePixel = 3;

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

template <typename T>
Result<T> failed(Failure failure, std::string detail, std::string_view field = {},
                 std::uint64_t value = 0) {
    return {T{}, failure, std::move(detail), {"PNG", field, value}};
}

std::string libraryReason(int error) {
    return std::string("PNG: ") + spng_strerror(error);
}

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

// Whether the picture's indices can reach past its palette: the library
// would turn such an index into opaque black, where the file is broken.
bool paletteMayFallShort(const spng_ihdr& header, const spng_plte& palette) {
    return palette.n_entries < (std::uint32_t{1} << header.bit_depth);
}

// The colour of each index of the palette, with its transparency: tRNS gives
// the first entries' alpha, and the entries it leaves out are opaque.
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
    if (header.color_type != SPNG_COLOR_TYPE_INDEXED) {
        return decodePixels(context, header);
    }
    spng_plte palette{};
    const int error = spng_get_plte(context, &palette);
    // Reading the palette reads the chunks before it, and a broken one
    // leaves the context unable to decode: its own error says what it is.
    if (error != SPNG_OK && error != SPNG_ECHUNKAVAIL) {
        return libraryFailure<Image>(error);
    }
    Result<Image> result = error == SPNG_OK && paletteMayFallShort(header, palette)
                               ? decodeIndexed(context, header, palette)
                               : decodePixels(context, header);
    if (result && error == SPNG_OK) {
        const std::array<Pixel, 256> colors = paletteColors(context, palette);
        result.value.palette.assign(colors.begin(), colors.begin() + palette.n_entries);
    }
    return result;
}

bool allOpaque(const ImageView& image) {
    // A branch-free fold the compiler vectorises; most pictures are opaque,
    // so the whole picture is read either way.
    std::uint8_t alpha = 255;
    for (int y = 0; y < image.height; ++y) {
        for (const Pixel& pixel : std::span(image.row(y), std::size_t(image.width))) {
            alpha &= pixel.alpha;
        }
    }
    return alpha == 255;
}

// Collects the encoder's output; the library calls back with each piece.
struct OutputBuffer {
    std::vector<std::uint8_t> bytes;
    bool outOfMemory = false;

    static int write(spng_ctx*, void* user, void* data, std::size_t length) {
        auto& output = *static_cast<OutputBuffer*>(user);
        const auto* first = static_cast<const std::uint8_t*>(data);
        try {
            output.bytes.insert(output.bytes.end(), first, first + length);
        } catch (const std::bad_alloc&) {
            output.outOfMemory = true;
            return SPNG_IO_ERROR;
        }
        return 0;
    }
};

// What kind of file a picture is written as.
struct Layout {
    std::uint8_t colorType = SPNG_COLOR_TYPE_TRUECOLOR;
    std::uint8_t bitDepth = 8;
    // The palette of an indexed file.
    std::optional<ColorOrder> palette;
};

// The fewest bits an index that reach every entry: smaller files, and no
// slower, than 8 bits for every palette (see docs/performance.md).
std::uint8_t indexDepthFor(std::size_t entries) {
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

Layout layoutOf(const ImageView& image, const pixsmooth::EncodeOptions& options,
                bool packedIndices) {
    if (!options.truecolor) {
        std::optional<ColorOrder> palette = ColorOrder::startingWith(options.paletteOrder);
        if (palette && palette->addColorsOf(image)) {
            const std::uint8_t depth =
                packedIndices ? indexDepthFor(palette->entries().size()) : std::uint8_t{8};
            return {SPNG_COLOR_TYPE_INDEXED, depth, std::move(palette)};
        }
    }
    return {allOpaque(image) ? std::uint8_t{SPNG_COLOR_TYPE_TRUECOLOR}
                             : std::uint8_t{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
            8, std::nullopt};
}

// PLTE with every entry, and tRNS up to the last entry that is not opaque,
// none when every one is.
int setPalette(spng_ctx* context, const ColorOrder& palette) {
    spng_plte plte{};
    spng_trns trns{};
    const std::vector<Pixel>& entries = palette.entries();
    plte.n_entries = static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plte.entries[i] = {entries[i].red, entries[i].green, entries[i].blue, 255};
        trns.type3_alpha[i] = entries[i].alpha;
        if (entries[i].alpha != 255) {
            trns.n_type3_entries = static_cast<std::uint32_t>(i + 1);
        }
    }
    if (const int error = spng_set_plte(context, &plte)) {
        return error;
    }
    return trns.n_type3_entries == 0 ? SPNG_OK : spng_set_trns(context, &trns);
}

int configureEncoder(spng_ctx* context, const ImageView& image, const Layout& layout,
                     const EncodeSettings& settings, OutputBuffer& output) {
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width);
    header.height = static_cast<std::uint32_t>(image.height);
    header.bit_depth = layout.bitDepth;
    header.color_type = layout.colorType;
    const std::array<std::pair<spng_option, int>, 3> options{{
        {SPNG_IMG_COMPRESSION_LEVEL, settings.compressionLevel},
        {SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy},
        {SPNG_FILTER_CHOICE, settings.filterChoice},
    }};
    for (const auto& [option, value] : options) {
        if (const int error = spng_set_option(context, option, value)) {
            return error;
        }
    }
    if (const int error = spng_set_ihdr(context, &header)) {
        return error;
    }
    if (layout.palette) {
        if (const int error = setPalette(context, *layout.palette)) {
            return error;
        }
    }
    return spng_set_png_stream(context, &OutputBuffer::write, &output);
}

// The index of each pixel's colour; pixel art comes in runs, so a pixel
// like the one before takes its index without a lookup.
class RunIndexer {
  public:
    // Starts with the row's first pixel, whose colour is listed.
    RunIndexer(const ColorOrder& palette, const Pixel& first)
        : palette_(palette), last_(first), index_(palette.indexOf(first)) {}

    std::uint8_t operator()(const Pixel& pixel) {
        if (!(pixel == last_)) {
            last_ = pixel;
            index_ = palette_.indexOf(pixel);
        }
        return index_;
    }

  private:
    const ColorOrder& palette_;
    Pixel last_;
    std::uint8_t index_;
};

// A row of pixels as the indices of their colours, packed at `depth` bits,
// the leftmost pixel in a byte's high bits.
void packIndices(const Pixel* row, std::size_t width, const ColorOrder& palette, std::uint8_t depth,
                 std::vector<std::uint8_t>& packed) {
    RunIndexer indexOf(palette, row[0]);
    if (depth == 8) {
        for (std::size_t x = 0; x < width; ++x) {
            packed[x] = indexOf(row[x]);
        }
        return;
    }
    std::fill(packed.begin(), packed.end(), std::uint8_t{0});
    for (std::size_t x = 0, bit = 0; x < width; ++x, bit += depth) {
        packed[bit / 8] |= static_cast<std::uint8_t>(indexOf(row[x]) << (8 - depth - bit % 8));
    }
}

// Row by row, so that an opaque or indexed picture needs only one row of
// bytes of its own.
int encodeRows(spng_ctx* context, const ImageView& image, const Layout& layout) {
    int error = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const auto width = static_cast<std::size_t>(image.width);
    const bool opaque = layout.colorType == SPNG_COLOR_TYPE_TRUECOLOR;
    const std::size_t rowBytes = layout.palette ? (width * layout.bitDepth + 7) / 8
                                 : opaque       ? width * bytesPerOpaquePixel
                                                : width * bytesPerPixel;
    // One spare byte: each pixel is copied whole, and the next one overwrites
    // its alpha, which makes one store a pixel.
    std::vector<std::uint8_t> ownRow(layout.palette || opaque ? rowBytes + 1 : 0);
    for (int y = 0; error == SPNG_OK; ++y) {
        const Pixel* row = image.row(y);
        if (layout.palette) {
            packIndices(row, width, *layout.palette, layout.bitDepth, ownRow);
            error = spng_encode_row(context, ownRow.data(), rowBytes);
        } else if (opaque) {
            for (std::size_t x = 0; x < width; ++x) {
                std::memcpy(ownRow.data() + bytesPerOpaquePixel * x, row + x, bytesPerPixel);
            }
            error = spng_encode_row(context, ownRow.data(), rowBytes);
        } else {
            error = spng_encode_row(context, row, rowBytes);
        }
    }
    return error == SPNG_EOI ? SPNG_OK : error;
}

std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

bool chunkTypeIs(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view type) {
    return std::equal(type.begin(), type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string sizeText(const ImageView& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height);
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

} // namespace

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

namespace {

// Why a file of `size` bytes that starts with the signature has no header
// to read its size from: cut short within it, or another chunk first.
// Decoding and inspecting refuse such a file alike.
template <typename T> Result<T> missingHeader(std::size_t size) {
    return size < headerEnd ? failed<T>(Failure::Truncated, "the file is shorter than a PNG header")
                            : failed<T>(Failure::CorruptPicture, "PNG: no header chunk first");
}

// A side above maxSide, told from the header before the library reads it, so
// that the failure names the side and its size.
std::optional<Result<Image>> sideRefusal(std::span<const std::uint8_t> bytes) {
    const auto size = announcedSize(bytes);
    if (!size) {
        return std::nullopt;
    }
    for (const auto& [field, value] :
         {std::pair<std::string_view, std::uint32_t>{"width", size->first},
          {"height", size->second}}) {
        if (value > maxSide) {
            return failed<Image>(Failure::ModeNotSupported, sideAboveLargest(field, value), field,
                                 value);
        }
    }
    return std::nullopt;
}

} // namespace

Result<Image> decodePng(std::span<const std::uint8_t> file, std::uint64_t memoryLimit) {
    if (!hasPngSignature(file)) {
        return failed<Image>(Failure::FormatNotSupported, "PNG: no PNG signature");
    }
    // The file ends at IEND: what follows is ignored, as the standard has
    // it, and never reaches the library, which would read image data put
    // after it. PictureInput reads no further either.
    const auto bytes = file.first(std::min<std::uint64_t>(file.size(), fileExtent(file)));
    if (!announcedSize(bytes)) {
        return missingHeader<Image>(bytes.size());
    }
    if (auto refused = sideRefusal(bytes)) {
        return std::move(*refused);
    }
    try {
        int error = SPNG_OK;
        const Context context = decoderFor(bytes, error);
        if (error != SPNG_OK) {
            return libraryFailure<Image>(error);
        }
        spng_ihdr header{};
        if ((error = spng_get_ihdr(context.get(), &header)) != SPNG_OK) {
            return libraryFailure<Image>(error);
        }
        if (!fileCanHoldPixels(header, bytes.size())) {
            return libraryFailure<Image>(SPNG_EIDAT_TOO_SHORT);
        }
        if (auto problem = memoryLimitProblem(header.width, header.height, memoryLimit)) {
            return failed<Image>(Failure::PictureTooLarge, std::move(*problem));
        }
        if (auto problem = checkTransparency(bytes, header.color_type)) {
            return failed<Image>(Failure::CorruptPicture, std::move(*problem));
        }
        return decodeAnyKind(context.get(), header);
    } catch (const std::bad_alloc&) {
        return libraryFailure<Image>(SPNG_EMEM);
    } catch (const std::length_error&) {
        return libraryFailure<Image>(SPNG_EMEM);
    }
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
    if (auto refused = sideRefusal(firstBytes)) {
        return {Info{}, refused->failure, std::move(refused->detail), refused->cause};
    }
    if (auto problem = memoryLimitProblem(size->first, size->second, memoryLimit)) {
        return failed<Info>(Failure::PictureTooLarge, std::move(*problem));
    }
    return Info{pixsmooth::Format::Png, static_cast<int>(size->first),
                static_cast<int>(size->second)};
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
    if (image.width <= 0 || image.height <= 0 || image.width > int{maxSide} ||
        image.height > int{maxSide}) {
        return failed<Bytes>(Failure::InvalidArgument,
                             "PNG: no file holds a picture of " + sizeText(image) +
                                 " pixels (sides 1 to " + std::to_string(maxSide) + ")");
    }
    if (image.pixels == nullptr || image.rowStride < std::size_t(image.width)) {
        return failed<Bytes>(Failure::InvalidArgument,
                             "PNG: no rows of pixels for a picture of " + sizeText(image));
    }
    try {
        const Context context(spng_ctx_new(SPNG_CTX_ENCODER));
        if (!context) {
            return libraryFailure<Bytes>(SPNG_EMEM);
        }
        const Layout layout = layoutOf(image, options, settings.packedIndices);
        OutputBuffer output;
        int error = configureEncoder(context.get(), image, layout, settings, output);
        if (error == SPNG_OK) {
            error = encodeRows(context.get(), image, layout);
        }
        if (output.outOfMemory) {
            return libraryFailure<Bytes>(SPNG_EMEM);
        }
        if (error != SPNG_OK) {
            // Nothing is written here: a refusal of the encoder's is one of
            // the picture or the settings it was given.
            return failed<Bytes>(error == SPNG_EMEM ? Failure::NotEnoughMemory
                                                    : Failure::InvalidArgument,
                                 libraryReason(error));
        }
        Result<Bytes> result;
        result.value = std::move(output.bytes);
        return result;
    } catch (const std::bad_alloc&) {
        return libraryFailure<Bytes>(SPNG_EMEM);
    }
}

} // namespace png
} // namespace pixsmooth::detail
