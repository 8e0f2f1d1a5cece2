// SPDX-License-Identifier: MIT
// Decodes a PNG file with alpha and a run-length encoded TGA file, both a
// 5 x 5 staircase (row y holds y + 1 white pixels), smooths them, and prints
// the pixel on the diagonal at (2, 2) and the one beside it at (2, 1) of
// each, then a staircase built in memory and encoded as PNG, read back.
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

// Decodes, smooths and prints; false with the reason printed on failure.
bool smoothAndPrint(const char* name, const std::vector<std::uint8_t>& file) {
    const auto decoded = pixsmooth::decode(file);
    if (!decoded) {
        std::printf("%s failed: %s\n", name, pixsmooth::failureText(decoded).c_str());
        return false;
    }
    const auto smoothed = pixsmooth::smooth(decoded.value, {.preset = 2, .threads = 2});
    if (!smoothed) {
        std::printf("%s failed: %s\n", name, pixsmooth::failureText(smoothed).c_str());
        return false;
    }
    std::printf("%s:", name);
    printPixel(smoothed.value, 2, 2);
    printPixel(smoothed.value, 2, 1);
    std::printf("\n");
    return true;
}

// The staircase of white on black, encoded as PNG by the library.
std::vector<std::uint8_t> encodedStaircase() {
    pixsmooth::Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t value = x <= y ? 255 : 0;
            picture.pixels.emplace_back(value, value, value);
        }
    }
    return pixsmooth::encode(picture, pixsmooth::Format::Png).value;
}

} // namespace

int main() {
    std::printf("%s\n", std::string(pixsmooth::versionText()).c_str());
    const bool ok = smoothAndPrint("png", pngStaircase) &&
                    smoothAndPrint("tga", rleTgaStaircase()) &&
                    smoothAndPrint("encoded", encodedStaircase());
    return ok ? 0 : 1;
}
