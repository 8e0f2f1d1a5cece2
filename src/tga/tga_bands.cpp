// SPDX-License-Identifier: MIT
#include "tga/tga_bands.hpp"

#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <unistd.h>
#include <variant>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

namespace {

// A big regular file's rows are read and decoded in bands by several
// threads, each band read with pread into a buffer of its thread that stays
// in the cache: the copying out of the page cache, the decoding and the
// first touch of the picture's pages are shared out.
// Measured on a VM of 15 cores: with all of them, 4096 x 4096 pixels are read
// about 30 ms sooner; with 2 to 4, the serial read was as fast or faster, so
// that fewer cores read serially.
constexpr std::size_t bandBytes = std::size_t{1} << 16;
constexpr std::size_t pixelsPerReadingThread = std::size_t{1} << 19;
constexpr unsigned fewestCoresForBands = 8;

template <typename Decoder>
Failure readBandsWith(int descriptor, std::uint64_t pixelOffset, const Decoder& decode,
                      const Canvas& canvas, unsigned threads) {
    const std::size_t rowBytes = canvas.width() * Decoder::bytes;
    const std::size_t height = canvas.height();
    const std::size_t rowsPerBand = std::max<std::size_t>(1, bandBytes / rowBytes);
    const int bandCount = static_cast<int>((height + rowsPerBand - 1) / rowsPerBand);
    // The failure of the lowest band that failed, as a serial read would
    // meet it first.
    std::atomic<int> firstFailedBand{bandCount};
    std::vector<Failure> bandFailures(static_cast<std::size_t>(bandCount), Failure::None);
    // Each thread reads a stretch of neighbouring bands: threads filling the
    // same huge page of the picture would queue on its fault.
    runInParallel(threads, [&](std::size_t thread) {
        std::vector<std::uint8_t> band;
        const auto bandsBefore = [&](std::size_t part) {
            return static_cast<int>(std::size_t(bandCount) * part / threads);
        };
        for (int index = bandsBefore(thread);
             index < bandsBefore(thread + 1) && index < firstFailedBand.load(); ++index) {
            const std::size_t firstRow = std::size_t(index) * rowsPerBand;
            const std::size_t rowCount = std::min(rowsPerBand, height - firstRow);
            Failure failure = Failure::None;
            try {
                band.resize(rowBytes * rowCount);
                failure =
                    readAt(descriptor, band, pixelOffset + std::uint64_t(firstRow) * rowBytes);
            } catch (const std::bad_alloc&) {
                failure = Failure::NotEnoughMemory;
            }
            if (failure != Failure::None) {
                bandFailures[static_cast<std::size_t>(index)] = failure;
                int lowest = firstFailedBand.load();
                while (index < lowest && !firstFailedBand.compare_exchange_weak(lowest, index)) {
                }
                return;
            }
            decodeStoredRows(decode, band.data(), canvas, firstRow, rowCount);
        }
    });
    const int failed = firstFailedBand.load();
    return failed < bandCount ? bandFailures[static_cast<std::size_t>(failed)] : Failure::None;
}

} // namespace

Failure readAt(int descriptor, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t count = pread(descriptor, out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Failure::CannotRead;
        }
        if (count == 0) {
            return Failure::Truncated;
        }
        done += static_cast<std::size_t>(count);
    }
    return Failure::None;
}

unsigned readingThreads(const Header& header) {
    const unsigned cores = usableCores();
    if (cores < fewestCoresForBands) {
        return 1;
    }
    const std::size_t pixels = std::size_t{header.width} * header.height;
    return static_cast<unsigned>(
        std::clamp<std::size_t>(pixels / pixelsPerReadingThread, 1, cores));
}

Failure readBands(int descriptor, std::uint64_t pixelOffset, const PixelDecoder& decoder,
                  const Canvas& canvas, unsigned threads) {
    return std::visit(
        [&](const auto& decode) {
            return readBandsWith(descriptor, pixelOffset, decode, canvas, threads);
        },
        decoder);
}

Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture) {
    const std::optional<ImageKind> kind = imageKindOf(header.imageType);
    if (!kind || kind->runLength || kind->kind == Kind::ColorMapped ||
        checkHeader(header, TgaPolicy::Any)) {
        return Failure::ModeNotSupported;
    }
    const Canvas canvas(picture.pixels.data(), header);
    const DecoderRow* row =
        decoderRow(TgaPolicy::Any, kind->kind, header.pixelDepth, alphaBitsOf(header));
    return readBands(descriptor, pixelOffset, row->decoder, canvas, threads);
}

} // namespace tga
} // namespace pixsmooth::detail
