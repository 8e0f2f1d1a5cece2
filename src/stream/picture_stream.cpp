// SPDX-License-Identifier: MIT
#include "stream/picture_stream.hpp"

#include "util/large_buffers.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace pixsmooth::detail {

namespace {

// The bands stay in the cache between their making and their writing, and
// are smaller the more threads make them, so that the ring of a few bands
// a thread stays small: from a quarter of a million pixels for one thread
// down to 32768.
constexpr std::size_t pixelsPerBandOnOneThread = std::size_t{1} << 18;
constexpr std::size_t fewestPixelsPerBand = std::size_t{1} << 15;
constexpr int slotsBeyondThreads = 2;

int rowsPerBand(int width, int height, unsigned threads, int asked) {
    if (asked > 0) {
        return std::min(asked, std::max(1, height));
    }
    const std::size_t pixels =
        std::max(fewestPixelsPerBand, pixelsPerBandOnOneThread / std::max(1u, threads));
    const std::size_t rows = pixels / std::size_t(std::max(1, width));
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, std::size_t(height)));
}

// Which bands of a ring of buffers are made and which written: a band is
// made into its slot once the band that had the slot before it is written,
// and written once it is made, in the bands' order. A failure stops both
// sides.
class BandRing {
  public:
    explicit BandRing(int slots) : made_(std::size_t(slots)), freed_(std::size_t(slots)) {
        for (int slot = 0; slot < slots; ++slot) {
            made_[std::size_t(slot)].store(noBand);
            freed_[std::size_t(slot)].store(slot);
        }
    }

    int slotOf(int band) const { return band % static_cast<int>(made_.size()); }

    // False once stopped. Each slot is waited for on its own, so that the
    // writing of a band wakes only the thread that waits for its slot.
    bool waitForSlot(int band) {
        std::atomic<int>& freed = freed_[std::size_t(slotOf(band))];
        for (int firstFree = freed.load(); firstFree < band; firstFree = freed.load()) {
            freed.wait(firstFree);
        }
        return !stopped_.load();
    }
    bool waitUntilMade(int band) {
        std::atomic<int>& made = made_[std::size_t(slotOf(band))];
        for (int current = made.load(); current != band; current = made.load()) {
            if (stopped_.load()) {
                return false;
            }
            made.wait(current);
        }
        return true;
    }
    void made(int band) {
        std::atomic<int>& slot = made_[std::size_t(slotOf(band))];
        slot.store(band);
        slot.notify_all();
    }
    // The band's slot takes the band as many bands on.
    void written(int band) {
        std::atomic<int>& freed = freed_[std::size_t(slotOf(band))];
        freed.store(band + static_cast<int>(freed_.size()));
        freed.notify_all();
    }
    void stop() {
        stopped_.store(true);
        for (std::atomic<int>& band : made_) {
            band.store(stoppedBand);
            band.notify_all();
        }
        for (std::atomic<int>& freed : freed_) {
            freed.store(std::numeric_limits<int>::max());
            freed.notify_all();
        }
    }

  private:
    static constexpr int noBand = -1;
    static constexpr int stoppedBand = -2;
    std::vector<std::atomic<int>> made_;
    // The first band each slot may take.
    std::vector<std::atomic<int>> freed_;
    std::atomic<bool> stopped_{false};
};

// The failure of the lowest band that failed, which a serial read would
// meet first, recorded from any thread and read once they are joined.
class LowestBandFailure {
  public:
    explicit LowestBandFailure(int bandCount) : band_(bandCount) {}

    void record(int band, Failure failure) {
        const std::lock_guard lock(mutex_);
        if (band < band_) {
            band_ = band;
            failure_ = failure;
        }
    }

    Failure failure() const { return failure_; }

  private:
    std::mutex mutex_;
    int band_;
    Failure failure_ = Failure::None;
};

// make(band, slot, maker)'s failure, a failed allocation being one.
template <typename Make> Failure makeBand(const Make& make, int band, int slot, unsigned maker) {
    try {
        return make(band, slot, maker);
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
}

// Makes the bands on `makers` threads, each taking the next band, while the
// calling thread writes them in order: make(band, slot, maker) gives the
// band's failure, which stops the run, write(slot) writes it. A single
// maker makes the bands in order. Where no thread can be started, or on a
// single core, each band is made and written in turn.
template <typename Make, typename Write>
Failure runBands(int bandCount, int slots, unsigned makers, const Make& make, const Write& write) {
    BandRing ring(slots);
    std::atomic<int> nextBand{0};
    LowestBandFailure failure(bandCount);
    const auto makeBands = [&](unsigned maker) {
        for (int band = nextBand.fetch_add(1); band < bandCount && ring.waitForSlot(band);
             band = nextBand.fetch_add(1)) {
            if (const Failure made = makeBand(make, band, ring.slotOf(band), maker);
                made != Failure::None) {
                failure.record(band, made);
                ring.stop();
                return;
            }
            ring.made(band);
        }
    };
    // On a single core, a thread beside the writing one only takes turns
    // with it.
    std::vector<std::jthread> threads;
    try {
        for (unsigned maker = 0; maker < makers && usableCores() > 1; ++maker) {
            threads.emplace_back(makeBands, maker);
        }
    } catch (const std::system_error&) {
    }
    try {
        for (int band = 0; band < bandCount; ++band) {
            if (threads.empty()) {
                if (const Failure made = make(band, ring.slotOf(band), 0); made != Failure::None) {
                    return made;
                }
            } else if (!ring.waitUntilMade(band)) {
                break;
            }
            write(ring.slotOf(band));
            ring.written(band);
        }
    } catch (...) {
        // The makers would wait for slots that are never written.
        ring.stop();
        throw;
    }
    threads.clear();
    return failure.failure();
}

// Makes the bands on `makers` threads, the calling one among them, each
// band into the slot of the thread that takes it, for sinks that take each
// band at its place from the thread that made it: no band then waits for
// another, nor any thread for the wake-up of one in order. The failure is
// that of the lowest band that failed, as with runBands.
template <typename Make>
Failure runBandsUnordered(int bandCount, unsigned makers, const Make& make) {
    std::atomic<int> nextBand{0};
    std::atomic<bool> stopped{false};
    LowestBandFailure failure(bandCount);
    const auto makeBands = [&](unsigned maker) {
        for (int band = nextBand.fetch_add(1); band < bandCount && !stopped.load();
             band = nextBand.fetch_add(1)) {
            if (const Failure made = makeBand(make, band, static_cast<int>(maker), maker);
                made != Failure::None) {
                failure.record(band, made);
                stopped.store(true);
                return;
            }
        }
    };
    std::vector<std::jthread> threads;
    try {
        for (unsigned maker = 1; maker < makers && usableCores() > 1; ++maker) {
            threads.emplace_back(makeBands, maker);
        }
    } catch (const std::system_error&) {
    }
    makeBands(0);
    threads.clear();
    return failure.failure();
}

// Whether `sink` takes each band at its place from the thread that made it,
// leaving nothing to write in order.
bool takesBandsAtTheirPlace(const BandSink& sink) {
    return sink.encodedBytesPerPixel() != 0 && sink.writesRowsAtTheirPlace();
}

// A band's rows as its sink writes them: encoded by the thread that made
// them where the sink encodes rows each on its own, and written by it too
// where the sink takes rows at their place.
struct EncodedRows {
    std::vector<std::uint8_t> bytes;
    bool opaque = true;

    void encode(BandSink& sink, int firstRow, std::span<const Pixel> pixels) {
        if (sink.encodedBytesPerPixel() != 0) {
            bytes.resize(pixels.size() * sink.encodedBytesPerPixel());
            opaque = sink.encodeRows(pixels, bytes);
            writeAtTheirPlace(sink, firstRow);
        }
    }
    void writeAtTheirPlace(BandSink& sink, int firstRow) const {
        if (sink.writesRowsAtTheirPlace()) {
            sink.writeEncodedRowsAt(firstRow, bytes, opaque);
        }
    }
    void write(BandSink& sink, std::span<const Pixel> pixels) const {
        if (sink.encodedBytesPerPixel() != 0 && sink.writesRowsAtTheirPlace()) {
            return;
        }
        if (sink.encodedBytesPerPixel() != 0) {
            sink.writeEncodedRows(bytes, opaque);
        } else {
            sink.writeRows(pixels);
        }
    }
};

// The colours of a picture of more than 256, counted once the palette is
// full, told apart as indexPixels tells them: every fully transparent
// pixel is one colour.
class ColorCounter {
  public:
    explicit ColorCounter(const Palette& palette) {
        for (int i = 0; i < palette.count; ++i) {
            add(palette.colors[std::size_t(i)]);
        }
    }
    void add(const Pixel& pixel) {
        std::uint32_t word = 0;
        if (pixel.alpha != 0) {
            std::memcpy(&word, &pixel, sizeof word);
        }
        keys_.insert(word);
    }
    std::size_t count() const { return keys_.size(); }

  private:
    std::unordered_set<std::uint32_t> keys_;
};

// One band of pass one, read and indexed against colours of its own.
struct ReadBand {
    int first = 0;
    int rows = 0;
    PixelBuffer pixels;
    std::vector<std::uint8_t> stored;
    EncodedRows encoded;
    Palette palette;
    bool fits = true;
    bool doubledWidth = true;
};

// Pass one over one picture: bands read and indexed on their threads, then
// merged in order on the writing thread, where their colours take the
// picture's numbering in the order of first appearance.
class Indexing {
  public:
    // With `inOrder`, one thread reads the bands in their order and indexes
    // each against the picture's colours at once, which saves the merge.
    Indexing(const BandSource& source, StreamedPicture& picture, bool inOrder)
        : source_(source), picture_(picture), inOrder_(inOrder) {}

    // Reads band `band` of `bandRows` rows, keeps its frame and indexes it.
    Failure readBand(int band, int bandRows, ReadBand& read) {
        read.first = band * bandRows;
        read.rows = std::min(bandRows, picture_.height - read.first);
        const std::size_t width = std::size_t(picture_.width);
        read.pixels.resize(std::size_t(read.rows) * width);
        if (const Failure failure =
                source_.readRows(read.first, read.rows, read.pixels, read.stored);
            failure != Failure::None) {
            return failure;
        }
        for (int row = 0; row < read.rows; ++row) {
            picture_.frame.keepRow(read.first + row, read.pixels.data() + std::size_t(row) * width);
        }
        if (inOrder_) {
            indexInOrder(read);
            return Failure::None;
        }
        ColorIndexer indexer;
        read.fits = index(read, indexer);
        read.palette = indexer.palette();
        read.doubledWidth = doubledRows(read);
        return Failure::None;
    }

    // Gives the band's indices the picture's numbering, in the bands' order;
    // past 256 colours, counts them instead.
    void merge(const ReadBand& read) {
        if (inOrder_) {
            return;
        }
        if (!counter_ && read.fits) {
            std::array<std::uint8_t, maxPaletteSize> renumbered{};
            const auto colors =
                std::span(read.palette.colors).first(std::size_t(read.palette.count));
            if (indexer_.indexPixels(colors, std::span(renumbered).first(colors.size()))) {
                renumber(read, renumbered);
                picture_.doubledWidth = picture_.doubledWidth && read.doubledWidth;
                return;
            }
        }
        if (!counter_) {
            counter_ = std::make_unique<ColorCounter>(indexer_.palette());
        }
        for (const Pixel& pixel : read.pixels) {
            counter_->add(pixel);
        }
    }

    // The colour count of a picture of too many colours.
    std::optional<std::size_t> colorsBeyondPalette() const {
        if (counter_) {
            return counter_->count();
        }
        return std::nullopt;
    }
    const Palette& palette() const { return indexer_.palette(); }

  private:
    std::uint8_t* rowIndices(int y) const {
        return picture_.indices.data() + std::size_t(y) * std::size_t(picture_.width);
    }

    bool doubledRows(const ReadBand& read) const {
        bool doubled = read.fits;
        for (int row = 0; row < read.rows && doubled; ++row) {
            doubled = rowHasEqualPairs(rowIndices(read.first + row), picture_.width);
        }
        return doubled;
    }

    void indexInOrder(ReadBand& read) {
        if (!counter_) {
            read.fits = index(read, indexer_);
            picture_.doubledWidth = picture_.doubledWidth && doubledRows(read);
            if (read.fits) {
                return;
            }
            counter_ = std::make_unique<ColorCounter>(indexer_.palette());
        }
        for (const Pixel& pixel : read.pixels) {
            counter_->add(pixel);
        }
    }

    // Three-byte pixels are indexed as stored, without their widening.
    bool index(const ReadBand& read, ColorIndexer& indexer) const {
        const std::size_t width = std::size_t(picture_.width);
        if (source_.bgrRow(read.stored, read.rows, 0) == nullptr) {
            return indexer.indexPixels(read.pixels,
                                       {rowIndices(read.first), std::size_t(read.rows) * width});
        }
        for (int row = 0; row < read.rows; ++row) {
            if (!indexer.indexBgr({source_.bgrRow(read.stored, read.rows, row), 3 * width},
                                  {rowIndices(read.first + row), width})) {
                return false;
            }
        }
        return true;
    }

    // A band whose colours come in the picture's order keeps its indices.
    void renumber(const ReadBand& read, const std::array<std::uint8_t, maxPaletteSize>& to) const {
        bool same = true;
        for (int i = 0; i < read.palette.count; ++i) {
            same = same && to[std::size_t(i)] == i;
        }
        if (same) {
            return;
        }
        std::uint8_t* const first = rowIndices(read.first);
        for (std::uint8_t* index = first;
             index != first + std::size_t(read.rows) * std::size_t(picture_.width); ++index) {
            *index = to[*index];
        }
    }

    const BandSource& source_;
    StreamedPicture& picture_;
    const bool inOrder_;
    ColorIndexer indexer_;
    std::unique_ptr<ColorCounter> counter_;
};

void allocate(StreamedPicture& picture, int width, int height) {
    picture.width = width;
    picture.height = height;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    picture.indices.reserve(pixels);
    adviseHugePages(picture.indices.data(), pixels);
    picture.indices.resize(pixels);
    picture.frame = LoadedFrame(width, height);
    picture.doubledWidth = true;
}

// Pass two's bands of the picture as loaded, each made by the thread that
// filters the band and written beside it.
class LoadedBands {
  public:
    LoadedBands(const StreamedPicture& picture, const LoadedInPassTwo& loaded, int slots)
        : picture_(picture), sink_(loaded.sink), source_(loaded.source),
          rebuilt_(indicesGiveTheLoadedPicture(picture)), slots_(std::size_t(slots)) {
        encodeColors();
    }

    Failure make(int first, int last, int slot) {
        Slot& band = slots_[std::size_t(slot)];
        const std::size_t width = std::size_t(picture_.width);
        const std::span<const std::uint8_t> indices(picture_.indices.data() +
                                                        std::size_t(first) * width,
                                                    std::size_t(last - first) * width);
        if (rebuilt_ && bytesPerPixel() != 0) {
            rebuildEncoded(indices, band.encoded);
            band.encoded.writeAtTheirPlace(sink_, first);
            return Failure::None;
        }
        band.pixels.resize(indices.size());
        if (rebuilt_) {
            for (std::size_t i = 0; i < indices.size(); ++i) {
                band.pixels[i] = picture_.palette.colors[indices[i]];
            }
        } else if (const Failure failure = readAgain(first, last, indices, band);
                   failure != Failure::None) {
            return failure;
        }
        band.encoded.encode(sink_, first, band.pixels);
        return Failure::None;
    }

    void write(int slot) const {
        const Slot& band = slots_[std::size_t(slot)];
        band.encoded.write(sink_, band.pixels);
    }

  private:
    struct Slot {
        PixelBuffer pixels;
        std::vector<std::uint8_t> stored;
        EncodedRows encoded;
    };

    std::size_t bytesPerPixel() const { return sink_.encodedBytesPerPixel(); }

    // Each palette colour encoded once, so that a band is encoded by copies.
    void encodeColors() {
        if (!rebuilt_ || bytesPerPixel() == 0) {
            return;
        }
        const Palette& palette = picture_.palette;
        encodedColors_.assign(std::size_t(maxPaletteSize) * bytesPerPixel(), 0);
        for (int i = 0; i < palette.count; ++i) {
            opaque_ =
                sink_.encodeRows(std::span(palette.colors).subspan(std::size_t(i), 1),
                                 std::span(encodedColors_)
                                     .subspan(std::size_t(i) * bytesPerPixel(), bytesPerPixel())) &&
                opaque_;
        }
    }

    // Every palette colour is met somewhere, so the picture is opaque where
    // its palette is; a band told so ends with the header the whole gives.
    void rebuildEncoded(std::span<const std::uint8_t> indices, EncodedRows& encoded) const {
        const std::size_t size = bytesPerPixel();
        encoded.bytes.resize(indices.size() * size);
        encoded.opaque = opaque_;
        std::uint8_t* out = encoded.bytes.data();
        if (size == sizeof(std::uint32_t)) {
            for (const std::uint8_t index : indices) {
                std::memcpy(out, &encodedColors_[std::size_t(index) * sizeof(std::uint32_t)],
                            sizeof(std::uint32_t));
                out += sizeof(std::uint32_t);
            }
            return;
        }
        for (const std::uint8_t index : indices) {
            std::memcpy(out, &encodedColors_[std::size_t(index) * size], size);
            out += size;
        }
    }

    // The rows as pass one read them, hidden colours and all; a file that
    // no longer holds them fails as one that cannot be read.
    Failure readAgain(int first, int last, std::span<const std::uint8_t> indices,
                      Slot& band) const {
        if (const Failure failure = source_.readRows(first, last - first, band.pixels, band.stored);
            failure != Failure::None) {
            return failure;
        }
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const Pixel& indexed = picture_.palette.colors[indices[i]];
            const Pixel& read = band.pixels[i];
            if (read != indexed && (read.alpha != 0 || indexed.alpha != 0)) {
                return Failure::CannotRead;
            }
        }
        return Failure::None;
    }

    const StreamedPicture& picture_;
    BandSink& sink_;
    const BandSource& source_;
    const bool rebuilt_;
    std::vector<std::uint8_t> encodedColors_;
    bool opaque_ = true;
    std::vector<Slot> slots_;
};

} // namespace

bool indicesGiveTheLoadedPicture(const StreamedPicture& picture) {
    const auto colors = std::span(picture.palette.colors).first(std::size_t(picture.palette.count));
    return std::none_of(colors.begin(), colors.end(),
                        [](const Pixel& color) { return color.alpha == 0; });
}

Result<StreamedPicture> readInBands(const BandSource& source, BandSink& loaded,
                                    unsigned threadCount, int bandRows) {
    Result<StreamedPicture> result;
    try {
        allocate(result.value, source.width(), source.height());
        const unsigned threads = source.readsInOrder() ? 1u : std::max(1u, threadCount);
        Indexing indexing(source, result.value, threads == 1);
        const int rows = rowsPerBand(source.width(), source.height(), threads, bandRows);
        const int slots = static_cast<int>(threads) + slotsBeyondThreads;
        std::vector<ReadBand> bands(static_cast<std::size_t>(slots));
        result.failure = runBands((source.height() + rows - 1) / rows, slots, threads,
                                  [&](int band, int slot, unsigned) {
                                      ReadBand& read = bands[std::size_t(slot)];
                                      const Failure failure = indexing.readBand(band, rows, read);
                                      if (failure == Failure::None) {
                                          read.encoded.encode(loaded, read.first, read.pixels);
                                      }
                                      return failure;
                                  },
                                  [&](int slot) {
                                      const ReadBand& read = bands[std::size_t(slot)];
                                      read.encoded.write(loaded, read.pixels);
                                      indexing.merge(read);
                                  });
        if (result.failure == Failure::None) {
            if (const auto colors = indexing.colorsBeyondPalette()) {
                result.failure = Failure::TooManyColors;
                result.cause = pixsmooth::FailureCause{"", "colors", *colors};
            }
        }
        result.value.palette = indexing.palette();
    } catch (const std::bad_alloc&) {
        result.failure = Failure::NotEnoughMemory;
    }
    if (result.failure != Failure::None) {
        result.value = {};
    }
    return result;
}

Failure filterInBands(const StreamedPicture& picture, const FilterPalette& palette,
                      const WeightTable& weights, BandSink& filtered, unsigned threadCount,
                      int bandRows, const LoadedInPassTwo* loaded) {
    try {
        const FilterInput input{picture.width,        picture.height, {},
                                picture.indices,      palette,        weights,
                                picture.doubledWidth, &picture.frame};
        const unsigned threads = std::max(1u, threadCount);
        const BandFilter filter(input, threads);
        const int rows = rowsPerBand(picture.width, picture.height, threads, bandRows);
        const int slots = static_cast<int>(threads) + slotsBeyondThreads;
        std::vector<PixelBuffer> buffers(static_cast<std::size_t>(slots));
        std::vector<EncodedRows> encoded(static_cast<std::size_t>(slots));
        std::optional<LoadedBands> loadedBands;
        if (loaded != nullptr) {
            loadedBands.emplace(picture, *loaded, slots);
        }
        const auto make = [&](int band, int slot, unsigned thread) {
            const int first = band * rows;
            const int last = std::min(picture.height, first + rows);
            PixelBuffer& pixels = buffers[std::size_t(slot)];
            pixels.resize(std::size_t(last - first) * std::size_t(picture.width));
            filter.filterRows(thread, first, last,
                              {pixels.data(), std::size_t(picture.width), first});
            encoded[std::size_t(slot)].encode(filtered, first, pixels);
            return loadedBands ? loadedBands->make(first, last, slot) : Failure::None;
        };
        const int bandCount = (picture.height + rows - 1) / rows;
        if (takesBandsAtTheirPlace(filtered) &&
            (loaded == nullptr || takesBandsAtTheirPlace(loaded->sink))) {
            return runBandsUnordered(bandCount, threads, make);
        }
        return runBands(bandCount, slots, threads, make, [&](int slot) {
            encoded[std::size_t(slot)].write(filtered, buffers[std::size_t(slot)]);
            if (loadedBands) {
                loadedBands->write(slot);
            }
        });
    } catch (const std::bad_alloc&) {
        return Failure::NotEnoughMemory;
    }
}

} // namespace pixsmooth::detail
