// SPDX-License-Identifier: MIT
#pragma once

// pixsmooth: smooths palette-based pixel art.
//
// The library takes a picture of at most 256 colours as RGBA pixels, looks at
// every inner pixel together with its eight neighbours, and blends it from
// the colours that occupy known shapes of a 3x3 neighbourhood (staircases,
// corners, thin lines) through a table of weighted pattern rules. Pictures
// whose pixels all come in equal horizontal pairs are filtered with a
// horizontal step of two pixels. Every function here is a function of its
// arguments: no hidden state, so several pictures may be smoothed at once on
// different threads.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixsmooth {

// One pixel: red, green, blue and alpha (255 is opaque).
struct Pixel {
    // Leaves the bytes as they are, so that big buffers are not cleared before
    // they are filled; give all four components when the value matters.
    Pixel() {}
    constexpr Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}

    constexpr bool operator==(const Pixel&) const = default;

    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};
static_assert(sizeof(Pixel) == 4);

// The largest width and height of a picture, in pixels: what 16 bits hold,
// as in a TGA file's header.
inline constexpr int largestSide = 65535;

// A picture: `width` x `height` pixels (each side 0 to largestSide), top row
// first, each row left to right.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
};

// Why a call did not give its result: a cause that does not depend on the
// format; the result's `cause` says which format, field and value.
enum class Failure {
    None,
    Usage,              // the tool's: the command line is not one it understands
    CannotRead,         // the file cannot be opened or read
    Truncated,          // the file ends before the data its header announces
    FormatNotSupported, // a kind of picture of its format that this call does not read
    ModeNotSupported,   // a kind of picture it knows, with a depth or a size it does not read
    NotEnoughMemory,    // a buffer could not be allocated
    TooManyColors,      // more than 256 distinct colours
    SaveNotPossible,    // an output file could not be written
    InvalidArgument,    // an option out of range, or pixels that do not match the size
    CorruptPicture,     // inconsistent picture data; the result's detail says what
    PictureTooLarge,    // the picture would take more memory than the limit allows
    NotAPicture,        // a file of no format the library reads; cause.format names
                        // the one its signature tells, if any ("GIF")
};

// The cause in words that hold for every format ("file truncated"); empty
// for Failure::None. The tool's messages add the format's name.
std::string_view describe(Failure failure);

// Where a failure lies, for a caller that words it itself or acts on it.
struct FailureCause {
    // The format concerned: "TGA", "PNG", or for Failure::NotAPicture the one
    // a file's signature tells ("GIF", "JPEG"); empty when none.
    std::string_view format;
    // The header field at fault ("image type", "pixel depth", "width") and
    // its value; the field is empty when no single field is.
    std::string_view field;
    std::uint64_t value = 0;
};

// A value, or the failure that prevented it. `detail` may add what helps to
// understand a failure (the library's own words for a corrupt file, the
// number of colours found), `cause` where it lies.
template <typename T> struct Result {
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

// The first and the last of the weight presets; preset 2 holds the initial
// weights of the rules.
inline constexpr int firstPreset = 1;
inline constexpr int lastPreset = 5;
inline constexpr int defaultPreset = 2;

// What a weight preset is for, in the words that --help, the manual page and
// the browser page show.
struct PresetDescription {
    int number;
    std::string_view name;        // one word
    std::string_view description; // one line, without a final full stop
};

// Presets firstPreset to lastPreset, in order.
std::span<const PresetDescription> presetDescriptions();

struct SmoothOptions {
    // One of the weight presets firstPreset to lastPreset.
    int preset = defaultPreset;
    // Worker threads; 0 uses as many as the cores the process may run on.
    // The result never depends on it.
    unsigned threads = 0;
};

// Reads an uncompressed 24-bit true-colour TGA file held in memory (image
// type 2; the descriptor's row order is honoured, an image ID and a colour
// map are skipped). Every pixel comes out opaque.
Result<Image> decodeTga(std::span<const std::uint8_t> bytes);

// The uncompressed 32-bit TGA file of `image`, top row first.
std::vector<std::uint8_t> encodeTga(const Image& image);

// The picture formats that decode reads and encode writes.
enum class Format { Tga, Png };

// Which TGA files decode takes.
enum class TgaPolicy {
    // Every common kind, with its alpha: colour-mapped, true-colour and grey
    // pictures, uncompressed or run-length encoded, of every depth they come in.
    Any,
    // What decodeTga takes: uncompressed 24-bit true colour only, opaque.
    Classic,
};

// The memory one picture's decoded pixels may take (4 bytes a pixel), checked
// by every decoder against the size its header announces before anything is
// allocated. A picture at the limit takes about 2.3 times as much while it is
// smoothed (the index map and the filtered copy), so 1 GiB lets a picture of
// 16384 x 16384 pixels through, far beyond pixel art, and keeps a hostile
// header from asking for the 16 GiB of the largest sides; machines of a few
// GB of memory still have room for it.
inline constexpr std::uint64_t defaultMemoryLimit = std::uint64_t{1} << 30;

struct DecodeOptions {
    TgaPolicy tga = TgaPolicy::Any;
    // The most bytes the decoded pixels may take, 4 a pixel: a larger picture
    // is refused from its header (Failure::PictureTooLarge), before anything
    // is allocated. The default lets 16384 x 16384 pixels through.
    std::uint64_t memoryLimit = defaultMemoryLimit;
};

// The format of a file that starts with `bytes`, told by content: PNG by its
// signature, TGA (which has none) otherwise.
Format formatOf(std::span<const std::uint8_t> bytes);

// Reads a PNG file (every colour type and bit depth, with its transparency)
// or a TGA file (as `options.tga` says) held in memory, the format told by
// content. The pixels come out top row first, left to right.
Result<Image> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// The file of `image` in `format`: TGA as encodeTga writes it; PNG as 8-bit
// RGB when every pixel is opaque, else 8-bit RGBA. Failure::InvalidArgument
// when the pixels do not match the size, or for a PNG without pixels (PNG has
// no empty picture).
Result<std::vector<std::uint8_t>> encode(const Image& image, Format format);

// The smoothed picture, of the same size. The edge of the picture (one pixel
// wide, two for pictures doubled in width) keeps its colours.
Result<Image> smooth(const Image& picture, const SmoothOptions& options = {});

// "pixsmooth X.Y.Z".
std::string_view versionText();

} // namespace pixsmooth
