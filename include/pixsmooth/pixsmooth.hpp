// SPDX-License-Identifier: MIT
#pragma once

// pixsmooth: smooths palette-based pixel art.
//
// The library takes a picture of at most 256 colours as RGBA pixels, looks at
// every inner pixel together with its eight neighbours, and blends it from
// the colours that occupy known shapes of a 3x3 neighbourhood (staircases,
// corners, thin lines) through a table of weighted pattern rules. Pictures
// whose pixels all come in equal horizontal pairs are filtered with a
// horizontal step of two pixels.
//
// This header is the whole library. Every function is a function of its
// arguments: no hidden state, so several pictures may be smoothed at once on
// different threads. No function throws: each reports its failures in the
// Result it returns (see Failure), running out of memory included.
//
// Building against it: C++20 or later. With CMake, find_package(pixsmooth 2)
// and target_link_libraries(... pixsmooth::pixsmooth); without it,
// pkg-config --cflags --libs pixsmooth.

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "pixsmooth/pixsmooth.hpp needs C++20 or later (for example -std=c++20)"
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The library's version, for #if; versionText() gives it in words. The
// major version changes with every change that breaks a caller.
#define PIXSMOOTH_VERSION_MAJOR 2
#define PIXSMOOTH_VERSION_MINOR 1
#define PIXSMOOTH_VERSION_PATCH 0
// 20000 for 2.0.0.
#define PIXSMOOTH_VERSION_NUMBER                                                                   \
    (PIXSMOOTH_VERSION_MAJOR * 10000 + PIXSMOOTH_VERSION_MINOR * 100 + PIXSMOOTH_VERSION_PATCH)

namespace pixsmooth {

// ---------------------------------------------------------------------------
// Pictures

// One pixel: red, green, blue and alpha (255 is opaque). Pixel{} is
// transparent black (all four 0), and so is every pixel of
// std::vector<Pixel>(n).
struct Pixel {
    constexpr Pixel() = default;
    constexpr Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}

    constexpr bool operator==(const Pixel&) const = default;

    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
};
static_assert(sizeof(Pixel) == 4);

// The largest width and height of a picture, in pixels: what 16 bits hold,
// as in a TGA file's header.
inline constexpr int largestSide = 65535;

struct Image;

// Pixels read where they lie, without a copy: `height` rows of `width`
// pixels, top row first, each row left to right, row y starting
// `rowStride` pixels after row y - 1 (a stride above the width skips the
// rest of a wider buffer: a texture's padding, a region of a bigger
// picture). A view is valid when each side lies between 0 and largestSide,
// the stride is at least the width, and `pixels` is not null unless the
// picture is empty; every function that takes one answers any other with
// Failure::InvalidArgument. An Image converts to a view of all its pixels.
struct ImageView {
    int width = 0;
    int height = 0;
    std::size_t rowStride = 0;
    const Pixel* pixels = nullptr;

    constexpr ImageView() = default;
    // A stride of 0 means rows that follow each other without a gap.
    constexpr ImageView(int w, int h, const Pixel* p, std::size_t stride = 0)
        : width(w), height(h), rowStride(stride != 0 ? stride : std::size_t(w > 0 ? w : 0)),
          pixels(p) {}
    ImageView(const Image& image); // NOLINT(google-explicit-constructor): an Image is a view

    const Pixel* row(int y) const { return pixels + std::size_t(y) * rowStride; }
};

// Pixels written where they lie: a caller's buffer, laid out as ImageView
// says, with the same rule of validity.
struct MutableImageView {
    int width = 0;
    int height = 0;
    std::size_t rowStride = 0;
    Pixel* pixels = nullptr;

    constexpr MutableImageView() = default;
    constexpr MutableImageView(int w, int h, Pixel* p, std::size_t stride = 0)
        : width(w), height(h), rowStride(stride != 0 ? stride : std::size_t(w > 0 ? w : 0)),
          pixels(p) {}

    Pixel* row(int y) const { return pixels + std::size_t(y) * rowStride; }
    operator ImageView() const { return {width, height, pixels, rowStride}; } // NOLINT
};

// A picture that owns its pixels: `width` x `height` of them (each side 0 to
// largestSide), top row first, each row left to right, without gaps.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
    // The file's own palette, in its order, unused entries included: the PLTE
    // (with tRNS alpha) of an indexed PNG, the colour map of a colour-mapped
    // TGA (its entries from its first entry index on, as far as 8-bit indices
    // reach); empty for other files and for pictures made otherwise. Give it
    // as EncodeOptions::paletteOrder to write the picture with it again.
    std::vector<Pixel> palette{};

    // Without pixels, and so not valid, when they are not width x height.
    ImageView view() const {
        const bool whole =
            width >= 0 && height >= 0 && pixels.size() == std::size_t(width) * std::size_t(height);
        return {width, height, whole ? pixels.data() : nullptr};
    }
};

inline ImageView::ImageView(const Image& image) : ImageView(image.view()) {}

// ---------------------------------------------------------------------------
// Failures

// Why a call did not give its result: a cause that does not depend on the
// format; the result's `cause` says which format, field and value.
enum class Failure {
    None,
    CannotRead,         // the file cannot be opened or read; detail: the system's reason
    Truncated,          // the file ends before the data its header announces
    FormatNotSupported, // a kind of picture of its format that this call does not read or write
    ModeNotSupported,   // a kind of picture it knows, with a depth or a size it does not read
    NotEnoughMemory,    // a buffer could not be allocated
    TooManyColors,      // more than 256 distinct colours; cause: {"", "colors", count}
    CannotWrite,        // a file cannot be written; detail: the system's reason
    InvalidArgument,    // an option out of range, or a view that is not valid
    CorruptPicture,     // inconsistent picture data; detail: what
    PictureTooLarge,    // the picture would take more memory than the limit allows
    NotAPicture,        // of no format the library reads; cause.format names the kind
                        // its first bytes tell, if any ("GIF", "HTML", "text"), or,
                        // with cause.field "extension", the format its name claims
    Cancelled,          // the progress callback asked to stop
    CorruptPalette,     // a palette file's line that is not what its format holds there;
                        // cause: {"GIMP", "JASC" or "hex", "line", its number}; detail:
                        // what is wrong; without a field, a palette of no colour
};

// The cause in a few words of its own, sentence case, the same for every
// format: "Can not read file", "File truncated", "More than 256 colors";
// empty for Failure::None. failureText() gives the whole message.
[[nodiscard]] std::string_view describe(Failure failure) noexcept;

// Where a failure lies, for a caller that words it itself or acts on it.
struct FailureCause {
    // The format concerned: "TGA", "PNG", or for Failure::NotAPicture the kind
    // of file its first bytes tell ("GIF", "JPEG", "HTML", "text"); empty when
    // none. A NotAPicture of field "extension" is of a file whose name has
    // the extension of `format` and whose content is not of it: detail then
    // says what it looks like ("an HTML page"), where its first bytes tell.
    std::string_view format;
    // The header field or quantity at fault ("image type", "pixel depth",
    // "width", "colors") and its value; the field is empty when no single
    // one is.
    std::string_view field;
    std::uint64_t value = 0;
};

// A value, or the failure that prevented it. `detail` may add what helps to
// understand a failure (the library's own words for a corrupt file, the
// system's for a file that cannot be read), `cause` where it lies.
template <typename T> struct [[nodiscard]] Result {
    T value{};
    Failure failure = Failure::None;
    std::string detail;
    FailureCause cause;

    Result() = default;
    Result(T v, Failure f = Failure::None, std::string d = {}, FailureCause c = {})
        : value(std::move(v)), failure(f), detail(std::move(d)), cause(c) {}

    bool ok() const { return failure == Failure::None; }
    explicit operator bool() const { return ok(); }
};

// The whole text that the tool and the browser page show for a failure, in
// the format's words where it has one, with what helps in brackets: "TGA
// format not supported (image type 0)", "PNG size not supported (width 70000
// pixels, above the largest of 65535)", "More than 256 colors (300 colors
// found)", "not a picture pixsmooth reads (a GIF file)". Empty for
// Failure::None, and when memory has run out.
[[nodiscard]] std::string failureText(Failure failure, const FailureCause& cause,
                                      std::string_view detail) noexcept;

template <typename T> [[nodiscard]] std::string failureText(const Result<T>& result) noexcept {
    return failureText(result.failure, result.cause, result.detail);
}

// ---------------------------------------------------------------------------
// Smoothing

// The first and the last of the weight presets; preset 2 holds the initial
// weights of the rules.
inline constexpr int firstPreset = 1;
inline constexpr int lastPreset = 5;
inline constexpr int defaultPreset = 2;

// What a weight preset is for, in the words that --help, the manual page and
// the browser page show.
struct PresetDescription {
    int number = 0;
    std::string_view name;        // one word, lower case
    std::string_view description; // one line, without a final full stop
};

// Presets firstPreset to lastPreset, in order.
[[nodiscard]] std::span<const PresetDescription> presetDescriptions() noexcept;

// The preset called `name` ("crisp"), in any case. Failures:
// InvalidArgument, with cause.field "preset", when no preset has that name.
Result<PresetDescription> presetNamed(std::string_view name);

// A sprite sheet's layout, as tile-map editors give it: `margin` pixels
// around the whole sheet, then cells of `cellWidth` x `cellHeight` pixels
// from the top left, left to right and top to bottom, `spacing` pixels
// between two cells. Each cell is smoothed as a picture of its own: its own
// frame kept, its own limit of 256 colours, its own doubled width, and no
// colour of its neighbours blended in. The margin and the spacing keep
// their pixels. The cells of the last column and row end where the margin
// starts, cut short where the sheet is not a whole number of cells: they are
// pictures of the size that is left. A cellWidth of 0 is no grid (the other
// fields must then be 0 too); otherwise each side of a cell must lie between
// 1 and largestSide, the margin and the spacing between 0 and largestSide,
// else Failure::InvalidArgument.
struct SheetGrid {
    int cellWidth = 0;
    int cellHeight = 0;
    int margin = 0;
    int spacing = 0;
};

struct SmoothOptions {
    // One of the weight presets firstPreset to lastPreset.
    int preset = defaultPreset;
    // Worker threads; the result never depends on it. 0 starts one for each
    // core the process may run on (usableCores()) for a picture of a million
    // pixels or more, and works on the calling thread for smaller ones. A
    // caller that smooths several pictures at once on threads of its own
    // should give 1, or the share of the cores each may take: 0 on every one
    // of them starts more threads than there are cores, which is several
    // times slower than 1 (2048 x 2048 on 15 cores: 93 ms alone with 0,
    // 357 ms with 1).
    unsigned threads = 0;
    // Called now and then while the picture is smoothed (after each band of
    // rows, a few hundred times for a big picture, not at all for one of a
    // few rows) with the share done so far, from 0 to 1, never decreasing;
    // from the threads that work on it, but never two calls at once.
    // Returning false stops the work, and the smoothing fails with
    // Failure::Cancelled. Empty: no calls.
    std::function<bool(double done)> progress{};
    // A sprite sheet's cells, each smoothed as a picture of its own; the
    // cells may be smoothed at once on the threads. A cell of more than 256
    // colours fails the sheet with Failure::TooManyColors, cause {"",
    // "colors", the cell's count} and detail "the cell at column C, row R",
    // counted from 1 (the top left cell is at column 1, row 1); of several
    // such cells, the first from the top left, row by row.
    SheetGrid grid{};
    // The colours the result is locked to (at most 256); empty: no lock.
    // Every pixel of the smoothed picture, the edge's included, becomes the
    // nearest of them:
    //   - a pixel that is one of them stays itself;
    //   - else the nearest by alpha first: of the colours whose alpha lies
    //     nearest to the pixel's, with transparent black (0, 0, 0, 0) among
    //     them unless the palette has a fully transparent colour of its own;
    //   - then the nearest of those by their distance in OKLab, every fully
    //     transparent one being as near as any other, the first in the
    //     palette's order on a tie.
    // So a fully transparent pixel stays fully transparent (the palette's
    // first such colour, else transparent black), and with an opaque palette
    // a blend of alpha 128 or more takes the nearest opaque colour, one below
    // it becomes transparent black.
    std::span<const Pixel> lockPalette{};
};

// What a picture's colours are, as smooth() sees them.
struct ColorCount {
    // Distinct colours, told apart with their alpha, every fully transparent
    // pixel counting as one (transparent black): smooth() takes at most 256.
    // With a grid, as smoothInto() gives it: the most of any one cell.
    std::size_t colors = 0;
    // Whether every row is made of equal pairs of pixels (0, 1), (2, 3), ...,
    // so that smooth() filters with a horizontal step of two and keeps an
    // edge of two pixels on the left and the right. False above 256 colours.
    // With a grid: whether every cell is so.
    bool doubledWidth = false;
};

// Counts the colours of `picture` without smoothing it. Failures:
// InvalidArgument, NotEnoughMemory.
Result<ColorCount> countColors(ImageView picture);

// The picture's own palette: its distinct colours in the order of first
// appearance (the top row first, each left to right), told apart as
// countColors() tells them, every fully transparent pixel being transparent
// black. For a lock to the colours a picture already has
// (SmoothOptions::lockPalette). Failures: InvalidArgument, TooManyColors
// (with the count in cause.value), NotEnoughMemory.
Result<std::vector<Pixel>> colorsInOrder(ImageView picture);

// The smoothed picture, of the same size. The edge of the picture (one pixel
// wide, two on the left and right for pictures doubled in width) keeps its
// colours. Failures: InvalidArgument (a preset out of range, a lock palette
// of more than 256 colours, a view that is not valid), TooManyColors (with the count in
// cause.value), NotEnoughMemory, Cancelled.
Result<Image> smooth(ImageView picture, const SmoothOptions& options = {});

// As smooth(), into `target`, a buffer of the caller's of the same width and
// height, which must not overlap the picture's pixels; the colour count
// comes back. On failure the target's pixels are unspecified. Failures:
// those of smooth(), and InvalidArgument for a target of another size.
Result<ColorCount> smoothInto(ImageView picture, MutableImageView target,
                              const SmoothOptions& options = {});

// The cores the process may run on: the threads that SmoothOptions::threads
// = 0 starts for a big picture.
[[nodiscard]] unsigned usableCores() noexcept;

// ---------------------------------------------------------------------------
// Formats

// The picture formats that decode reads and encode writes.
enum class Format { Tga, Png };

struct FormatInfo {
    Format format = Format::Tga;
    std::string_view name; // "tga", "png"
    // Lower case with their dot (".tga"); the first one is the one to give a
    // file of this format.
    std::span<const std::string_view> extensions;
    // Encoding takes long compared with smoothing (compression), so that a
    // caller with threads to spare may encode one picture while it smooths
    // another.
    bool encodesSlowly = false;
};

// The formats of this build of the library, TGA first: TGA always, PNG when
// the library was built with its PNG codec.
[[nodiscard]] std::span<const FormatInfo> formats() noexcept;

// The format called `name` ("png", "PNG"), in any case, or null.
[[nodiscard]] const FormatInfo* formatNamed(std::string_view name) noexcept;

// The format whose extensions hold that of the file name `path` (compared
// without regard to case), or null.
[[nodiscard]] const FormatInfo* formatOfPath(std::string_view path) noexcept;

// The format of a file that starts with `bytes`, told by content: PNG by its
// signature, TGA (which has none) otherwise. Failures: NotAPicture, with
// cause.format naming it, for the signature of a picture format the library
// does not read ("GIF", "BMP", "JPEG", "WebP", "QOI", "TIFF", "Photoshop",
// and "PNG" in a build without PNG) or of a file of another kind ("PDF",
// "ZIP", "gzip", "XML", "HTML", and "text" for printable UTF-8).
Result<Format> formatOf(std::span<const std::uint8_t> bytes);

// Which TGA files decode takes.
enum class TgaPolicy {
    // Every common kind, with its alpha: colour-mapped, true-colour and grey
    // pictures, uncompressed or run-length encoded, of every depth they come in.
    Any,
    // Uncompressed 24-bit true colour only (image type 2; the descriptor's
    // row order is honoured, an image ID and a colour map are skipped),
    // opaque, with no detail in its failures.
    Classic,
};

// The most bytes a picture's decoded pixels may take by default (4 bytes a
// pixel). A picture at the limit takes about 2.3 times as much while it is
// smoothed (the index map and the filtered copy), so 1 GiB lets a picture of
// 16384 x 16384 pixels through, far beyond pixel art, and keeps a hostile
// header from asking for the 16 GiB of the largest sides; machines of a few
// GB of memory still have room for it.
inline constexpr std::uint64_t defaultMemoryLimit = std::uint64_t{1} << 30;

struct DecodeOptions {
    TgaPolicy tga = TgaPolicy::Any;
    // The most bytes the decoded pixels may take, 4 a pixel: a larger picture
    // is refused from its header (Failure::PictureTooLarge), before anything
    // is allocated.
    std::uint64_t memoryLimit = defaultMemoryLimit;
    // The file's name, where known, for the words of a refusal: a file that
    // no reader takes, named with a format's extension, is "not a PNG file";
    // one of no format's extension, "not a picture pixsmooth reads". A file
    // that reads is read whatever its name. PictureFile and load() give
    // their path when this is empty.
    std::string_view fileName = {};
};

// What a picture file's header tells.
struct PictureInfo {
    Format format = Format::Tga;
    int width = 0;
    int height = 0;
};

// The format and size of the picture whose file starts with `firstBytes`
// (64 bytes are enough for every format), from its header alone. Failures,
// as decode() gives them for the header: NotAPicture, Truncated (shorter
// than its header), FormatNotSupported, ModeNotSupported, PictureTooLarge.
Result<PictureInfo> inspect(std::span<const std::uint8_t> firstBytes,
                            const DecodeOptions& options = {});

// Reads a PNG file (every colour type and bit depth, with its transparency)
// or a TGA file (as `options.tga` says) held in memory, the format told by
// content. The pixels come out top row first, left to right. Failures:
// NotAPicture, Truncated, FormatNotSupported, ModeNotSupported,
// CorruptPicture, PictureTooLarge, NotEnoughMemory.
Result<Image> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// How encode() writes a PNG file; TGA files take no options.
struct EncodeOptions {
    // RGB or RGBA even for a picture of 256 colours or fewer.
    bool truecolor = false;
    // The first entries of an indexed file's palette, in this order, used or
    // not (Image::palette, so that the indices a game uses stay the same);
    // the picture's other colours follow in the order of first appearance.
    std::span<const Pixel> paletteOrder{};
};

// The file of `image` in `format`. TGA: uncompressed 32-bit true colour with
// alpha, top row first. PNG: indexed (colour type 3, 1, 2, 4 or 8 bits an
// index by the palette's size, with a tRNS chunk when an entry is not
// opaque) when `options.paletteOrder` and the picture's other colours, told
// apart with their alpha, are 256 or fewer and `options.truecolor` is not
// set; else 8-bit RGB when every pixel is opaque, 8-bit RGBA otherwise.
// Failures: InvalidArgument for a view that is not valid or a PNG without
// pixels (PNG has no empty picture); FormatNotSupported for PNG in a build
// without it; NotEnoughMemory.
Result<std::vector<std::uint8_t>> encode(ImageView image, Format format,
                                         const EncodeOptions& options);
// As encode() with the default options: a PNG file of 256 colours or fewer
// is indexed, its palette in the order of first appearance.
Result<std::vector<std::uint8_t>> encode(ImageView image, Format format);

// The distinct colours of `picture`, told apart exactly, in the order of
// first appearance (rows top first, each left to right), as an indexed PNG
// file lists them: unlike colorsInOrder(), fully transparent pixels of
// different colours stay apart, so that the file gives back every pixel as
// it was. Empty for more than 256. Failures: InvalidArgument for a view that
// is not valid, NotEnoughMemory.
Result<std::vector<Pixel>> exactColorsInOrder(ImageView picture);

// ---------------------------------------------------------------------------
// Files

// A picture file opened once and read no further than its picture, so that a
// pipe, a FIFO, a file that never ends or one whose header announces more
// than it holds costs no more than the picture: readHeader() reads the first
// bytes, readPicture() the rest of what the decoder uses, never more than
// twice the memory limit.
class PictureFile {
  public:
    // Opens `path` for reading. Failures: CannotRead, with the system's
    // reason in detail.
    static Result<PictureFile> open(const std::string& path);
    // Reads from an open `descriptor` (standard input, a pipe), which stays
    // the caller's: it is not closed.
    static PictureFile fromDescriptor(int descriptor);

    PictureFile();
    PictureFile(PictureFile&& other) noexcept;
    PictureFile& operator=(PictureFile&& other) noexcept;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile();

    // Reads the first bytes, and tells what inspect() tells of them.
    // Failures: CannotRead, and those of inspect().
    Result<PictureInfo> readHeader(const DecodeOptions& options = {});
    // The bytes the file will likely take in memory while it is read: a
    // regular file's size, else what its header announces; at most twice
    // options.memoryLimit. For a caller that shares memory among pictures;
    // call it after readHeader().
    [[nodiscard]] std::uint64_t expectedBytes(const DecodeOptions& options = {}) const noexcept;
    // Reads the rest of the picture (and the header, where readHeader() was
    // not called) and decodes it. Failures: CannotRead, PictureTooLarge for
    // a file above twice the memory limit, and those of decode().
    Result<Image> readPicture(const DecodeOptions& options = {});

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads and decodes the picture file at `path` (a regular file, a pipe or a
// FIFO) as PictureFile does, with one open.
Result<Image> load(const std::string& path, const DecodeOptions& options = {});

// A program's list of temporary files to remove should it be killed: a save
// adds the temporary name it gives a file before it gives it, and removes it
// once the file has its own name or is gone. Both are called on the saving
// thread, from several threads at once when several saves run. A save that
// fails lists a fresh name no file has before it reports the failure, so
// that a list whose add() holds the thread while the program ends keeps
// quiet the failures its own cleanup causes.
class TemporaryNames {
  public:
    virtual ~TemporaryNames() = default;
    // A slot for `path` (a full name, valid during the call), or -1 when the
    // list is full: the save then goes on.
    virtual int add(const char* path) noexcept = 0;
    virtual void remove(int slot) noexcept = 0;
};

struct SaveOptions {
    // Null: no list.
    TemporaryNames* temporaryNames = nullptr;
    // How a PNG file is encoded; its span must outlive the call.
    EncodeOptions encoding{};
};

// Writes `image` in `format` as `path`, all or nothing: the bytes go to a
// file without a name in the same folder where the file system offers one,
// else to one of a temporary name there, are on the disk before the file
// takes `path`'s name, and a failure leaves an existing file as it was and
// nothing else behind. The bytes written come back. Failures: CannotWrite,
// with the system's reason in detail, and those of encode().
Result<std::uint64_t> save(const std::string& path, ImageView image, Format format,
                           const SaveOptions& options = {});

// As save(), for a file already encoded.
Result<std::uint64_t> saveBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                                const SaveOptions& options = {});

// Where smoothFileInPasses() writes, and how it reads and smooths.
struct PassesOptions {
    // The picture as loaded, written again in its file's format (empty: not
    // written), and the smoothed picture in that format.
    std::string loadedPath;
    std::string smoothedPath;
    // PNG files are written as encode() writes them with `truecolor`; with
    // `loadedPaletteFirst` both files' palettes begin with the loaded
    // picture's (its file's own, else its colours told apart exactly in the
    // order of first appearance, where they are 256 or fewer), as the tool
    // writes them, else each lists its own colours in that order.
    bool truecolor = false;
    bool loadedPaletteFirst = false;
    // The preset and threads as smooth() takes them; a grid and a lock
    // palette are InvalidArgument here.
    SmoothOptions smoothing{};
    // How the file is read, as load() reads it.
    DecodeOptions decoding{};
    // Null: no list.
    TemporaryNames* temporaryNames = nullptr;
};

// What smoothFileInPasses() did.
struct PassesOutcome {
    // False when the file is not one it smooths so: nothing was written,
    // nothing read past the header, and no failure is given; the caller
    // load()s, smooth()s and save()s it as usual.
    bool streamed = false;
    ColorCount colors;
    // Each file's save, as save() gives it: its bytes, or CannotWrite with
    // the system's reason, NotEnoughMemory; the loaded picture's is 0 bytes
    // and no failure when it is not written.
    Result<std::uint64_t> loadedSave;
    Result<std::uint64_t> smoothedSave;
};

// Smooths the picture file at `path` in two passes over bands of rows,
// holding only its index map (a byte a pixel) whole instead of the picture
// and its smoothed copy (8 bytes a pixel): the first pass reads each band,
// writes it to loadedPath and indexes its colours, the second smooths each
// band from the index map and writes it to smoothedPath. It takes a regular
// TGA file of uncompressed true-colour or grey rows, or a regular PNG file,
// that load() would read under `options.decoding`; any other is left to the
// caller (streamed false). A PNG file's bytes are held whole, and so are the
// smoothed picture's indices in its palette while they fit in one, since an
// indexed file's palette comes before its rows. The files are byte for byte those that save()
// writes of the picture load() gives and smooth() makes of it, and like save() they keep no name
// until both passes are done: a picture that fails leaves nothing behind and an existing file as it
// was. Then each file is given its name, the loaded picture's first. Failures: CannotRead,
// Truncated (a file that changes while it is read), TooManyColors (with the count of the whole
// picture's colours in cause.value), NotEnoughMemory, InvalidArgument, and
// for a PNG file the failures load() gives of it.
Result<PassesOutcome> smoothFileInPasses(const std::string& path, const PassesOptions& options);

// Removes from `folder` the temporary files that saves left there when their
// process was killed in the instant between naming one and renaming it:
// regular files of exactly the temporary names saves give, that no save
// holds (a save keeps a lock on its file until the file has its name), last
// modified before `before`, so that a file another process is writing stays. The
// number removed comes back. Failures: CannotRead when the folder cannot be
// read.
Result<std::size_t> removeLeftoverTemporaries(const std::string& folder,
                                              std::chrono::system_clock::time_point before);

// ---------------------------------------------------------------------------
// Palettes

// The colours of a palette in the file's order: at least one, at most 256,
// a colour the file repeats kept at each of its places, since the indices
// of a palette matter to the pipelines that use it.
struct PaletteColors {
    std::vector<Pixel> colors;
};

// Reads a palette file held in memory, its format told by its content first
// and options.fileName second:
//   - GIMP's .gpl: "GIMP Palette", then lines of three decimals 0-255 and an
//     optional name; "Name:" and "Columns:" lines, "#" comments and blank
//     lines are skipped;
//   - JASC's .pal: "JASC-PAL", "0100", a count, then exactly that many lines
//     of three decimals;
//   - .hex: one RRGGBB or RRGGBBAA a line, with or without "#", in any case
//     (and text of no other format's name);
//   - any picture decode() reads, whose colours in order of first appearance
//     (the top row first, each left to right) form the palette, every fully
//     transparent pixel counting as transparent black.
// The colours of text have alpha 255 unless they give one. Text may start
// with a UTF-8 byte-order mark, end its lines in CRLF, and hold white space
// around a line and blank lines among the colours. Failures: CorruptPalette
// (failureText: "line 7: not a colour (300 is above 255)"); TooManyColors,
// with the count of the file's colours in cause.value; and for a picture
// those of decode().
Result<PaletteColors> decodePalette(std::span<const std::uint8_t> bytes,
                                    const DecodeOptions& options = {});

// Reads the palette file at `path` (a regular file, a pipe or a FIFO), as
// decodePalette does, options.fileName being `path` when empty. Failures:
// CannotRead, PictureTooLarge for a file above twice the memory limit, and
// those of decodePalette().
Result<PaletteColors> loadPalette(const std::string& path, const DecodeOptions& options = {});

// ---------------------------------------------------------------------------

// "pixsmooth X.Y.Z", the version of the library as built.
[[nodiscard]] std::string_view versionText() noexcept;

} // namespace pixsmooth
