// SPDX-License-Identifier: MIT
#include <algorithm>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <random>

namespace {

using pixsmooth::Image;
using pixsmooth::Pixel;

const Pixel clear(0, 0, 0, 0);
const Pixel white(255, 255, 255);

Image smoothed(const Image& picture, int preset = pixsmooth::defaultPreset) {
    const pixsmooth::Result<Image> result = pixsmooth::smooth(picture, {.preset = preset});
    EXPECT_TRUE(result.ok());
    return result.value;
}

// The staircase of white on a transparent background: row y holds y + 1
// white pixels. On the diagonal white has weight 82 and the background 18:
// alpha (82 x 255 + 18 x 0) / 100 rounded, 209, and the colour white alone,
// since the background adds transparency, not its colour. Beside the
// diagonal white has 18: alpha 45.9, 46. The opaque staircase on black gives
// (209, 209, 209) and (45, 45, 45) there instead.
TEST(Transparency, StaircaseOnATransparentBackground) {
    Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            picture.pixels.push_back(x <= y ? white : Pixel(17, 99, 3, 0));
        }
    }
    const Image result = smoothed(picture);
    const Pixel diagonal(255, 255, 255, 209);
    const Pixel beside(255, 255, 255, 46);
    const std::vector<Pixel> inner = {diagonal, beside, clear, white,   diagonal,
                                      beside,   white,  white, diagonal};
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 4; ++x) {
            EXPECT_EQ(result.pixels[std::size_t(y) * 5 + x], inner[std::size_t(y - 1) * 3 + x - 1])
                << x << ", " << y;
        }
    }
    // The frame is the picture as loaded, hidden colours included.
    EXPECT_EQ(result.pixels[4], Pixel(17, 99, 3, 0));
}

// The same staircase of an orange (200, 100, 50) on a half-transparent blue
// (0, 0, 255, 128), every share rounded to nearest. On the diagonal the
// orange weighs k = 8200 and the blue 1800: A = 8200 x 255 + 1800 x 128 =
// 2321400, alpha (A + 5000) / 10000 = 232, red (8200 x 255 x 200 + A / 2) / A
// = 180, green 90, blue (8200 x 255 x 50 + 1800 x 128 x 255 + A / 2) / A = 70.
// Beside it the weights swap: A = 1508600, alpha 151, red
// (1800 x 255 x 200 + A / 2) / A = 60.85, so 61 (truncating would give 60),
// green 30, blue 192.63, so 193.
TEST(Transparency, HalfTransparentSharesRoundToNearest) {
    const Pixel orange(200, 100, 50);
    const Pixel blue(0, 0, 255, 128);
    Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            picture.pixels.push_back(x <= y ? orange : blue);
        }
    }
    const Image result = smoothed(picture);
    EXPECT_EQ(result.pixels[1 * 5 + 1], Pixel(180, 90, 70, 232));
    EXPECT_EQ(result.pixels[1 * 5 + 2], Pixel(61, 30, 193, 151));
}

// A picture with some transparency still blends its opaque neighbourhoods by
// the opaque arithmetic, each share truncated: beside the diagonal of a white
// staircase on black, 255 x 18 / 100 = 45.9 gives 45, not 46.
TEST(Transparency, OpaqueNeighbourhoodsKeepTheOpaqueArithmetic) {
    Image picture{8, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 8; ++x) {
            picture.pixels.push_back(x <= y && x < 5 ? white : Pixel(0, 0, 0));
        }
    }
    picture.pixels[7] = clear; // far from the staircase, in the frame
    const Image result = smoothed(picture);
    EXPECT_EQ(result.pixels[1 * 8 + 1], Pixel(209, 209, 209));
    EXPECT_EQ(result.pixels[1 * 8 + 2], Pixel(45, 45, 45));
}

// Sprites of a few colours, some opaque, some half transparent, on a
// background of alpha 0 whose hidden colours vary from pixel to pixel.
Image randomSprite(std::mt19937& random, int width, int height) {
    std::vector<Pixel> colors = {Pixel(0, 0, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t alpha = i % 2 == 0 ? 255 : static_cast<std::uint8_t>(random() % 255 + 1);
        colors.emplace_back(random() & 0xFF, random() & 0xFF, random() & 0xFF, alpha);
    }
    Image picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const bool keepRun = i > 0 && random() % 3 != 0;
        picture.pixels.push_back(keepRun ? picture.pixels.back()
                                         : colors[random() % colors.size()]);
    }
    for (Pixel& pixel : picture.pixels) {
        if (pixel.alpha == 0) {
            pixel = Pixel(random() & 0xFF, random() & 0xFF, random() & 0xFF, 0);
        }
    }
    return picture;
}

TEST(Transparency, HiddenColoursChangeNoVisiblePixel) {
    std::mt19937 random(404);
    for (int round = 0; round < 40; ++round) {
        const Image picture = randomSprite(random, 3 + round % 17, 3 + round % 11);
        Image repainted = picture;
        for (Pixel& pixel : repainted.pixels) {
            if (pixel.alpha == 0) {
                pixel = Pixel(random() & 0xFF, random() & 0xFF, random() & 0xFF, 0);
            }
        }
        const Image first = smoothed(picture, 1 + round % 5);
        const Image second = smoothed(repainted, 1 + round % 5);
        for (std::size_t i = 0; i < first.pixels.size(); ++i) {
            if (first.pixels[i].alpha != 0 || second.pixels[i].alpha != 0) {
                ASSERT_EQ(first.pixels[i], second.pixels[i])
                    << "round " << round << ", pixel " << i;
            }
        }
    }
}

// Every blended component, alpha included, lies within those of the
// neighbourhood's pixels (their colours counted where they are visible); a
// neighbourhood without a visible pixel stays fully transparent, and one of
// opaque pixels gives an opaque pixel, whose shares, each truncated, may add
// up to a little less than the smallest component.
TEST(Transparency, BlendsStayWithinTheirNeighbourhood) {
    std::mt19937 random(405);
    for (int round = 0; round < 60; ++round) {
        const int width = 3 + round % 13;
        const int height = 3 + round % 7;
        const Image picture = randomSprite(random, width, height);
        const Image result = smoothed(picture, 1 + round % 5);
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                std::array<int, 4> low = {255, 255, 255, 255};
                std::array<int, 4> high = {0, 0, 0, 0};
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const Pixel& p = picture.pixels[std::size_t(y + dy) * width + x + dx];
                        const std::array<int, 4> parts = {p.red, p.green, p.blue, p.alpha};
                        for (int k = 0; k < 4; ++k) {
                            if (k == 3 || p.alpha != 0) {
                                low[k] = std::min(low[k], parts[k]);
                                high[k] = std::max(high[k], parts[k]);
                            }
                        }
                    }
                }
                const Pixel& out = result.pixels[std::size_t(y) * width + x];
                SCOPED_TRACE("round " + std::to_string(round) + ", pixel " + std::to_string(x) +
                             ", " + std::to_string(y));
                if (high[3] == 0) {
                    EXPECT_EQ(out, clear);
                    continue;
                }
                const bool opaque = low[3] == 255;
                EXPECT_GE(out.alpha, low[3]);
                EXPECT_LE(out.alpha, high[3]);
                if (out.alpha != 0) {
                    const std::array<int, 3> colour = {out.red, out.green, out.blue};
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(colour[k], opaque ? 0 : low[k]);
                        EXPECT_LE(colour[k], high[k]);
                    }
                }
            }
        }
    }
}

} // namespace
