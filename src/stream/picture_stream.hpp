// SPDX-License-Identifier: MIT
#pragma once

#include "filter/filter_pass.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pixsmooth::detail {

// A picture smoothed in two passes over bands of rows, so that only its
// index map is held whole: pass one reads each band, writes it as loaded and
// indexes it; pass two filters each band from the index map and writes it.

// Where pass one takes the picture from: its rows from the top, a band at a
// time.
class BandSource {
  public:
    virtual ~BandSource() = default;
    BandSource() = default;
    BandSource(const BandSource&) = delete;
    BandSource& operator=(const BandSource&) = delete;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Whether the rows can only be read in order, each band after the one
    // before, as a decoder of one compressed stream gives them: pass one then
    // reads and indexes them on one thread while another writes them.
    virtual bool readsInOrder() const { return false; }
    // Reads the rows `firstRow` to `firstRow` + `rowCount` - 1 into `pixels`
    // (rowCount x width), keeping what it read in `stored`. Several threads
    // may read at once, each into buffers of its own. Failures: Truncated,
    // CannotRead, NotEnoughMemory.
    virtual Failure readRows(int firstRow, int rowCount, std::span<Pixel> pixels,
                             std::vector<std::uint8_t>& stored) const = 0;
    // Row `row` of the `rowCount` rows read into `stored` as blue, green and
    // red bytes, where the source holds them so (a 24-bit TGA file); null
    // otherwise.
    virtual const std::uint8_t* bgrRow(const std::vector<std::uint8_t>& /*stored*/,
                                       int /*rowCount*/, int /*row*/) const {
        return nullptr;
    }
};

// Where a pass writes a picture, a band of rows at a time from the top.
// A sink whose write failed takes no more, and says so at the end.
class BandSink {
  public:
    virtual ~BandSink() = default;
    BandSink() = default;
    BandSink(const BandSink&) = delete;
    BandSink& operator=(const BandSink&) = delete;

    // Writes the next rows, whole rows of the picture's width.
    virtual void writeRows(std::span<const Pixel> pixels) = 0;

    // A sink whose rows are encoded each on its own (a TGA file's) gives
    // the bytes a pixel takes encoded, so that the pass's threads encode the
    // rows they made and the writing thread only writes them; 0 for a sink
    // that encodes as it writes.
    virtual std::size_t encodedBytesPerPixel() const { return 0; }
    // Encodes `pixels` into `out`, from any thread; true when every pixel
    // is opaque.
    virtual bool encodeRows(std::span<const Pixel> /*pixels*/,
                            std::span<std::uint8_t> /*out*/) const {
        return true;
    }
    // Writes the next rows encoded so, `opaque` when every pixel was.
    virtual void writeEncodedRows(std::span<const std::uint8_t> /*bytes*/, bool /*opaque*/) {}
    // A sink of encoded rows whose places in the file are known up front
    // (a TGA file's) takes each band from the thread that made it, at once
    // with the other threads' bands, so that the writing is shared among
    // the threads; the band then skips the writing in order.
    virtual bool writesRowsAtTheirPlace() const { return false; }
    // Writes encoded rows from row `firstRow` on, `opaque` when every pixel
    // was; from any thread, at once with others.
    virtual void writeEncodedRowsAt(int /*firstRow*/, std::span<const std::uint8_t> /*bytes*/,
                                    bool /*opaque*/) {}
    // Ends the picture; false when any write failed.
    virtual bool finish() = 0;
};

// The index of every pixel, in storage that is not cleared first: pass one
// writes every index.
using IndexMap = std::vector<std::uint8_t, RawStorageAllocator<std::uint8_t>>;

// A picture as pass one leaves it for pass two.
struct StreamedPicture {
    int width = 0;
    int height = 0;
    IndexMap indices;
    Palette palette;
    bool doubledWidth = false;
    LoadedFrame frame;
};

// Pass one: reads every band of `source`, hands it to `loaded` as read and
// indexes it, testing the rows for a doubled width on the way; the bands are
// read and indexed on `threadCount` threads, each band against colours of
// its own, merged in the bands' order as they are written. Failures:
// those of the source, the first band's first; TooManyColors, with the
// count of the whole picture's colours (told apart as indexPixels tells
// them) in cause {"", "colors", count}, once every band has been read;
// NotEnoughMemory. `bandRows` rows a band; 0: as many as suit the picture.
Result<StreamedPicture> readInBands(const BandSource& source, BandSink& loaded,
                                    unsigned threadCount = 1, int bandRows = 0);

// Pass two: filters `picture` with `palette` (its palette as the blend reads
// it) and `weights` into `filtered`, band by band, each band on `threadCount`
// threads while the band before it is written, `bandRows` rows a band (0:
// as many as suit the picture and the threads). Failures: NotEnoughMemory.
Failure filterInBands(const StreamedPicture& picture, const FilterPalette& palette,
                      const WeightTable& weights, BandSink& filtered, unsigned threadCount,
                      int bandRows = 0);

} // namespace pixsmooth::detail
