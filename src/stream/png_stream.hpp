// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "palette/color_order.hpp"
#include "png/png_band_reader.hpp"
#include "png/png_band_writer.hpp"
#include "stream/picture_stream.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixsmooth::detail {

// The two passes' PNG ends. A PNG file is written as encodePng writes the
// whole picture, and its kind (indexed with which palette, RGB or RGBA)
// must be known before its first row, though it follows from every pixel:
// the sinks here find it from the rows as they pass, and write the file
// once it is known.

// A PNG file's rows, decoded in the file's order only: pass one reads them
// on one thread.
class PngBandSource final : public BandSource {
  public:
    explicit PngBandSource(png::BandReader& reader) : reader_(reader) {}
    int width() const override { return reader_.width(); }
    int height() const override { return reader_.height(); }
    bool readsInOrder() const override { return true; }
    // The rows must follow those read before. The failure is decodePng's,
    // its words in failureDetail().
    Failure readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                     std::vector<std::uint8_t>& stored) const override;
    const std::string& failureDetail() const { return detail_; }

  private:
    png::BandReader& reader_;
    mutable std::string detail_;
};

// Writes a `width` x `height` picture laid out as `layout` into `file`, byte
// for byte as encodePng writes it whole; a null file (one that could not be
// opened) takes nothing and fails.
class PngFileSink final : public BandSink {
  public:
    PngFileSink(PendingFile* file, int width, int height, png::Layout layout);
    void writeRows(std::span<const Pixel> pixels) override;
    // True when every row was written.
    bool finish() override;
    std::uint64_t bytesWritten() const { return bytes_; }

  private:
    PendingFile* file_;
    int width_;
    std::optional<png::BandWriter> writer_;
    bool ok_ = true;
    std::uint64_t bytes_ = 0;
};

// The layout encodePng gives a picture fed to it band by band, in order:
// indexed when its colours after `paletteOrder` fit in a palette and
// `truecolor` is not set, else RGB or RGBA by its alpha. Where
// `indices` holds one entry a pixel, the pixels' indices in that palette
// are kept there while they fit, so that the file can be written later
// without the pixels.
class PngLayoutFinder {
  public:
    PngLayoutFinder(std::span<const Pixel> paletteOrder, bool truecolor,
                    std::span<std::uint8_t> indices = {});

    void add(std::span<const Pixel> pixels);
    png::Layout layout() const;
    bool indexed() const { return !truecolor_ && order_.has_value(); }
    // Whether every pixel added so far is opaque.
    bool opaque() const { return opaque_ == 255; }
    // The colours in the order of the kept indices, while they fit.
    const ColorOrder* order() const { return order_ ? &*order_ : nullptr; }
    std::span<const std::uint8_t> keptIndices() const {
        return order_ ? indices_.first(added_) : std::span<const std::uint8_t>{};
    }

  private:
    std::optional<ColorOrder> order_;
    bool truecolor_;
    std::span<std::uint8_t> indices_;
    std::size_t added_ = 0;
    std::uint8_t opaque_ = 255;
};

// The picture as loaded, in pass one: written at once where its layout is
// known before its rows (`known`), else only looked at, so that the file can
// be written once pass one is done, from the file decoded again.
class LoadedPngSink final : public BandSink {
  public:
    LoadedPngSink(PendingFile* file, int width, int height, std::optional<png::Layout> known,
                  std::span<const Pixel> paletteOrder, bool truecolor);
    void writeRows(std::span<const Pixel> pixels) override;
    bool finish() override;
    std::uint64_t bytesWritten() const { return file_ ? file_->bytesWritten() : 0; }
    // Whether the file is written; else layout() tells how to write it.
    bool written() const { return file_.has_value(); }
    png::Layout layout() const { return finder_.layout(); }
    // The picture's colours, exactly and in the order of first appearance,
    // after `paletteOrder`; none past a palette's size.
    const ColorOrder* colors() const { return finder_.order(); }

  private:
    std::optional<PngFileSink> file_;
    PngLayoutFinder finder_;
};

// The smoothed picture, in pass two: its rows' colours and indices are kept
// in `indices` while they fit in a palette after `paletteOrder`, for an
// indexed file written afterwards from them. Once they do not fit (or with
// `truecolor`) the file is RGB or RGBA: where `opaque` tells which, it is
// written from then on, the rows before given back from their indices; else
// the rows' alpha is only looked at, and the picture must be smoothed again
// to be written.
class SmoothedPngSink final : public BandSink {
  public:
    SmoothedPngSink(PendingFile* file, int width, int height, std::span<const Pixel> paletteOrder,
                    bool truecolor, std::optional<bool> opaque, std::span<std::uint8_t> indices);
    void writeRows(std::span<const Pixel> pixels) override;
    bool finish() override;
    std::uint64_t bytesWritten() const { return sink_ ? sink_->bytesWritten() : 0; }

    // What is left to do once the pass is over.
    enum class Left { Nothing, WriteIndexed, SmoothAgain };
    Left left() const;
    // The layout of the file still to be written.
    png::Layout layout() const { return finder_.layout(); }
    const PngLayoutFinder& kept() const { return finder_; }

  private:
    void startWriting(std::span<const Pixel> pixels);

    PendingFile* file_;
    int width_;
    int height_;
    std::optional<bool> opaque_;
    PngLayoutFinder finder_;
    std::optional<PngFileSink> sink_;
    bool ok_ = true;
};

// Writes the picture of `indices` into `sink` from the colours of `order`,
// `bandRows` rows at a time (0: as suits the width).
bool writeIndexedRows(std::span<const std::uint8_t> indices, const ColorOrder& order, int width,
                      BandSink& sink, int bandRows = 0);

// Decodes `file` again, band by band, into `sink`. False when the file
// fails or the sink does.
bool decodeInto(std::span<const std::uint8_t> file, std::uint64_t memoryLimit, BandSink& sink,
                int bandRows = 0);

} // namespace pixsmooth::detail
