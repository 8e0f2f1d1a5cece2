// SPDX-License-Identifier: MIT
#include "png/png_band_reader.hpp"

#include "png/png_decoding.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <spng.h>
#include <string>
#include <utility>

namespace pixsmooth::detail {

namespace png {

namespace {

constexpr std::size_t bytesPerPixel = sizeof(Pixel);

// The first failure of a file, given again by every later call.
struct Stop {
    Failure failure = Failure::None;
    std::string detail;
    FailureCause cause;
};

template <typename T> Stop stopOf(Result<T>&& result) {
    return {result.failure, std::move(result.detail), result.cause};
}

} // namespace

struct BandReader::State {
    OpenedPng file;
    int width = 0;
    int height = 0;
    int rowsRead = 0;
    std::vector<Pixel> palette;
    // An interlaced file's whole picture.
    std::optional<Image> whole;
    // A palette that the indices may reach past: each row is decoded to its
    // packed indices, checked and looked up here, as decodePng does.
    std::optional<spng_plte> shortPalette;
    std::array<Pixel, 256> colors{};
    std::vector<std::uint8_t> packedRow;
    std::optional<Stop> stop;

    Result<int> stopped() const { return {0, stop->failure, stop->detail, stop->cause}; }
    Result<int> stopWith(Stop reason) {
        stop = std::move(reason);
        return stopped();
    }

    Result<int> copyRows(const MutableImageView& rows, int count);
    Result<int> decodeRows(const MutableImageView& rows, int count);
    // Decodes the next row to `out`, or to its indices looked up in the
    // palette: the library's error, SPNG_EOI at the last row counted as none.
    int decodeRow(Pixel* out, std::optional<unsigned>& indexPast);
    // The library's error in the rest of the file, after the rows decoded:
    // the rest of the rows, then the chunks up to IEND.
    int restOfFile();
};

namespace {

// The first index of `row` past the palette's `entries`, after writing the
// colours of those before it to `out`.
std::optional<unsigned> lookUpIndices(std::span<const std::uint8_t> row, std::uint32_t width,
                                      unsigned depth, std::uint32_t entries,
                                      const std::array<Pixel, 256>& colors, Pixel* out) {
    const unsigned mask = (1U << depth) - 1;
    for (std::size_t bit = 0; bit < std::size_t(width) * depth; bit += depth) {
        const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
        if (index >= entries) {
            return index;
        }
        *out++ = colors[index];
    }
    return std::nullopt;
}

} // namespace

int BandReader::State::decodeRow(Pixel* out, std::optional<unsigned>& indexPast) {
    spng_ctx* context = file.context.get();
    int error = SPNG_OK;
    if (!shortPalette) {
        error = spng_decode_row(context, out, std::size_t(width) * bytesPerPixel);
    } else {
        error = spng_decode_row(context, packedRow.data(), packedRow.size());
        if ((error == SPNG_OK || error == SPNG_EOI) && !indexPast) {
            indexPast = lookUpIndices(packedRow, file.header.width, file.header.bit_depth,
                                      shortPalette->n_entries, colors, out);
        }
    }
    ++rowsRead;
    return error == SPNG_EOI ? SPNG_OK : error;
}

int BandReader::State::restOfFile() {
    // Only the indices are decoded, into the row of packed indices that a
    // short palette has: an index past the palette has stopped the rows,
    // and decodePng would still give an error of the library's first.
    std::optional<unsigned> ignored = 0;
    while (rowsRead < height) {
        if (const int error = decodeRow(nullptr, ignored)) {
            return error;
        }
    }
    return spng_decode_chunks(file.context.get());
}

Result<int> BandReader::State::decodeRows(const MutableImageView& rows, int count) {
    for (int y = 0; y < count; ++y) {
        std::optional<unsigned> indexPast;
        if (const int error = decodeRow(rows.row(y), indexPast)) {
            return stopWith(stopOf(libraryFailure<int>(error)));
        }
        if (indexPast) {
            const int error = restOfFile();
            return stopWith(stopOf(error != SPNG_OK ? libraryFailure<int>(error)
                                                    : failed<int>(Failure::CorruptPicture,
                                                                  indexPastPalette(*indexPast))));
        }
    }
    if (rowsRead == height) {
        if (const int error = spng_decode_chunks(file.context.get())) {
            return stopWith(stopOf(libraryFailure<int>(error)));
        }
    }
    return count;
}

Result<int> BandReader::State::copyRows(const MutableImageView& rows, int count) {
    for (int y = 0; y < count; ++y, ++rowsRead) {
        const Pixel* first = whole->pixels.data() + std::size_t(rowsRead) * width;
        std::copy(first, first + width, rows.row(y));
    }
    return count;
}

BandReader::BandReader() = default;
BandReader::BandReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
BandReader::BandReader(BandReader&&) noexcept = default;
BandReader& BandReader::operator=(BandReader&&) noexcept = default;
BandReader::~BandReader() = default;

namespace {

// Readies the context to decode rows in the format and with the flags that
// decodePng decodes the file's whole image with.
int startRows(spng_ctx* context, bool indicesOnly) {
    const int format = indicesOnly ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    std::size_t size = 0;
    if (const int error = spng_decoded_image_size(context, format, &size)) {
        return error;
    }
    return spng_decode_image(context, nullptr, 0, format,
                             SPNG_DECODE_PROGRESSIVE | (indicesOnly ? 0 : SPNG_DECODE_TRNS));
}

} // namespace

Result<BandReader> BandReader::open(std::span<const std::uint8_t> file, std::uint64_t memoryLimit) {
    try {
        auto opened = openPng(file, memoryLimit);
        if (!opened) {
            return sameFailure<BandReader>(std::move(opened));
        }
        auto state = std::make_unique<State>();
        state->file = std::move(opened.value);
        spng_ctx* context = state->file.context.get();
        const spng_ihdr& header = state->file.header;
        state->width = static_cast<int>(header.width);
        state->height = static_cast<int>(header.height);
        auto palette = paletteOf(context, header);
        if (!palette) {
            return sameFailure<BandReader>(std::move(palette));
        }
        if (header.interlace_method != SPNG_INTERLACE_NONE) {
            auto whole = decodePng(file, memoryLimit);
            if (!whole) {
                return sameFailure<BandReader>(std::move(whole));
            }
            state->palette = std::move(whole.value.palette);
            state->whole = std::move(whole.value);
            return BandReader(std::move(state));
        }
        if (palette.value) {
            state->colors = paletteColors(context, *palette.value);
            state->palette.assign(state->colors.begin(),
                                  state->colors.begin() + palette.value->n_entries);
            if (paletteMayFallShort(header, *palette.value)) {
                state->shortPalette = palette.value;
                state->packedRow.resize((std::size_t(header.width) * header.bit_depth + 7) / 8);
            }
        }
        if (const int error = startRows(context, state->shortPalette.has_value())) {
            return libraryFailure<BandReader>(error);
        }
        return BandReader(std::move(state));
    } catch (const std::bad_alloc&) {
        return libraryFailure<BandReader>(SPNG_EMEM);
    }
}

int BandReader::width() const {
    return state_ ? state_->width : 0;
}

int BandReader::height() const {
    return state_ ? state_->height : 0;
}

const std::vector<Pixel>& BandReader::palette() const {
    static const std::vector<Pixel> none;
    return state_ ? state_->palette : none;
}

int BandReader::rowsRead() const {
    return state_ ? state_->rowsRead : 0;
}

Result<int> BandReader::readRows(const MutableImageView& rows) {
    if (!state_) {
        return failed<int>(Failure::InvalidArgument, "PNG: no file is open");
    }
    State& state = *state_;
    if (state.stop) {
        return state.stopped();
    }
    if (rows.width != state.width || rows.height < 0 || (rows.height > 0 && !rows.pixels)) {
        return failed<int>(Failure::InvalidArgument,
                           "PNG: rows of " + std::to_string(rows.width) + " pixels for a picture " +
                               std::to_string(state.width) + " pixels wide");
    }
    const int count = std::min(rows.height, state.height - state.rowsRead);
    return state.whole ? state.copyRows(rows, count) : state.decodeRows(rows, count);
}

} // namespace png
} // namespace pixsmooth::detail
