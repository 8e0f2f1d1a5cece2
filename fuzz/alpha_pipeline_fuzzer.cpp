// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes, read as a TGA file of any common kind with its
// alpha, through the smoothing call, and checks what holds for every picture
// with transparency: the frame kept, every blend within the components of
// its neighbourhood (colours counted where they are visible), neighbourhoods
// without a visible pixel fully transparent, opaque neighbourhoods opaque,
// hidden colours without effect, and the same result on several threads.

#include "tga/tga_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pixsmooth/pixsmooth.hpp>
#include <span>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Image;
using pixsmooth::Pixel;

// Large enough for every shape the filter tells apart, small enough that no
// input takes more than a few milliseconds.
constexpr std::size_t maxPixels = std::size_t{1} << 14;

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

// Pixels that the palette takes for one colour: equal, or both fully
// transparent.
bool sameColour(const Pixel& a, const Pixel& b) {
    return a == b || (a.alpha == 0 && b.alpha == 0);
}

int stepOf(const Image& picture) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x + 1 < picture.width; x += 2) {
            const std::size_t i = std::size_t(y) * picture.width + x;
            if (!sameColour(picture.pixels[i], picture.pixels[i + 1])) {
                return 1;
            }
        }
    }
    return 2;
}

void checkInnerPixel(const Image& loaded, const Pixel& out, int x, int y, int step) {
    std::array<int, 4> low = {255, 255, 255, 255};
    std::array<int, 4> high = {0, 0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -step; dx <= step; dx += step) {
            const Pixel& p = loaded.pixels[std::size_t(y + dy) * loaded.width + x + dx];
            const std::array<int, 4> parts = {p.red, p.green, p.blue, p.alpha};
            for (int k = 0; k < 4; ++k) {
                if (k == 3 || p.alpha != 0) {
                    low[k] = std::min(low[k], parts[k]);
                    high[k] = std::max(high[k], parts[k]);
                }
            }
        }
    }
    if (high[3] == 0) {
        require(out == Pixel(0, 0, 0, 0), "invisible neighbourhood fully transparent");
        return;
    }
    const bool opaque = low[3] == 255;
    require(out.alpha >= low[3] && out.alpha <= high[3], "alpha within the neighbourhood's");
    require(!opaque || out.alpha == 255, "opaque neighbourhood opaque");
    if (out.alpha == 0) {
        require(out == Pixel(0, 0, 0, 0), "transparent result is (0, 0, 0, 0)");
        return;
    }
    const std::array<int, 3> colour = {out.red, out.green, out.blue};
    for (int k = 0; k < 3; ++k) {
        // Opaque shares are each truncated and may fall a little short.
        require(colour[k] <= high[k] && colour[k] >= (opaque ? 0 : low[k]),
                "colour within the neighbourhood's");
    }
}

void checkPicture(const Image& loaded, const Image& smoothed) {
    require(smoothed.width == loaded.width && smoothed.height == loaded.height &&
                smoothed.pixels.size() == loaded.pixels.size(),
            "same size");
    const int step = stepOf(loaded);
    for (int y = 0; y < loaded.height; ++y) {
        for (int x = 0; x < loaded.width; ++x) {
            const std::size_t i = std::size_t(y) * loaded.width + x;
            const bool inner =
                x >= step && x < loaded.width - step && y >= step && y < loaded.height - step;
            if (inner) {
                checkInnerPixel(loaded, smoothed.pixels[i], x, y, step);
            } else {
                require(smoothed.pixels[i] == loaded.pixels[i], "frame pixel kept");
            }
        }
    }
}

// The picture with every hidden colour changed.
Image repainted(Image picture) {
    for (Pixel& pixel : picture.pixels) {
        if (pixel.alpha == 0) {
            pixel = Pixel(static_cast<std::uint8_t>(pixel.red ^ 0x5A),
                          static_cast<std::uint8_t>(pixel.green + 77),
                          static_cast<std::uint8_t>(~pixel.blue), 0);
        }
    }
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the weight preset.
    const int preset = pixsmooth::firstPreset + data[0] % pixsmooth::lastPreset;
    const pixsmooth::Result<Image> loaded =
        tga::decodeTga(std::span<const std::uint8_t>(data + 1, size - 1), tga::Policy{});
    if (!loaded || loaded.value.pixels.size() > maxPixels) {
        return 0;
    }
    const pixsmooth::Result<Image> smoothed =
        pixsmooth::smooth(loaded.value, {.preset = preset, .threads = 1});
    if (!smoothed) {
        require(smoothed.failure == pixsmooth::Failure::TooManyColors, "only too many colours");
        return 0;
    }
    checkPicture(loaded.value, smoothed.value);

    const pixsmooth::Result<Image> hidden =
        pixsmooth::smooth(repainted(loaded.value), {.preset = preset, .threads = 1});
    require(hidden.ok(), "hidden colours do not count against the 256");
    for (std::size_t i = 0; i < hidden.value.pixels.size(); ++i) {
        const Pixel& a = smoothed.value.pixels[i];
        const Pixel& b = hidden.value.pixels[i];
        require(a == b || (a.alpha == 0 && b.alpha == 0), "hidden colours change nothing visible");
    }
    if (data[0] % 16 == 0) {
        const pixsmooth::Result<Image> threaded =
            pixsmooth::smooth(loaded.value, {.preset = preset, .threads = 3});
        require(threaded.ok() && threaded.value.pixels == smoothed.value.pixels,
                "threads do not change the result");
    }
    return 0;
}
