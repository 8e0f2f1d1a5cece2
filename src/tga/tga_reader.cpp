// SPDX-License-Identifier: MIT
#include "tga/tga_reader.hpp"

#include "tga/tga_bands.hpp"
#include "tga/tga_byte_sources.hpp"
#include "tga/tga_header.hpp"
#include "tga/tga_orientation.hpp"
#include "tga/tga_pixel_decoders.hpp"
#include "tga/tga_problem.hpp"
#include "util/large_buffers.hpp"
#include "util/memory_limit.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <variant>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

namespace {

// Turns a TGA file, held in memory or opened by path, into a picture or a failure with its cause.
// Both entries wrap their input in a byte source and go through decodeWith, which makes a Result
// of whatever decodeFrom returns or throws. The source is consumed in the file's order (header,
// image ID, colour map, pixels), so these steps cannot be swapped. Pixel data then go one of two
// ways: plain true-colour and grey rows are read straight into the allocated picture, while
// run-length data and colour indices are first taken as one block.
const std::string endsBeforeLastPixel = "the file ends before its last pixel";

// Uncompressed rows read a chunk at a time.
template <typename Decoder>
std::optional<Problem> readRowsInChunks(ByteSource& source, const Decoder& decode,
                                        const Canvas& canvas) {
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    // At least one row, so that a row larger than a chunk is still read whole and the loop
    // advances. The division needs a width above 0, which decodeFrom ensures by returning early
    // for empty pictures.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, chunkBytes / rowBytes);
    for (std::size_t firstRow = 0; firstRow < canvas.height(); firstRow += rowsPerChunk) {
        const std::size_t rowCount = std::min(rowsPerChunk, canvas.height() - firstRow);
        const auto rows = source.take(rowBytes * rowCount);
        if (!rows) {
            return Problem{Failure::Truncated, endsBeforeLastPixel};
        }
        decodeStoredRows(decode, rows->data(), canvas, firstRow, rowCount);
    }
    return std::nullopt;
}

// Uncompressed rows read a chunk at a time, or in bands on several threads
// where the source allows it.
std::optional<Problem> readStoredRows(ByteSource& source, const PixelDecoder& decoder,
                                      const Canvas& canvas, const Header& header) {
    if (const auto descriptor = source.bandDescriptor()) {
        // Nothing of the pixel data has been taken yet, so the source's position is where the
        // first row starts. With a single thread the chunked path below does the work.
        if (const unsigned threads = readingThreads(header); threads > 1) {
            const Failure failure =
                readBands(*descriptor, source.position(), decoder, canvas, threads);
            if (failure == Failure::None) {
                return std::nullopt;
            }
            return Problem{failure, failure == Failure::Truncated ? endsBeforeLastPixel : ""};
        }
    }
    return std::visit([&](const auto& decode) { return readRowsInChunks(source, decode, canvas); },
                      decoder);
}

// What the pixel data must hold at least, known before a pixel is decoded:
// all of it when stored as is; for run-length data one run packet (a byte
// and a pixel) per 128 pixels.
std::uint64_t minimumPixelDataBytes(std::uint64_t pixelCount, std::size_t bytesPerPixel,
                                    bool runLength) {
    if (!runLength) {
        return pixelCount * bytesPerPixel;
    }
    // Rounded up, as a partly filled packet still costs a whole one: 300 pixels need (300 + 127) /
    // 128 = 3 packets, which at 3 bytes per pixel is 3 * (1 + 3) = 12 bytes.
    const std::uint64_t packets = (pixelCount + maxPixelsPerPacket - 1) / maxPixelsPerPacket;
    return packets * (1 + bytesPerPixel);
}

// The one allocation, into a std::vector<Pixel>, which clears its pixels,
// or a PixelBuffer, which leaves them for the decoding to write first.
template <typename Picture> std::optional<Problem> allocate(const Header& header, Picture& image) {
    try {
        // Huge pages before the pixels are first touched: most of the
        // buffer's page faults are saved.
        const std::size_t pixels = std::size_t{header.width} * header.height;
        image.pixels.reserve(pixels);
        adviseHugePages(image.pixels.data(), pixels * sizeof(Pixel));
        // Stays within the reserved capacity, so the buffer does not move away from the range just
        // advised.
        image.pixels.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Problem{Failure::NotEnoughMemory, {}};
    } catch (const std::length_error&) {
        return Problem{Failure::NotEnoughMemory, {}};
    }
    return std::nullopt;
}

// False when the source cannot tell how much remains; a shortage then shows up only when the bytes
// are taken.
bool shorterThan(const ByteSource& source, std::uint64_t bytes) {
    const auto remaining = source.remaining();
    return remaining && *remaining < bytes;
}

// Needs a header that checkHeader has passed under the same policy, as the decoder row is used
// without a null check, and a width and height above 0.
template <typename Picture>
std::optional<Problem> decodePixels(ByteSource& source, const Policy& policy, const Header& header,
                                    ImageKind kind, const ColorMap& map, Picture& image) {
    PixelDecoder decoder =
        decoderRow(policy.kinds, kind.kind, header.pixelDepth, alphaBitsOf(header))->decoder;
    if (auto* indexed = std::get_if<Indexed8>(&decoder)) {
        // The decoder is a copy of the table's row, so the shared table stays unchanged. It keeps
        // only a pointer, and the map must outlive the decoding.
        indexed->map = &map;
    }
    const std::size_t bytesPerPixel = storedPixelBytes(decoder);
    const std::uint64_t pixelCount = std::uint64_t{header.width} * header.height;
    const std::uint64_t minimum = minimumPixelDataBytes(pixelCount, bytesPerPixel, kind.runLength);
    // Comes before the allocation, so that a short file announcing a huge picture fails without
    // claiming the memory for it.
    if (shorterThan(source, minimum)) {
        return Problem{Failure::Truncated, endsBeforeLastPixel};
    }
    // Run-length data and colour indices are taken whole: packets cross
    // rows, and the indices are checked before the pixels are allocated.
    const bool takenWhole = kind.runLength || kind.kind == Kind::ColorMapped;
    std::span<const std::uint8_t> data;
    if (takenWhole) {
        // For run-length data this is the upper bound, a packet for each pixel: 10 pixels of 3
        // bytes take at most 40 bytes. Getting fewer is normal there, and decodePackets finds out
        // whether they suffice.
        data = source.takeUpTo(pixelCount * (kind.runLength ? 1 + bytesPerPixel : bytesPerPixel));
        if (data.size() < minimum) {
            return Problem{Failure::Truncated, endsBeforeLastPixel};
        }
    }
    if (kind.kind == Kind::ColorMapped && !kind.runLength) {
        // decodeStoredRows looks indices up unchecked, so all of them are checked here;
        // decodePackets checks its own packet by packet.
        if (auto problem = checkIndices(map, data)) {
            return problem;
        }
    }
    if (auto detail = memoryLimitProblem(header.width, header.height, policy.memoryLimit)) {
        return Problem{Failure::PictureTooLarge, std::move(*detail)};
    }
    if (auto problem = allocate(header, image)) {
        return problem;
    }
    const Canvas canvas(image.pixels.data(), header);
    if (!takenWhole) {
        return readStoredRows(source, decoder, canvas, header);
    }
    return std::visit(
        [&](const auto& decode) -> std::optional<Problem> {
            if (kind.runLength) {
                return decodePackets(decode, data, canvas);
            }
            // Without run-length coding the minimum checked above is the full size, so the data
            // hold every row.
            decodeStoredRows(decode, data.data(), canvas, 0, canvas.height());
            return std::nullopt;
        },
        decoder);
}

// The entries the colour map gives the 8-bit indices, from its first on.
std::vector<Pixel> paletteOf(const ColorMap& map) {
    std::vector<Pixel> palette;
    // Palette entry 0 is the map's first index: a map of 4 entries starting at 10 gives entries 10
    // to 13. A first index of 256 or more gives an empty palette.
    for (std::size_t index = map.first; index < indexCount && map.present[index]; ++index) {
        palette.push_back(map.entries[index]);
    }
    return palette;
}

template <typename Picture>
std::optional<Problem> decodeFrom(ByteSource& source, const Policy& policy, Picture& image) {
    const auto headerBytes = source.take(headerSize);
    if (!headerBytes) {
        return Problem{Failure::Truncated, "the file is shorter than a TGA header"};
    }
    const Header header = parseHeader(headerBytes->first<headerSize>());
    if (auto problem = checkHeader(header, policy.kinds)) {
        return problem;
    }
    // Has a value, since checkHeader refuses unknown image types.
    const ImageKind kind = *imageKindOf(header.imageType);
    const Problem endsEarly{Failure::Truncated, "the file ends inside its image ID or colour map"};
    if (shorterThan(source, header.bytesBeforePixels()) || !source.skip(header.idLength)) {
        return endsEarly;
    }
    ColorMap map;
    if (header.colorMapType == colorMapPresent) {
        // Taken even when the picture is not colour-mapped, because the pixels start only after
        // the map.
        const auto mapData = source.take(colorMapBytes(header));
        if (!mapData) {
            return endsEarly;
        }
        if (kind.kind == Kind::ColorMapped) {
            map = readColorMap(header, *mapData);
            // An Image keeps the file's palette; the classic run's buffered
            // picture takes no colour-mapped files.
            if constexpr (requires { image.palette; }) {
                image.palette = paletteOf(map);
            }
        }
    }
    image.width = header.width;
    image.height = header.height;
    // The size is already set, so a 5 x 0 picture succeeds with width 5, height 0 and no pixels.
    if (header.width == 0 || header.height == 0) {
        return std::nullopt;
    }
    return decodePixels(source, policy, header, kind, map, image);
}

template <typename Picture> Result<Picture> decodeWith(ByteSource& source, const Policy& policy) {
    Result<Picture> result;
    std::optional<Problem> problem;
    try {
        // Allocations outside allocate, such as the palette's, can throw too and end as the same
        // failure.
        problem = decodeFrom(source, policy, result.value);
    } catch (const std::bad_alloc&) {
        problem = Problem{Failure::NotEnoughMemory, {}};
    } catch (const std::length_error&) {
        problem = Problem{Failure::NotEnoughMemory, {}};
    }
    if (problem) {
        // Drops whatever was decoded before the failure, so that no half-filled picture gets out.
        result.value = {};
        result.failure = problem->failure;
        result.cause = problem->cause;
        if (policy.kinds != TgaPolicy::Classic) {
            result.detail = std::move(problem->detail);
        }
    }
    return result;
}

} // namespace

Result<Image> decodeTga(std::span<const std::uint8_t> bytes, const Policy& policy) {
    MemorySource source(bytes);
    return decodeWith<Image>(source, policy);
}

Result<BufferedPicture> readTgaFile(const std::string& path, const Policy& policy) {
    Result<BufferedPicture> cannotRead;
    cannotRead.failure = Failure::CannotRead;
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    // errno is read before later calls can overwrite it.
    if (!file && errno == ENOMEM) {
        cannotRead.failure = Failure::NotEnoughMemory;
    }
    if (!file) {
        return cannotRead;
    }
    FileSource source(file.get(), regularFileSize(path));
    Result<BufferedPicture> result = decodeWith<BufferedPicture>(source, policy);
    // Asked once the decoding is over and whatever it gave: after a failed read, even a Truncated
    // result is replaced by CannotRead.
    if (source.failed()) {
        return cannotRead;
    }
    return result;
}

} // namespace tga

} // namespace pixsmooth::detail
