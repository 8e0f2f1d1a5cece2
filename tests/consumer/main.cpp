// SPDX-License-Identifier: MIT
// Smooths a 5 x 5 staircase of white and black and prints the centre pixel.
#include <cstdio>
#include <pixsmooth/pixsmooth.hpp>

int main() {
    pixsmooth::Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t value = x <= y ? 255 : 0;
            picture.pixels.emplace_back(value, value, value);
        }
    }
    const auto smoothed = pixsmooth::smooth(picture, {.preset = 2, .threads = 2});
    if (!smoothed) {
        std::printf("failed: %s\n", std::string(pixsmooth::describe(smoothed.failure)).c_str());
        return 1;
    }
    const pixsmooth::Pixel centre = smoothed.value.pixels[2 * 5 + 2];
    std::printf("%s: %d %d %d %d\n", std::string(pixsmooth::versionText()).c_str(), centre.red,
                centre.green, centre.blue, centre.alpha);
    return 0;
}
