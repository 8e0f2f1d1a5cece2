// SPDX-License-Identifier: MIT
// The page's entry into the core: plain C functions over the module's memory,
// called from the page's worker. The worker writes the pixels to smooth into
// the buffer of pixsmooth_picture (a TGA file into one of pixsmooth_alloc),
// calls pixsmooth_smooth (or pixsmooth_decode_tga, for a file that
// pixsmooth_format_of says is one), reads the outcome through
// the pixsmooth_result_* functions and copies the pixels out before the next
// call. One call at a time: the worker runs on one thread. The page's list of
// presets comes from pixsmooth_presets and pixsmooth_default_preset, so that
// it says what the library says; its failures are worded by the library's
// failureText, as the tool words them, the page's PNG decoder's through
// pixsmooth_png_corrupt_text and pixsmooth_png_size_text.

#include "png/png_signature.hpp"
#include "tga/tga_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>

using namespace pixsmooth::detail;

namespace {

// The last call's picture, or its failure in words.
struct Outcome {
    pixsmooth::Image image;
    std::string message;
};

Outcome outcome;
// The picture to smooth, which the worker fills through pixsmooth_picture.
pixsmooth::Image picture;

int keep(pixsmooth::Result<pixsmooth::Image> result) {
    outcome = {};
    if (!result) {
        outcome.message = pixsmooth::failureText(result);
        return 0;
    }
    outcome.image = std::move(result.value);
    return 1;
}

// One line for each preset: number, name and description, separated by tabs.
std::string presetLines() {
    std::string lines;
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        lines += std::to_string(preset.number) + '\t';
        lines.append(preset.name) += '\t';
        lines.append(preset.description) += '\n';
    }
    return lines;
}

} // namespace

extern "C" {

// The weight presets, one line each: "number<tab>name<tab>description".
const char* pixsmooth_presets() {
    static const std::string lines = presetLines();
    return lines.c_str();
}

int pixsmooth_default_preset() {
    return pixsmooth::defaultPreset;
}

// The largest side of a picture, which the page's PNG decoder keeps to.
int pixsmooth_largest_side() {
    return pixsmooth::largestSide;
}

// The words for a PNG file the page's decoder finds corrupt, "%s" standing
// for its reason, as the tool gives the PNG library's.
const char* pixsmooth_png_corrupt_text() {
    static const std::string text =
        pixsmooth::failureText(pixsmooth::Failure::CorruptPicture, {"PNG", {}, 0}, "PNG: %s");
    return text.c_str();
}

// The words for a PNG file of a side above the largest, as the tool gives
// them: its width when `height` is 0, else its height, of `pixels` pixels.
const char* pixsmooth_png_size_text(int height, unsigned pixels) {
    static std::string text;
    text = pixsmooth::failureText(pixsmooth::Failure::ModeNotSupported,
                                  {"PNG", height != 0 ? "height" : "width", pixels}, {});
    return text.c_str();
}

// A buffer of `size` bytes in the module's memory, for the worker to fill.
void* pixsmooth_alloc(std::size_t size) {
    return std::malloc(size);
}

void pixsmooth_free(void* buffer) {
    std::free(buffer);
}

// Room for the `width` x `height` pixels to smooth, red, green, blue and
// alpha, which the worker writes in place; null when the memory cannot be
// had.
std::uint8_t* pixsmooth_picture(int width, int height) {
    picture = {};
    if (width < 0 || height < 0) {
        return nullptr;
    }
    try {
        picture.pixels.resize(std::size_t(width) * std::size_t(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    picture.width = width;
    picture.height = height;
    return reinterpret_cast<std::uint8_t*>(picture.pixels.data());
}

// Smooths the picture of pixsmooth_picture with weight preset `preset`, on
// this one thread. 1 on success, 0 with the failure's words in
// pixsmooth_result_message.
int pixsmooth_smooth(int preset) {
    return keep(pixsmooth::smooth(picture, {.preset = preset, .threads = 1}));
}

// The format of a file starting with the `size` bytes at `bytes`, as the tool
// tells it: "png" with the PNG signature, else "tga", which has none.
const char* pixsmooth_format_of(const std::uint8_t* bytes, std::size_t size) {
    return png::hasPngSignature({bytes, size}) ? "png" : "tga";
}

// Reads a TGA file of any kind the tool reads, alpha included, from `size`
// bytes at `bytes`. 1 on success, 0 with the failure's words.
int pixsmooth_decode_tga(const std::uint8_t* bytes, std::size_t size) {
    return keep(tga::decodeTga({bytes, size}, tga::Policy{}));
}

const std::uint8_t* pixsmooth_result_pixels() {
    return reinterpret_cast<const std::uint8_t*>(outcome.image.pixels.data());
}

int pixsmooth_result_width() {
    return outcome.image.width;
}

int pixsmooth_result_height() {
    return outcome.image.height;
}

const char* pixsmooth_result_message() {
    return outcome.message.c_str();
}

// Lets go of the last result, and of the picture smoothed, once the worker
// has its copy.
void pixsmooth_release() {
    outcome = {};
    picture = {};
}

} // extern "C"
