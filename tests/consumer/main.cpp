// SPDX-License-Identifier: MIT
// Writes a PNG file with alpha and a run-length encoded TGA file, both a
// 5 x 5 staircase (row y holds y + 1 white pixels), into the folder its
// argument names, with a staircase built in memory and encoded as PNG; loads
// each, smooths it where it lies in a wider buffer of its own, saves the
// result, loads that back and prints the pixel on the diagonal at (2, 2) and
// the one beside it at (2, 1).
#include <cstdint>
#include <cstdio>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

// The staircase of white on a transparent black background, 8-bit RGBA.
const std::vector<std::uint8_t> pngStaircase = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x08, 0x06, 0x00, 0x00, 0x00, 0x8d, 0x6f, 0x26,
    0xe5, 0x00, 0x00, 0x00, 0x24, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xff, 0xff, 0xff,
    0x7f, 0x06, 0x34, 0xc0, 0xc4, 0xc0, 0xc0, 0xc0, 0x80, 0x2e, 0xc1, 0x04, 0x63, 0x20, 0x4b, 0x30,
    0x21, 0xab, 0x80, 0x49, 0xa0, 0x08, 0xc2, 0x24, 0x00, 0x18, 0x2f, 0x13, 0xf5, 0x53, 0x53, 0x6d,
    0x74, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The staircase of white on opaque black as a TGA file of image type 10
// (run-length encoded true colour), 24 bits, top row first (descriptor 0x20).
// Each row is a run packet of white (0x80 | count - 1, then blue, green,
// red) and one of black, the last row white alone.
std::vector<std::uint8_t> rleTgaStaircase() {
    std::vector<std::uint8_t> file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 5, 0, 24, 0x20};
    for (int y = 0; y < 5; ++y) {
        file.insert(file.end(), {std::uint8_t(0x80 | y), 255, 255, 255});
        if (y < 4) {
            file.insert(file.end(), {std::uint8_t(0x80 | (3 - y)), 0, 0, 0});
        }
    }
    return file;
}

void printPixel(const pixsmooth::Image& picture, int x, int y) {
    const pixsmooth::Pixel p = picture.pixels[std::size_t(y) * std::size_t(picture.width) + x];
    std::printf(" %d %d %d %d", p.red, p.green, p.blue, p.alpha);
}

// The picture copied 2 pixels into rows 3 pixels longer, as a program holds
// pixels in a buffer laid out for its own needs; red around it, which would
// show in the result if smoothing read past the view.
struct WideCopy {
    static constexpr int margin = 2;
    std::size_t stride;
    std::vector<pixsmooth::Pixel> pixels;

    explicit WideCopy(const pixsmooth::Image& picture)
        : stride(std::size_t(picture.width) + 3),
          pixels(stride * std::size_t(picture.height) + margin, pixsmooth::Pixel(255, 0, 0)) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                pixels[margin + std::size_t(y) * stride + std::size_t(x)] =
                    picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
            }
        }
    }
    pixsmooth::ImageView view(const pixsmooth::Image& picture) const {
        return {picture.width, picture.height, pixels.data() + margin, stride};
    }
};

template <typename T> bool failed(const char* name, const pixsmooth::Result<T>& result) {
    if (result) {
        return false;
    }
    std::printf("%s failed: %s\n", name, pixsmooth::failureText(result).c_str());
    return true;
}

// Writes `file` as `name` in `folder`, loads, smooths, saves and loads the
// result back, and prints; false with the reason printed on failure.
bool smoothAndPrint(const std::string& folder, const char* name,
                    const std::vector<std::uint8_t>& file, pixsmooth::Format format) {
    const std::string extension = format == pixsmooth::Format::Png ? ".png" : ".tga";
    const std::string input = folder + "/" + name + extension;
    const std::string output = folder + "/" + name + "_smoothed" + extension;
    const auto written = pixsmooth::saveBytes(input, file);
    if (failed(name, written)) {
        return false;
    }
    const auto loaded = pixsmooth::load(input);
    if (failed(name, loaded)) {
        return false;
    }
    const WideCopy copy(loaded.value);
    pixsmooth::SmoothOptions options;
    options.threads = 2;
    const auto smoothed = pixsmooth::smooth(copy.view(loaded.value), options);
    if (failed(name, smoothed)) {
        return false;
    }
    const auto saved = pixsmooth::save(output, smoothed.value, format);
    if (failed(name, saved)) {
        return false;
    }
    const auto reloaded = pixsmooth::load(output);
    if (failed(name, reloaded)) {
        return false;
    }
    std::printf("%s:", name);
    printPixel(reloaded.value, 2, 2);
    printPixel(reloaded.value, 2, 1);
    std::printf("\n");
    return true;
}

// The staircase of white on black, built in memory.
pixsmooth::Image staircase() {
    pixsmooth::Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t value = x <= y ? 255 : 0;
            picture.pixels.emplace_back(value, value, value);
        }
    }
    return picture;
}

// The staircase smoothed into the caller's buffer of rows 8 pixels apart.
bool smoothIntoAndPrint() {
    constexpr std::size_t stride = 8;
    std::vector<pixsmooth::Pixel> rows(5 * stride);
    const auto smoothed =
        pixsmooth::smoothInto(staircase(), pixsmooth::MutableImageView(5, 5, rows.data(), stride));
    if (failed("into", smoothed)) {
        return false;
    }
    std::printf("into:");
    for (const std::size_t at : {2 * stride + 2, 1 * stride + 2}) {
        std::printf(" %d %d %d %d", rows[at].red, rows[at].green, rows[at].blue, rows[at].alpha);
    }
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: consumer folder\n");
        return 2;
    }
    std::printf("%s\n", std::string(pixsmooth::versionText()).c_str());
    const std::string folder = argv[1];
    const bool ok = smoothAndPrint(folder, "png", pngStaircase, pixsmooth::Format::Png) &&
                    smoothAndPrint(folder, "tga", rleTgaStaircase(), pixsmooth::Format::Tga) &&
                    smoothAndPrint(folder, "encoded",
                                   pixsmooth::encode(staircase(), pixsmooth::Format::Png).value,
                                   pixsmooth::Format::Png) &&
                    smoothIntoAndPrint();
    return ok ? 0 : 1;
}
