// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;
using testing_support::pixelsOfOutput;
using testing_support::readFile;

// Runs the built tool as a separate process on small pictures and compares the files it writes
// with expected pixels. Each test builds its picture in memory, hands it to run(), which stores it
// as pic.tga and starts the tool in that folder, then reads the outputs back from result/.
// filtered() reads what the last run left there, so it has to come after run(). GoogleTest makes a
// new fixture for each test, so no outputs carry over from one test to another.
class EndToEnd : public testing::Test {
  protected:
    // The tool does not create result/ itself; without the folder both saves would end in an error
    // message.
    void SetUp() override { fs::create_directory(folder.path() / "result"); }

    testing_support::RunResult run(int width, int height, const std::vector<Pixel>& pixels) {
        testing_support::writeFile(folder.path() / "pic.tga",
                                   testing_support::tgaOf(width, height, pixels).bytes());
        return testing_support::runTool(folder.path(), {"pic.tga"});
    }

    std::vector<Pixel> filtered() const {
        return pixelsOfOutput(readFile(folder.path() / "result/pic_filtered.tga"));
    }

    testing_support::TemporaryFolder folder;
};

// Compares colours and fourth bytes alike.
void expectSamePixels(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected) {
    // The loop indexes both vectors by the size of the first, so unequal sizes must stop here.
    // ASSERT_EQ leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i] == expected[i])
            << "pixel " << i << ": " << int(actual[i].red) << "," << int(actual[i].green) << ","
            << int(actual[i].blue) << "," << int(actual[i].alpha);
    }
}

TEST_F(EndToEnd, StaircaseIsSmoothedAlongTheDiagonal) {
    const Pixel white(255, 255, 255);
    const Pixel black(0, 0, 0);
    std::vector<Pixel> pixels;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            pixels.push_back(x <= y ? white : black);
        }
    }
    // The exit code is 0 even when a save fails, so empty output is the sign that both files were
    // written.
    ASSERT_EQ(run(5, 5, pixels).output, "");
    const Pixel light(209, 209, 209);
    const Pixel dark(45, 45, 45);
    std::vector<Pixel> expected = pixels;
    // Indices are 5 * y + x: 6 is (1, 1), on the white side of the edge, and 7 is (2, 1), on the
    // black side. These nine are the inner pixels; the border keeps its input colours.
    const std::vector<std::pair<int, Pixel>> blended = {{6, light},  {7, dark},   {8, black},
                                                        {11, white}, {12, light}, {13, dark},
                                                        {16, white}, {17, white}, {18, light}};
    for (const auto& [index, color] : blended) {
        expected[index] = color;
    }
    expectSamePixels(filtered(), expected);
}

TEST_F(EndToEnd, CrossDoubledInWidthUsesStepTwo) {
    const Pixel blue(20, 20, 120);
    const Pixel red(200, 40, 40);
    std::vector<Pixel> pixels;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            pixels.push_back(y == 2 || y == 3 || x == 2 || x == 3 ? red : blue);
        }
    }
    ASSERT_EQ(run(6, 6, pixels).output, "");
    std::vector<Pixel> expected = pixels;
    // The four pixels where the bars cross, (2, 2) to (3, 3). Their colour is 70% red and 30%
    // blue: 0.7 * 200 + 0.3 * 20 = 146.
    for (int index : {14, 15, 20, 21}) {
        expected[index] = Pixel(146, 34, 64);
    }
    expectSamePixels(filtered(), expected);
}

// Pictures doubled in width that are not square: the run must filter them
// with the step of two, as the library does. With an odd width, whose last
// column is in no pair, a width taken for the height shifts the pairs.
TEST_F(EndToEnd, NonSquarePicturesDoubledInWidthMatchTheLibrary) {
    const Pixel blue(20, 20, 120);
    const Pixel red(200, 40, 40);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{8, 4}, {4, 10}, {9, 4}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<Pixel> pixels;
        // Taking y % 3 restarts the staircase every three rows; otherwise the lower rows of the 4
        // x 10 picture would all be red.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A staircase of pairs: red below the diagonal x / 2 = y.
                pixels.push_back(x / 2 <= y % 3 ? red : blue);
            }
        }
        // The three sizes share one folder, so after a failed run filtered() could read the
        // previous size's picture.
        ASSERT_EQ(run(width, height, pixels).output, "");
        const auto expected = pixsmooth::smooth(pixsmooth::Image{width, height, pixels});
        ASSERT_TRUE(expected.ok());
        expectSamePixels(filtered(), expected.value.pixels);
    }
}

TEST_F(EndToEnd, SingleColourPictureComesOutUnchanged) {
    const std::vector<Pixel> pixels(7 * 4, Pixel(12, 34, 56));
    ASSERT_EQ(run(7, 4, pixels).output, "");
    expectSamePixels(filtered(), pixels);
    expectSamePixels(pixelsOfOutput(readFile(folder.path() / "result/pic.tga")), pixels);
}

std::vector<Pixel> picturesOfColours(int colours) {
    std::vector<Pixel> pixels;
    for (int n = 0; n < colours; ++n) {
        // Red holds the low byte and green the rest, so colours stay distinct past 256: 255 gives
        // (255, 0, 99) and 256 gives (0, 1, 99).
        pixels.emplace_back(n & 0xFF, n >> 8, 99);
    }
    return pixels;
}

TEST_F(EndToEnd, TwoHundredFiftySixColoursAreAccepted) {
    const std::vector<Pixel> pixels = picturesOfColours(256);
    const auto run256 = run(16, 16, pixels);
    EXPECT_EQ(run256.output, "");
    // Every neighbourhood holds nine different colours, each at a single
    // position, which has no weight: every pixel keeps its colour.
    expectSamePixels(filtered(), pixels);
    expectSamePixels(pixelsOfOutput(readFile(folder.path() / "result/pic.tga")), pixels);
}

TEST_F(EndToEnd, TheTwoHundredFiftySeventhColourEndsTheRun) {
    const auto run257 = run(257, 1, picturesOfColours(257));
    EXPECT_EQ(run257.output, "Error: More than 256 colors\n");
    EXPECT_EQ(run257.exitCode, 0);
    // The run ends before either output appears, even the unfiltered copy.
    EXPECT_TRUE(fs::is_empty(folder.path() / "result"));
}

TEST_F(EndToEnd, EveryFilteredPixelIsOpaque) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < 8 * 6; ++i) {
        // With eight pixels to a row, the yellow ones move right by one on each row, at x = 0, 3,
        // 6 and then 1, 4, 7, which gives diagonal stripes.
        pixels.push_back(i % 3 == 0 ? Pixel(255, 255, 0) : Pixel(0, 0, 90));
    }
    ASSERT_EQ(run(8, 6, pixels).output, "");
    for (const Pixel& pixel : filtered()) {
        EXPECT_EQ(pixel.alpha, 255);
    }
}

} // namespace
