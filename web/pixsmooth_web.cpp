// SPDX-License-Identifier: MIT
// The page's entry into the library: plain C functions over the module's
// memory, called from the page's worker, through the public header alone.
// The worker writes a file's first bytes or a TGA file, or the pixels to
// smooth, into buffers of pixsmooth_alloc; pixsmooth_format_of tells the
// format, pixsmooth_decode_tga reads a TGA file (its picture then comes
// through the pixsmooth_result_* functions, to copy out before the next
// call), and pixsmooth_smooth smooths one buffer into another. One call at a
// time: the worker runs on one thread. The page's list of presets comes from
// pixsmooth_presets and pixsmooth_default_preset, so that it says what the
// library says; every failure of the library's is worded by its failureText,
// as the tool words it, the page's PNG decoder's through
// pixsmooth_png_corrupt_text and pixsmooth_png_size_text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The last call's picture, or its failure in words.
struct Outcome {
    pixsmooth::Image image;
    std::string message;
};

Outcome outcome;

// Keeps the words of `result`'s failure, if any: 1 when it succeeded, 0
// when it failed.
template <typename T> int note(const pixsmooth::Result<T>& result) {
    outcome = {};
    if (!result) {
        outcome.message = pixsmooth::failureText(result);
        return 0;
    }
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

// The worker's name for a format the page reads.
const char* pageName(pixsmooth::Format format) {
    return format == pixsmooth::Format::Png ? "png" : "tga";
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

// A buffer of `size` bytes in the module's memory, for the worker to fill;
// null when the memory cannot be had.
void* pixsmooth_alloc(std::size_t size) {
    return std::malloc(size);
}

void pixsmooth_free(void* buffer) {
    std::free(buffer);
}

// The format of a file starting with the `size` bytes at `bytes`, as the
// tool tells it: "png" or "tga" (which has no signature). The library of
// this build reads TGA alone and refuses a PNG file as of a format it does
// not read, which the page's own decoder reads. "" for a file of another
// kind the first bytes tell (GIF, JPEG, an HTML page...), the tool's refusal
// of it, for the file's name of `nameSize` bytes at `name`, in
// pixsmooth_result_message.
const char* pixsmooth_format_of(const std::uint8_t* bytes, std::size_t size, const char* name,
                                std::size_t nameSize) {
    const pixsmooth::Result<pixsmooth::Format> format = pixsmooth::formatOf({bytes, size});
    if (format.ok()) {
        return pageName(format.value);
    }
    if (format.failure == pixsmooth::Failure::NotAPicture && format.cause.format == "PNG") {
        return pageName(pixsmooth::Format::Png);
    }
    // inspect() words the refusal for the name, as the tool does.
    note(pixsmooth::inspect({bytes, size}, {.fileName = {name, nameSize}}));
    return "";
}

// Reads a TGA file of any kind the tool reads, alpha included, from `size`
// bytes at `bytes`, with its name of `nameSize` bytes at `name` for the
// words of a refusal. 1 on success, 0 with the failure's words.
int pixsmooth_decode_tga(const std::uint8_t* bytes, std::size_t size, const char* name,
                         std::size_t nameSize) {
    pixsmooth::Result<pixsmooth::Image> decoded = pixsmooth::decode(
        {bytes, size}, {.tga = pixsmooth::TgaPolicy::Any, .fileName = {name, nameSize}});
    const int succeeded = note(decoded);
    outcome.image = std::move(decoded.value);
    return succeeded;
}

// Smooths the `width` x `height` pixels at `pixels` into `target`, two
// buffers of pixsmooth_alloc of four bytes a pixel (red, green, blue,
// alpha), with weight preset `preset`, on this one thread. 1 on success, 0
// with the failure's words in pixsmooth_result_message.
int pixsmooth_smooth(const void* pixels, void* target, int width, int height, int preset) {
    const pixsmooth::ImageView picture(width, height, static_cast<const pixsmooth::Pixel*>(pixels));
    const pixsmooth::MutableImageView smoothed(width, height,
                                               static_cast<pixsmooth::Pixel*>(target));
    return note(pixsmooth::smoothInto(picture, smoothed, {.preset = preset, .threads = 1}));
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

// Lets go of the last result once the worker has its copy.
void pixsmooth_release() {
    outcome = {};
}

} // extern "C"
