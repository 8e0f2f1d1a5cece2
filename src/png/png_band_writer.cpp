// SPDX-License-Identifier: MIT
#include "png/png_band_writer.hpp"

#include "png/png_decoding.hpp"

#include <array>
#include <cstring>
#include <new>
#include <spng.h>
#include <string>
#include <utility>
#include <vector>

namespace pixsmooth::detail {

namespace png {

namespace {

// Turns rows of pixels into a PNG byte stream through libspng's progressive encoder and hands the
// bytes to a sink as the encoder gives them out. The layout comes first, indexed when the colours
// fit a palette and RGB or RGBA otherwise, since header and palette are set before any row.
// Opening checks the sides, puts the layout and sink in a State on the heap and configures the
// encoder there. Rows then go in from the top, each converted into one reused buffer unless it is
// RGBA, and a failure of the encoder or the sink stops all later rows.
constexpr std::size_t bytesPerPixel = sizeof(Pixel);
constexpr std::size_t bytesPerOpaquePixel = 3;

bool allOpaque(const ImageView& image) {
    // A branch-free fold the compiler vectorises; most pictures are opaque,
    // so the whole picture is read either way.
    std::uint8_t alpha = 255;
    for (int y = 0; y < image.height; ++y) {
        for (const Pixel& pixel : std::span(image.row(y), std::size_t(image.width))) {
            // A bit cleared by one pixel stays cleared, so the fold ends at 255 only if every
            // alpha is 255: a single 254 leaves at most 254.
            alpha &= pixel.alpha;
        }
    }
    return alpha == 255;
}

// The fewest bits an index that reach every entry: smaller files, and no
// slower, than 8 bits for every palette (see docs/performance.md).
std::uint8_t indexDepthFor(std::size_t entries) {
    // The depth must hold the highest index, entries - 1: 4 entries need 2 bits, 5 need 4, and 17
    // already need 8, as PNG has no depth between.
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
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
        // The last entry that is not opaque sets the count: alphas 255, 0, 255 give 2, so tRNS
        // holds 255 and 0, and a reader takes the third entry as opaque.
        if (entries[i].alpha != 255) {
            trns.n_type3_entries = static_cast<std::uint32_t>(i + 1);
        }
    }
    if (const int error = spng_set_plte(context, &plte)) {
        return error;
    }
    return trns.n_type3_entries == 0 ? SPNG_OK : spng_set_trns(context, &trns);
}

// The index of each pixel's colour; pixel art comes in runs, so a pixel
// like the one before takes its index without a lookup.
class RunIndexer {
  public:
    // Starts with the row's first pixel, whose colour is listed.
    RunIndexer(const ColorOrder& palette, const Pixel& first)
        : palette_(palette), last_(first), index_(palette.indexOf(first)) {}

    // Remembers the last colour looked up, so a run of equal pixels costs one palette lookup and a
    // comparison for each pixel.
    std::uint8_t operator()(const Pixel& pixel) {
        if (!(pixel == last_)) {
            last_ = pixel;
            index_ = palette_.indexOf(pixel);
        }
        return index_;
    }

  private:
    // Held by reference, so the palette must outlive the indexer; packIndices makes a new one for
    // each row.
    const ColorOrder& palette_;
    Pixel last_;
    std::uint8_t index_;
};

// A row of pixels as the indices of their colours, packed at `depth` bits,
// the leftmost pixel in a byte's high bits.
void packIndices(const Pixel* row, std::size_t width, const ColorOrder& palette, std::uint8_t depth,
                 std::vector<std::uint8_t>& packed) {
    // Reads the first pixel unconditionally, so a row needs at least one; open refuses a width of
    // 0.
    RunIndexer indexOf(palette, row[0]);
    if (depth == 8) {
        for (std::size_t x = 0; x < width; ++x) {
            packed[x] = indexOf(row[x]);
        }
        return;
    }
    // The indices are OR-ed in below, so what the previous row left in the shared buffer must go
    // first. This also leaves the unused low bits of a row's last byte at 0.
    std::fill(packed.begin(), packed.end(), std::uint8_t{0});
    for (std::size_t x = 0, bit = 0; x < width; ++x, bit += depth) {
        // At depth 2 the shifts run 6, 4, 2, 0, so the indices 1, 2, 3, 0 become 01101100 in one
        // byte. Depths 1, 2 and 4 divide 8, so an index never straddles two bytes.
        packed[bit / 8] |= static_cast<std::uint8_t>(indexOf(row[x]) << (8 - depth - bit % 8));
    }
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

std::optional<std::string> sizeRefusal(int width, int height) {
    // Rejects zero and negative sides here, before they are cast to unsigned types for the header
    // and the row size.
    if (width <= 0 || height <= 0 || width > int{maxSide} || height > int{maxSide}) {
        return "PNG: no file holds a picture of " + sizeText(width, height) +
               " pixels (sides 1 to " + std::to_string(maxSide) + ")";
    }
    return std::nullopt;
}

Layout layoutOf(const ImageView& image, const pixsmooth::EncodeOptions& options,
                bool packedIndices) {
    if (!options.truecolor) {
        // Neither a missing starting order nor colours that do not fit is a failure: both fall
        // through to truecolor, and only then is the alpha of the picture scanned.
        std::optional<ColorOrder> palette = ColorOrder::startingWith(options.paletteOrder);
        if (palette && palette->addColorsOf(image)) {
            return indexedLayout(std::move(*palette), packedIndices);
        }
    }
    return truecolorLayout(allOpaque(image));
}

Layout indexedLayout(ColorOrder palette, bool packedIndices) {
    // Takes the entry count before the palette is moved into the layout.
    const std::uint8_t depth =
        packedIndices ? indexDepthFor(palette.entries().size()) : std::uint8_t{8};
    return {SPNG_COLOR_TYPE_INDEXED, depth, std::move(palette)};
}

Layout truecolorLayout(bool opaque) {
    // RGB drops the alpha without a check in encodeRow, so `opaque` must hold for every row
    // written later.
    return {opaque ? std::uint8_t{SPNG_COLOR_TYPE_TRUECOLOR}
                   : std::uint8_t{SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
            8, std::nullopt};
}

struct BandWriter::State {
    Context context;
    Layout layout;
    int width = 0;
    int height = 0;
    int rowsWritten = 0;
    ByteSink sink;
    // Lets failure tell a refusing sink from an error of the encoder's own.
    bool sinkRefused = false;
    bool broken = false;
    // An indexed or opaque row's bytes; one spare byte, as each pixel is
    // copied whole and the next one overwrites its alpha, which makes one
    // store a pixel.
    std::vector<std::uint8_t> ownRow;

    // The library's write callback, with `user` being the State. A refusal is noted before the
    // error goes back through the library, which only passes on a code.
    static int write(spng_ctx*, void* user, void* data, std::size_t length) {
        auto& state = *static_cast<State*>(user);
        if (!state.sink({static_cast<const std::uint8_t*>(data), length})) {
            state.sinkRefused = true;
            return SPNG_IO_ERROR;
        }
        return 0;
    }

    std::size_t rowBytes() const {
        const auto pixels = static_cast<std::size_t>(width);
        // Indexed rows round up to whole bytes: 9 pixels at 1 bit take (9 + 7) / 8 = 2 bytes.
        return layout.palette                                  ? (pixels * layout.bitDepth + 7) / 8
               : layout.colorType == SPNG_COLOR_TYPE_TRUECOLOR ? pixels * bytesPerOpaquePixel
                                                               : pixels * bytesPerPixel;
    }

    int configure(const EncodeSettings& settings);
    int encodeRow(const Pixel* row);
    // The failure of the library's `error`, after which nothing is written.
    template <typename T> Result<T> failure(int error);
};

int BandWriter::State::configure(const EncodeSettings& settings) {
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = layout.bitDepth;
    header.color_type = layout.colorType;
    const std::array<std::pair<spng_option, int>, 3> options{{
        {SPNG_IMG_COMPRESSION_LEVEL, settings.compressionLevel},
        {SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy},
        {SPNG_FILTER_CHOICE, settings.filterChoice},
    }};
    for (const auto& [option, value] : options) {
        if (const int error = spng_set_option(context.get(), option, value)) {
            return error;
        }
    }
    // The header carries the colour type and depth that the palette belongs to, so it is set
    // before PLTE and tRNS.
    if (const int error = spng_set_ihdr(context.get(), &header)) {
        return error;
    }
    if (layout.palette) {
        if (const int error = setPalette(context.get(), *layout.palette)) {
            return error;
        }
    }
    // The library keeps this pointer for its callbacks. State lives on the heap, so moving a
    // BandWriter does not change its address.
    if (const int error = spng_set_png_stream(context.get(), &State::write, this)) {
        return error;
    }
    // No pixels are passed: this only starts progressive encoding, and the rows follow through
    // spng_encode_row. SPNG_FMT_PNG means they come in the file's own format, which is why indices
    // are packed and alpha is dropped here. SPNG_ENCODE_FINALIZE ends the file after the last row.
    return spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
}

int BandWriter::State::encodeRow(const Pixel* row) {
    const auto pixels = static_cast<std::size_t>(width);
    if (layout.palette) {
        packIndices(row, pixels, *layout.palette, layout.bitDepth, ownRow);
        return spng_encode_row(context.get(), ownRow.data(), rowBytes());
    }
    if (layout.colorType == SPNG_COLOR_TYPE_TRUECOLOR) {
        for (std::size_t x = 0; x < pixels; ++x) {
            // For 2 pixels the copies cover bytes 0 to 3 and 3 to 6, so 7 bytes are touched for a
            // row of 6. The length passed on is rowBytes, without the spare byte.
            std::memcpy(ownRow.data() + bytesPerOpaquePixel * x, row + x, bytesPerPixel);
        }
        return spng_encode_row(context.get(), ownRow.data(), rowBytes());
    }
    // RGBA rows go to the encoder straight from the caller's memory, so Pixel must be laid out as
    // red, green, blue, alpha bytes.
    return spng_encode_row(context.get(), row, rowBytes());
}

template <typename T> Result<T> BandWriter::State::failure(int error) {
    broken = true;
    // Checked first, because the library's code would otherwise be reported as a refusal of the
    // picture or the settings.
    if (sinkRefused) {
        return failed<T>(Failure::CannotWrite, "PNG: the file's bytes could not be written");
    }
    // A refusal of the encoder's is one of the picture or the settings it
    // was given.
    return failed<T>(error == SPNG_EMEM ? Failure::NotEnoughMemory : Failure::InvalidArgument,
                     libraryReason(error));
}

// These are defaulted here, where State is complete, as unique_ptr needs to destroy it. A
// default-constructed or moved-from writer has no state, which the methods below check for.
BandWriter::BandWriter() = default;
BandWriter::BandWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
BandWriter::BandWriter(BandWriter&&) noexcept = default;
BandWriter& BandWriter::operator=(BandWriter&&) noexcept = default;
BandWriter::~BandWriter() = default;

Result<BandWriter> BandWriter::open(int width, int height, Layout layout,
                                    const EncodeSettings& settings, ByteSink sink) {
    if (auto refusal = sizeRefusal(width, height)) {
        return failed<BandWriter>(Failure::InvalidArgument, std::move(*refusal));
    }
    try {
        auto state = std::make_unique<State>();
        state->context.reset(spng_ctx_new(SPNG_CTX_ENCODER));
        if (!state->context) {
            return libraryFailure<BandWriter>(SPNG_EMEM);
        }
        state->layout = std::move(layout);
        state->width = width;
        state->height = height;
        state->sink = std::move(sink);
        const bool ownRows =
            state->layout.palette || state->layout.colorType == SPNG_COLOR_TYPE_TRUECOLOR;
        // Sized once for the whole file, after the layout and width that rowBytes reads are in
        // place. RGBA needs no buffer.
        state->ownRow.resize(ownRows ? state->rowBytes() + 1 : 0);
        if (const int error = state->configure(settings)) {
            return state->failure<BandWriter>(error);
        }
        return BandWriter(std::move(state));
    } catch (const std::bad_alloc&) {
        return libraryFailure<BandWriter>(SPNG_EMEM);
    }
}

Result<int> BandWriter::writeRows(const ImageView& rows) {
    if (!state_ || state_->broken) {
        return failed<int>(Failure::InvalidArgument, "PNG: the file failed before these rows");
    }
    State& state = *state_;
    // Subtracting the rows written keeps the comparison free of overflow: with 8 of 10 rows
    // written, a band of 3 is refused. An empty band passes even with null pixels and gives 0.
    if (rows.width != state.width || rows.height < 0 ||
        rows.height > state.height - state.rowsWritten ||
        (rows.height > 0 && rows.pixels == nullptr)) {
        return failed<int>(Failure::InvalidArgument,
                           "PNG: rows of " + sizeText(rows.width, rows.height) +
                               " pixels do not follow row " + std::to_string(state.rowsWritten) +
                               " of a picture of " + sizeText(state.width, state.height));
    }
    try {
        for (int y = 0; y < rows.height; ++y) {
            const int error = state.encodeRow(rows.row(y));
            // The library answers SPNG_EOI for the last row, which is success here.
            if (error != SPNG_OK && error != SPNG_EOI) {
                return state.failure<int>(error);
            }
            // Counted row by row, so after a failure inside a band the count covers just the rows
            // the encoder accepted.
            ++state.rowsWritten;
        }
    } catch (const std::bad_alloc&) {
        return state.failure<int>(SPNG_EMEM);
    }
    return rows.height;
}

int BandWriter::rowsWritten() const {
    return state_ ? state_->rowsWritten : 0;
}

bool BandWriter::finished() const {
    // A failure in the last row leaves this false, as the file's end may not have reached the
    // sink.
    return state_ && !state_->broken && state_->rowsWritten == state_->height;
}

} // namespace png
} // namespace pixsmooth::detail
