// SPDX-License-Identifier: MIT
// The public header's smoothing: views with a row stride, smoothInto,
// progress and cancel, the colour count of a refused picture, presets by
// name and pixels that start transparent black.
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <vector>

namespace {

using pixsmooth::ColorCount;
using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::ImageView;
using pixsmooth::MutableImageView;
using pixsmooth::Pixel;

const Pixel white(255, 255, 255);
const Pixel black(0, 0, 0);
// The padding of the wider buffers: a third colour, which would change the
// picture's blends and colour count if it were read.
const Pixel padding(0, 0, 255);

// The 5 x 5 staircase of white on black: row y holds y + 1 white pixels.
// (2, 2) lies on the diagonal and takes white with weight 82, the
// background 18: 255 * 82 / 100 = 209; (2, 1) beside it takes white with 18:
// 45.
Image staircase() {
    Image picture{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Pixels are appended row by row, and the vector starts empty, so this push order is
            // the layout that at() relies on. x <= y makes row 0 white only at x = 0 and row 4
            // white throughout.
            picture.pixels.push_back(x <= y ? white : black);
        }
    }
    return picture;
}

// `picture`'s rows in a buffer `stride` pixels wide, the rest padding.
std::vector<Pixel> widened(const Image& picture, std::size_t stride) {
    // The stride counts pixels and must be at least the picture's width, or copy_n would run into
    // the next row and, on the last one, past the buffer. With a stride of 8 the staircase takes
    // 40 pixels, three of padding after each row of five, the last row included.
    std::vector<Pixel> buffer(stride * std::size_t(picture.height), padding);
    for (int y = 0; y < picture.height; ++y) {
        std::copy_n(picture.pixels.begin() + y * picture.width, picture.width,
                    buffer.begin() + std::ptrdiff_t(std::size_t(y) * stride));
    }
    return buffer;
}

// Row-major lookup without a bounds check: (2, 1) in a picture 5 wide is pixel 1 * 5 + 2 = 7. x
// and y must lie inside the picture.
Pixel at(const Image& picture, int x, int y) {
    return picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
}

TEST(SmoothViews, AViewIntoAWiderBufferSmoothsAsItsPicture) {
    const Image picture = staircase();
    const std::vector<Pixel> buffer = widened(picture, 8);
    const auto fromView = pixsmooth::smooth(ImageView(5, 5, buffer.data(), 8));
    const auto fromPicture = pixsmooth::smooth(picture);
    ASSERT_TRUE(fromView.ok()) << fromView.detail;
    ASSERT_TRUE(fromPicture.ok());
    EXPECT_EQ(fromView.value.width, 5);
    EXPECT_EQ(fromView.value.pixels, fromPicture.value.pixels);
    // The comparison with the plain picture would also pass if both calls went wrong in the same
    // way, so two blends worked out by hand are checked as well.
    EXPECT_EQ(at(fromView.value, 2, 2), Pixel(209, 209, 209));
    EXPECT_EQ(at(fromView.value, 2, 1), Pixel(45, 45, 45));
    // The frame keeps its colours.
    EXPECT_EQ(at(fromView.value, 4, 0), black);
    EXPECT_EQ(at(fromView.value, 0, 4), white);
}

TEST(SmoothViews, SmoothIntoWritesTheTargetsRowsAndLeavesItsPadding) {
    const Image picture = staircase();
    // The source has a stride of 7 and the target one of 9. Rows stepped with the wrong one of the
    // two would land in the wrong place from row 1 on.
    const std::vector<Pixel> source = widened(picture, 7);
    constexpr std::size_t stride = 9;
    // The target starts out in a colour that the staircase does not contain, so a write beyond
    // column 4 shows up in the padding check below.
    std::vector<Pixel> target(stride * 5, Pixel(1, 2, 3, 4));
    const auto counted = pixsmooth::smoothInto(ImageView(5, 5, source.data(), 7),
                                               MutableImageView(5, 5, target.data(), stride));
    ASSERT_TRUE(counted.ok()) << counted.detail;
    EXPECT_EQ(counted.value.colors, 2u);
    EXPECT_FALSE(counted.value.doubledWidth);
    const Image expected = pixsmooth::smooth(picture).value;
    for (int y = 0; y < 5; ++y) {
        const auto row = target.begin() + std::ptrdiff_t(std::size_t(y) * stride);
        EXPECT_EQ(std::vector<Pixel>(row, row + 5),
                  std::vector<Pixel>(expected.pixels.begin() + y * 5,
                                     expected.pixels.begin() + y * 5 + 5))
            << "row " << y;
        // Pixels 5 to 8 of each target row are padding and must still hold the starting colour.
        // The last row has its four as well, since the buffer is 9 * 5 = 45 pixels long.
        EXPECT_EQ(std::vector<Pixel>(row + 5, row + std::ptrdiff_t(stride)),
                  std::vector<Pixel>(stride - 5, Pixel(1, 2, 3, 4)))
            << "padding of row " << y;
    }
    EXPECT_EQ(target[2 * stride + 2], Pixel(209, 209, 209));
}

// The padding is no colour of the picture.
TEST(SmoothViews, ColorsAreCountedWithinTheView) {
    // A stride of 6 leaves one blue pixel after each row. Reading it would raise the count from 2
    // to 3.
    const std::vector<Pixel> buffer = widened(staircase(), 6);
    const auto counted = pixsmooth::countColors(ImageView(5, 5, buffer.data(), 6));
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value.colors, 2u);
    EXPECT_FALSE(counted.value.doubledWidth);

    // Here the padding colour belongs to the picture. The rows are white, white, black, black and
    // black, black, blue, blue: three colours, and both pairs of columns match in each row, which
    // is what sets doubledWidth.
    const Image doubled{4, 2, {white, white, black, black, black, black, padding, padding}};
    const auto pairs = pixsmooth::countColors(doubled);
    ASSERT_TRUE(pairs.ok());
    EXPECT_EQ(pairs.value.colors, 3u);
    EXPECT_TRUE(pairs.value.doubledWidth);
}

TEST(SmoothViews, ViewsThatAreNotValidAreRefused) {
    const std::vector<Pixel> pixels(30, white);
    std::vector<Pixel> target(30);
    // Each entry has one thing wrong with it. The last gives 30 pixels to a size of 3 x 3, which
    // needs 9, so a surplus is refused just as a shortage would be. The same views go through
    // smooth, countColors and encode, which must agree on them.
    const std::vector<std::pair<std::string, ImageView>> pictures = {
        {"stride below the width", ImageView(5, 5, pixels.data(), 4)},
        {"no pixels", ImageView(2, 2, nullptr)},
        {"negative side", ImageView(-1, 2, pixels.data())},
        {"side above the largest", ImageView(pixsmooth::largestSide + 1, 1, pixels.data())},
        {"pixels not matching an image's size", Image{3, 3, pixels}},
    };
    for (const auto& [name, view] : pictures) {
        EXPECT_EQ(pixsmooth::smooth(view).failure, Failure::InvalidArgument) << name;
        EXPECT_EQ(pixsmooth::countColors(view).failure, Failure::InvalidArgument) << name;
        EXPECT_EQ(pixsmooth::encode(view, pixsmooth::Format::Tga).failure, Failure::InvalidArgument)
            << name;
    }
    const ImageView picture(5, 5, pixels.data());
    // The picture is valid here and only the target is at fault. The last entry points at the
    // source's own pixels, which are const: the refusal has to come before the first write,
    // because writing to them would be undefined behaviour.
    const std::vector<std::pair<std::string, MutableImageView>> targets = {
        {"another size", MutableImageView(5, 4, target.data())},
        {"stride below the width", MutableImageView(5, 5, target.data(), 3)},
        {"the picture's own pixels", MutableImageView(5, 5, const_cast<Pixel*>(pixels.data()))},
    };
    for (const auto& [name, view] : targets) {
        EXPECT_EQ(pixsmooth::smoothInto(picture, view).failure, Failure::InvalidArgument) << name;
    }
    EXPECT_EQ(pixsmooth::smooth(picture, {.preset = pixsmooth::lastPreset + 1}).failure,
              Failure::InvalidArgument);
    // A picture with a side of 0 has no pixels, so a null pointer is accepted for it, unlike the 2
    // x 2 view above.
    EXPECT_TRUE(pixsmooth::smooth(ImageView(0, 3, nullptr)).ok());
}

// 300 colours, each a pixel of its own.
Image threeHundredColors() {
    Image picture{20, 15, {}};
    for (int i = 0; i < 300; ++i) {
        // The red value wraps at 256 and green takes the carry: i = 255 gives (255, 0, 7), i = 256
        // gives (0, 1, 7) and the last, i = 299, gives (43, 1, 7). No two pixels are alike.
        picture.pixels.emplace_back(i % 256, i / 256, 7);
    }
    return picture;
}

TEST(SmoothColors, TooManyColorsComeBackWithTheirCount) {
    const Image picture = threeHundredColors();
    const auto smoothed = pixsmooth::smooth(picture);
    std::vector<Pixel> target(picture.pixels.size());
    const auto into = pixsmooth::smoothInto(picture, MutableImageView(20, 15, target.data()));
    for (const pixsmooth::FailureCause& cause : {smoothed.cause, into.cause}) {
        EXPECT_EQ(cause.field, "colors");
        // The cause must hold the full count of 300, so counting cannot stop at the first colour
        // over the limit.
        EXPECT_EQ(cause.value, 300u);
        EXPECT_TRUE(cause.format.empty());
    }
    EXPECT_EQ(smoothed.failure, Failure::TooManyColors);
    EXPECT_EQ(into.failure, Failure::TooManyColors);
    EXPECT_EQ(pixsmooth::failureText(smoothed), "More than 256 colors (300 colors found)");
    EXPECT_EQ(pixsmooth::failureText(into), "More than 256 colors (300 colors found)");
    // The limit of 256 belongs to smoothing. Counting the same picture succeeds and gives the same
    // number.
    const auto counted = pixsmooth::countColors(picture);
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value.colors, 300u);
    EXPECT_FALSE(counted.value.doubledWidth);
}

// A big picture of a few colours: stripes of four rows.
Image bigPicture() {
    constexpr int side = 4096;
    Image picture{side, side, std::vector<Pixel>(std::size_t(side) * side, black)};
    for (int y = 0; y < side; ++y) {
        if (y % 8 < 4) {
            // The white part of a row is 2048 to 2054 pixels long, depending on y % 7: row 0 has
            // 2048 and row 1 has 2049. The ends of the stripes are therefore uneven and give the
            // filter edges to work on.
            std::fill_n(picture.pixels.begin() + std::ptrdiff_t(y) * side, side / 2 + y % 7, white);
        }
    }
    return picture;
}

// From several threads, one call at a time, rising to 1.
TEST(SmoothProgress, RisesToOneOneCallAtATime) {
    const Image picture = bigPicture();
    std::vector<double> shares;
    std::atomic<int> inside{0};
    bool overlapped = false;
    const auto smoothed = pixsmooth::smooth(picture, {.threads = 4, .progress = [&](double done) {
                                                          // fetch_add returns the value from before the call,
                                                          // so anything but 0 means that another call is still
                                                          // inside. Only this counter is atomic; the flag and
                                                          // the vector are plain and depend on the calls
                                                          // coming one at a time.
                                                          overlapped |= inside.fetch_add(1) != 0;
                                                          shares.push_back(done);
                                                          inside.fetch_sub(1);
                                                          return true;
                                                      }});
    ASSERT_TRUE(smoothed.ok());
    EXPECT_FALSE(overlapped);
    ASSERT_GT(shares.size(), 100u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.front(), 0.0);
    // The last share has to be exactly 1, not a sum of fractions that comes close to it.
    EXPECT_EQ(shares.back(), 1.0);
    // The number of threads must not change the result: four threads and one give the same pixels.
    EXPECT_EQ(smoothed.value.pixels, pixsmooth::smooth(picture, {.threads = 1}).value.pixels);
}

TEST(SmoothProgress, FalseCancels) {
    const Image picture = bigPicture();
    int calls = 0;
    // Returns true for the first two calls and false on the third. Calls made after that would
    // still be counted.
    const auto stop = [&calls](double) { return ++calls < 3; };
    for (const unsigned threads : {1u, 0u}) {
        calls = 0;
        const auto smoothed = pixsmooth::smooth(picture, {.threads = threads, .progress = stop});
        EXPECT_EQ(smoothed.failure, Failure::Cancelled);
        // Exactly three calls: once the callback has returned false it must not be called again,
        // with either thread setting.
        EXPECT_EQ(calls, 3);
        EXPECT_TRUE(smoothed.value.pixels.empty());
    }
    std::vector<Pixel> target(picture.pixels.size());
    calls = 0;
    EXPECT_EQ(pixsmooth::smoothInto(picture, MutableImageView(4096, 4096, target.data()),
                                    {.progress = stop})
                  .failure,
              Failure::Cancelled);
}

TEST(SmoothProgress, APictureOfAFewRowsGivesNoCalls) {
    int calls = 0;
    const auto smoothed = pixsmooth::smooth(staircase(), {.progress = [&calls](double) {
                                                ++calls;
                                                // Returning false makes a stray call show twice, in
                                                // the count and as a cancelled result.
                                                return false;
                                            }});
    EXPECT_TRUE(smoothed.ok());
    EXPECT_EQ(calls, 0);
}

TEST(Presets, AreFoundByNameInAnyCase) {
    const std::vector<std::pair<std::string, int>> names = {
        {"soft", 1}, {"STANDARD", 2}, {"Crisp", 3}, {"strong", 4}, {"aLiAs", 5}};
    for (const auto& [name, number] : names) {
        const auto preset = pixsmooth::presetNamed(name);
        ASSERT_TRUE(preset.ok()) << name;
        EXPECT_EQ(preset.value.number, number) << name;
    }
    // Near misses: a name cut short, one with a letter too many, one with a trailing space, and a
    // preset's number as text. The whole name must match, and spaces are not trimmed.
    for (const std::string name : {"", "cris", "crispy", "standard ", "2"}) {
        const auto preset = pixsmooth::presetNamed(name);
        EXPECT_EQ(preset.failure, Failure::InvalidArgument) << name;
        EXPECT_EQ(preset.cause.field, "preset") << name;
    }
}

// Storage that held other bytes before, so that a pixel left as it found
// them would show.
TEST(Pixels, StartTransparentBlack) {
    EXPECT_EQ(Pixel{}, Pixel(0, 0, 0, 0));
    alignas(Pixel) unsigned char storage[sizeof(Pixel)] = {1, 2, 3, 4};
    // Without parentheses or braces this is default-initialisation, which would leave the bytes 1,
    // 2, 3, 4 in place if Pixel did not set its own members. Writing Pixel{} here would not test
    // that.
    const Pixel* defaulted = ::new (static_cast<void*>(storage)) Pixel;
    EXPECT_EQ(*defaulted, Pixel(0, 0, 0, 0));
    constexpr std::size_t count = 1000;
    { std::vector<Pixel> used(count, Pixel(9, 9, 9, 9)); }
    // The block above has just freed a buffer of the same size filled with nines, which the
    // allocator may hand out again here. The check holds whichever memory is returned.
    const std::vector<Pixel> fresh(count);
    EXPECT_EQ(fresh, std::vector<Pixel>(count, Pixel(0, 0, 0, 0)));
}

TEST(Library, TellsItsVersionAndCores) {
    // The library's text is compared with the macros of the header this test was built with, so a
    // header and a library of different versions fail here.
    EXPECT_EQ(pixsmooth::versionText(), "pixsmooth " + std::to_string(PIXSMOOTH_VERSION_MAJOR) +
                                            "." + std::to_string(PIXSMOOTH_VERSION_MINOR) + "." +
                                            std::to_string(PIXSMOOTH_VERSION_PATCH));
    EXPECT_EQ(PIXSMOOTH_VERSION_MAJOR, 2);
    EXPECT_GE(pixsmooth::usableCores(), 1u);
}

} // namespace
