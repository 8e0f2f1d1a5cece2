// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the PNG decoder. A file it reads must encode,
// and the encoded file must decode to the same pixels; a file it turns down
// must say why. Besides the sanitizers' own checks it aborts when a result
// breaks one of these properties.

#include "png/png_codec.hpp"
#include "png_inputs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

using namespace pixsmooth::detail;
using namespace fuzz_support;

namespace {

using pixsmooth::Failure;

// Large enough for every shape of row and pass, small enough that no input
// takes more than a few milliseconds.
constexpr std::uint64_t maxRoundTripPixels = std::uint64_t{1} << 18;

// libspng comes from the system, without coverage instrumentation, so the
// fuzzer sees only the branches of this file and of the codec. These counters
// tell it the rest: which of the library's reasons turned an input down, and
// which kind of file (depth, colour type, interlacing) decoded.
constexpr std::size_t outcomeKinds = 256;
[[gnu::used]] __attribute__((section("__libfuzzer_extra_counters")))
std::uint8_t outcomeCounters[2 * outcomeKinds];

void countFailure(const std::string& reason) {
    ++outcomeCounters[std::hash<std::string>{}(reason) % outcomeKinds];
}

void countDecodedKind(std::span<const std::uint8_t> input) {
    const std::size_t kind = (input[pngBitDepthOffset] * 8u + input[pngColorTypeOffset]) * 2u +
                             (input[pngInterlaceOffset] & 1u);
    ++outcomeCounters[outcomeKinds + kind % outcomeKinds];
}

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

// A file cut within its header is truncated, as inspect() says of it too.
bool isInputFailure(Failure failure) {
    return failure == Failure::Truncated || failure == Failure::FormatNotSupported ||
           failure == Failure::CorruptPicture || failure == Failure::ModeNotSupported ||
           failure == Failure::PictureTooLarge;
}

bool allOpaque(const pixsmooth::Image& image) {
    for (const pixsmooth::Pixel& pixel : image.pixels) {
        if (pixel.alpha != 255) {
            return false;
        }
    }
    return true;
}

// Decoding `encoded` gives `image` back, pixel for pixel.
void requireSamePicture(const pixsmooth::Result<std::vector<std::uint8_t>>& encoded,
                        const pixsmooth::Image& image) {
    const auto decoded = png::decodePng(encoded.value);
    require(decoded.ok(), "an encoded picture decodes");
    require(decoded.value.width == image.width && decoded.value.height == image.height,
            "the round trip keeps the size");
    require(decoded.value.pixels == image.pixels, "the round trip keeps the pixels");
}

// Both kinds of file the encoder writes: RGB or RGBA, and indexed where the
// picture's colours fit in a palette of 256.
void checkRoundTrip(const pixsmooth::Image& image) {
    require(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    require(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height),
            "a pixel for every place");
    const auto truecolor = png::encodePng(image, {.truecolor = true});
    require(truecolor.ok(), "a decoded picture encodes");
    const std::uint8_t colorType = truecolor.value.at(pngColorTypeOffset);
    require(colorType == (allOpaque(image) ? 2 : 6), "RGB exactly when every pixel is opaque");
    requireSamePicture(truecolor, image);

    const auto encoded = png::encodePng(image, {.paletteOrder = image.palette});
    require(encoded.ok(), "a decoded picture encodes with its palette");
    requireSamePicture(encoded, image);
    if (encoded.value.at(pngColorTypeOffset) == 3) {
        const std::vector<pixsmooth::Pixel> written = png::decodePng(encoded.value).value.palette;
        require(written.size() >= image.palette.size() &&
                    std::equal(image.palette.begin(), image.palette.end(), written.begin()),
                "an indexed file begins with the palette it was given");
    }
}

void checkDecode(std::span<const std::uint8_t> input) {
    const auto result = png::decodePng(input);
    if (!result.ok()) {
        require(isInputFailure(result.failure), "only failures the input can cause");
        require(result.cause.format == "PNG" && !result.detail.empty(),
                "a failure gives its reason and says it is the PNG's");
        countFailure(result.detail);
        return;
    }
    countDecodedKind(input);
    checkRoundTrip(result.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::uint64_t pixels = declaredPixels(input);
    if (pixels > maxRoundTripPixels) {
        // Kept only while the file cannot hold the pixels: then the decoder
        // must turn it down before allocating them.
        if (mayHoldPixels(size, pixels)) {
            return -1; // not added to the corpus
        }
        require(!png::decodePng(input).ok(), "a file too short for its pixels is refused");
        return 0;
    }
    checkDecode(decodedInput(input));
    return 0;
}
