// SPDX-License-Identifier: MIT
#include "palette/color_order.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using pixsmooth::ImageView;
using pixsmooth::Pixel;
using pixsmooth::detail::ColorOrder;

const Pixel red(255, 0, 0), grey(7, 7, 7);

// A duplicate keeps its place, and its colour's pixels the first entry, so
// that a palette's indices stay what they were.
TEST(ColorOrder, DuplicatesKeepTheirPlaceAndTheFirstIndex) {
    const std::vector<Pixel> given = {grey, red, grey, red};
    auto order = ColorOrder::startingWith(given);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->entries(), given);
    EXPECT_EQ(order->indexOf(grey), 0);
    EXPECT_EQ(order->indexOf(red), 1);
}

// Colours are told apart exactly: transparent pixels of other hidden colours
// and alpha values are entries of their own.
TEST(ColorOrder, TellsColoursApartExactly) {
    const std::vector<Pixel> pixels = {Pixel(1, 2, 3, 0), Pixel(0, 0, 0, 0), Pixel(1, 2, 3, 0),
                                       Pixel(1, 2, 3, 1), Pixel(1, 2, 3)};
    auto order = ColorOrder::startingWith({});
    ASSERT_TRUE(order->addColorsOf(ImageView(5, 1, pixels.data())));
    EXPECT_EQ(order->entries(), (std::vector<Pixel>{Pixel(1, 2, 3, 0), Pixel(0, 0, 0, 0),
                                                    Pixel(1, 2, 3, 1), Pixel(1, 2, 3)}));
    EXPECT_EQ(order->indexOf(Pixel(1, 2, 3)), 3);
}

// 256 entries fit, given or gathered; one more does not.
TEST(ColorOrder, HoldsAtMost256) {
    std::vector<Pixel> colors;
    for (int i = 0; i < 257; ++i) {
        colors.emplace_back(std::uint8_t(i), std::uint8_t(i >> 8), 0);
    }
    EXPECT_FALSE(ColorOrder::startingWith(colors));
    const std::vector<Pixel> first256(colors.begin(), colors.end() - 1);
    auto full = ColorOrder::startingWith(first256);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->addColorsOf(ImageView(256, 1, first256.data())));
    EXPECT_EQ(full->indexOf(colors[255]), 255);
    EXPECT_FALSE(full->addColorsOf(ImageView(1, 1, &colors[256])));
    auto gathered = ColorOrder::startingWith({});
    EXPECT_TRUE(gathered->addColorsOf(ImageView(256, 1, colors.data())));
    EXPECT_FALSE(gathered->addColorsOf(ImageView(257, 1, colors.data())));
}

} // namespace
