// SPDX-License-Identifier: MIT
#include "stream/png_stream.hpp"

#include "util/pixel_buffer.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace pixsmooth::detail {

namespace {

// Bands of about this many pixels stay in the cache between their decoding
// and their encoding.
constexpr std::size_t pixelsPerBand = std::size_t{1} << 15;

// A positive `asked` is cut to the height. Otherwise 32768 pixels are shared out by the width:
// 1000 wide gives 32 rows, and 100000 wide gives 0, raised to 1. Both max(1, ...) guard the
// arithmetic, one against division by zero, the other against an upper clamp bound below the
// lower.
int rowsPerBand(int width, int height, int asked) {
    if (asked > 0) {
        return std::min(asked, height);
    }
    const std::size_t rows = pixelsPerBand / std::size_t(std::max(1, width));
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, std::size_t(std::max(1, height))));
}

int rowsIn(std::span<const Pixel> pixels, int width) {
    return static_cast<int>(pixels.size() / std::size_t(width));
}

} // namespace

Failure PngBandSource::readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                                std::vector<std::uint8_t>& /*stored*/) const {
    // The reader only moves forward, so a band that does not begin at its next row is refused
    // before anything is decoded.
    if (firstRow != reader_.rowsRead()) {
        detail_ = "PNG: rows read out of order";
        return Failure::InvalidArgument;
    }
    const int width = reader_.width();
    // One call may give fewer rows than asked for. With `rowCount` 10 and 4 rows given, the next
    // call asks for 6 and fills `pixels` from 4 x width on.
    for (int done = 0; done < rowCount;) {
        const Result<int> read = reader_.readRows(
            {width, rowCount - done, pixels.data() + std::size_t(done) * std::size_t(width)});
        if (!read) {
            // Failure carries no words, so they are kept here for failureDetail().
            detail_ = read.detail;
            return read.failure;
        }
        done += read.value;
    }
    return Failure::None;
}

PngFileSink::PngFileSink(PendingFile* file, int width, int height, png::Layout layout)
    : file_(file), width_(width), ok_(file != nullptr) {
    // With a null file `writer_` stays empty; writeRows() and finish() test `ok_` before they
    // touch it.
    if (!ok_) {
        return;
    }
    // The callback holds `this`, so the sink must stay where it was built for as long as the
    // writer lives.
    Result<png::BandWriter> opened =
        png::BandWriter::open(width, height, std::move(layout), png::defaultEncodeSettings(),
                              [this](std::span<const std::uint8_t> bytes) {
                                  // Counted before the write, so bytesWritten() includes the bytes
                                  // of a write that fails.
                                  bytes_ += bytes.size();
                                  return file_->write(bytes);
                              });
    ok_ = opened.ok();
    if (ok_) {
        writer_.emplace(std::move(opened.value));
    }
}

// Runs on the writing thread of a pass, where nothing may be thrown: a
// buffer that cannot be had fails the file as a write would.
void PngFileSink::writeRows(std::span<const Pixel> pixels) {
    if (!ok_) {
        return;
    }
    try {
        // Once false, `ok_` is never set again: later bands are dropped and finish() reports the
        // failure.
        ok_ = writer_->writeRows({width_, rowsIn(pixels, width_), pixels.data()}).ok();
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

bool PngFileSink::finish() {
    return ok_ && writer_->finished();
}

PngLayoutFinder::PngLayoutFinder(std::span<const Pixel> paletteOrder, bool truecolor,
                                 std::span<std::uint8_t> indices)
    : truecolor_(truecolor), indices_(indices) {
    // Without an order, add() looks up no colours and only follows the alpha.
    if (!truecolor) {
        order_ = ColorOrder::startingWith(paletteOrder);
    }
}

void PngLayoutFinder::add(std::span<const Pixel> pixels) {
    // A fold the compiler vectorises, as the whole encoder's.
    for (const Pixel& pixel : pixels) {
        // The AND stays 255 only while every alpha is 255: one pixel of 254 leaves 254, and no
        // later pixel can restore the lost bit.
        opaque_ &= pixel.alpha;
    }
    // The indices are kept as the colours are listed, in one lookup a pixel.
    const bool listed =
        !order_ ||
        (indices_.empty() ? order_->addColorsOf({static_cast<int>(pixels.size()), 1, pixels.data()})
                          : order_->addAndIndex(pixels, indices_.subspan(added_, pixels.size())));
    if (!listed) {
        // Final for this finder: add() never makes a new order, so from here on indexed() is false
        // and keptIndices() is empty.
        order_.reset();
    }
    // Also the place in `indices_` where the next band's indices begin, so the bands must come in
    // order and `indices_`, when given, must have room for them all.
    added_ += pixels.size();
}

png::Layout PngLayoutFinder::layout() const {
    if (indexed()) {
        return png::indexedLayout(*order_);
    }
    return png::truecolorLayout(opaque());
}

LoadedPngSink::LoadedPngSink(PendingFile* file, int width, int height,
                             std::optional<png::Layout> known, std::span<const Pixel> paletteOrder,
                             bool truecolor)
    : finder_(paletteOrder, truecolor || known.has_value()) {
    // With a known layout every row goes to the file and the finder sees none, so layout() tells
    // something only while written() is false.
    if (known) {
        file_.emplace(file, width, height, std::move(*known));
    }
}

void LoadedPngSink::writeRows(std::span<const Pixel> pixels) {
    try {
        if (file_) {
            file_->writeRows(pixels);
        } else {
            finder_.add(pixels);
        }
    } catch (const std::bad_alloc&) {
        // The finder allocates nothing once made.
    }
}

bool LoadedPngSink::finish() {
    return !file_ || file_->finish();
}

SmoothedPngSink::SmoothedPngSink(PendingFile* file, int width, int height,
                                 std::span<const Pixel> paletteOrder, bool truecolor,
                                 std::optional<bool> opaque, std::span<std::uint8_t> indices)
    : file_(file), width_(width), height_(height), opaque_(opaque),
      finder_(paletteOrder, truecolor, indices) {
    // Nothing is left to find out here, so the file is begun at once, with an empty band.
    if (truecolor && opaque) {
        startWriting({});
    }
}

// Writes the rows kept so far, as pixels again, then `pixels`.
void SmoothedPngSink::startWriting(std::span<const Pixel> pixels) {
    // Needs `opaque_` to hold a value; both callers test it first.
    sink_.emplace(file_, width_, height_, png::truecolorLayout(*opaque_));
    // `finder_` has not taken in the band at hand, so its indices cover exactly the rows before
    // it, which must reach the file first.
    if (const ColorOrder* order = finder_.order()) {
        ok_ = writeIndexedRows(finder_.keptIndices(), *order, width_, *sink_);
    }
    sink_->writeRows(pixels);
}

void SmoothedPngSink::writeRows(std::span<const Pixel> pixels) {
    if (sink_) {
        sink_->writeRows(pixels);
        return;
    }
    try {
        const bool wasIndexed = finder_.indexed();
        if (wasIndexed && opaque_) {
            // Kept until this band, which may overflow the palette: its rows
            // then go straight to the file.
            PngLayoutFinder probe = finder_;
            // The copy shares the index storage but writes only past what `finder_` has counted,
            // so a probe that overflows leaves the kept indices intact.
            probe.add(pixels);
            if (!probe.indexed()) {
                startWriting(pixels);
                return;
            }
            finder_ = std::move(probe);
            return;
        }
        // With the opacity unknown no file can be begun, so the finder may drop its order; left()
        // then answers SmoothAgain.
        finder_.add(pixels);
    } catch (const std::bad_alloc&) {
        ok_ = false;
    }
}

bool SmoothedPngSink::finish() {
    return ok_ && (!sink_ || sink_->finish());
}

SmoothedPngSink::Left SmoothedPngSink::left() const {
    if (sink_) {
        return Left::Nothing;
    }
    return finder_.indexed() ? Left::WriteIndexed : Left::SmoothAgain;
}

bool writeIndexedRows(std::span<const std::uint8_t> indices, const ColorOrder& order, int width,
                      BandSink& sink, int bandRows) {
    // Also keeps the division below from a zero width.
    if (width <= 0) {
        return true;
    }
    const int height = static_cast<int>(indices.size() / std::size_t(width));
    const int rows = rowsPerBand(width, height, bandRows);
    const std::vector<Pixel>& colors = order.entries();
    try {
        PixelBuffer band(std::size_t(rows) * std::size_t(width));
        for (int first = 0; first < height; first += rows) {
            // The last band may be short: 10 rows in bands of 4 go out as 4, 4 and 2.
            const std::size_t count =
                std::size_t(std::min(rows, height - first)) * std::size_t(width);
            const std::uint8_t* from = indices.data() + std::size_t(first) * std::size_t(width);
            for (std::size_t i = 0; i < count; ++i) {
                // No bound is checked: each index must come from this same `order`.
                band[i] = colors[from[i]];
            }
            sink.writeRows({band.data(), count});
        }
    } catch (const std::bad_alloc&) {
        // Tells only of a buffer that could not be had; a failed write shows in the sink's
        // finish().
        return false;
    }
    return true;
}

bool decodeInto(std::span<const std::uint8_t> file, std::uint64_t memoryLimit, BandSink& sink,
                int bandRows) {
    try {
        Result<png::BandReader> reader = png::BandReader::open(file, memoryLimit);
        if (!reader) {
            return false;
        }
        const int width = reader.value.width();
        const int rows = rowsPerBand(width, reader.value.height(), bandRows);
        PixelBuffer band(std::size_t(rows) * std::size_t(width));
        while (reader.value.rowsRead() < reader.value.height()) {
            // Asks for a full band even near the end; only the `read.value` rows given are passed
            // on.
            const Result<int> read = reader.value.readRows({width, rows, band.data()});
            if (!read) {
                return false;
            }
            sink.writeRows({band.data(), std::size_t(read.value) * std::size_t(width)});
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace pixsmooth::detail
