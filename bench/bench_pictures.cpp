// SPDX-License-Identifier: MIT
#include "bench_pictures.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

// A small generator with a fixed sequence on every platform, so the pictures
// are the same wherever the benchmark runs.
class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Only the fixed step is stored and the mixing works on a copy; the step is odd, so the
        // state takes all 2^64 values before it repeats.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // Both ends are included: between(3, 7) is 3 + below(5), so 3 to 7. `low` must not exceed
    // `high`, since below() divides by its bound and needs at least 1.
    int between(int low, int high) { return low + below(high - low + 1); }

  private:
    std::uint64_t state_;
};

constexpr int artColorCount = 256;

// 256 distinct colours spread over the colour cube.
std::uint32_t artColor(int index) {
    const std::uint32_t red = (index * 37 + 11) & 0xFF;
    const std::uint32_t green = (index * 101 + 53) & 0xFF;
    // Blue is the index itself, which makes the colours distinct. It is not masked, so `index` has
    // to stay within 0 to 255 or it would spill into green. Index 1 gives red 48, green 154 and
    // blue 1: 0x309A01.
    const std::uint32_t blue = static_cast<std::uint32_t>(index);
    return (red << 16) | (green << 8) | blue;
}

enum class ShapeKind { Rectangle, Diamond, Disc, Slope };

struct Shape {
    ShapeKind kind;
    int centreX;
    int centreY;
    int radiusX;
    // Diamond and Disc use `radiusX` in both directions and ignore this one.
    int radiusY;
};

// Whether (x, y) lies inside the shape; every kind is a convex region whose
// boundary is straight, 45 degree, curved or of slope 1:2.
bool inside(const Shape& shape, int x, int y) {
    const int dx = std::abs(x - shape.centreX);
    const int dy = std::abs(y - shape.centreY);
    switch (shape.kind) {
    case ShapeKind::Rectangle:
        return dx <= shape.radiusX && dy <= shape.radiusY;
    case ShapeKind::Diamond:
        return dx + dy <= shape.radiusX;
    case ShapeKind::Disc:
        return dx * dx + dy * dy <= shape.radiusX * shape.radiusX;
    case ShapeKind::Slope:
        // `radiusY` cuts off the upper and lower tips: with radii 40 and 10, the row at dy = 10
        // still reaches dx = 20, so the top is a flat edge 41 pixels wide.
        return dx + 2 * dy <= shape.radiusX && dy <= shape.radiusY;
    }
    return false;
}

// The one-pixel outline: inside, with a 4-neighbour outside.
bool onOutline(const Shape& shape, int x, int y) {
    return !inside(shape, x - 1, y) || !inside(shape, x + 1, y) || !inside(shape, x, y - 1) ||
           !inside(shape, x, y + 1);
}

void drawShape(RgbPicture& picture, const Shape& shape, std::uint32_t fill, std::uint32_t outline,
               std::uint32_t dither, bool dithered) {
    const int left = std::max(0, shape.centreX - shape.radiusX);
    const int right = std::min(picture.width - 1, shape.centreX + shape.radiusX);
    // Diamonds and discs reach `radiusX` rows up and down, so the larger radius has to bound the
    // rows.
    const int top = std::max(0, shape.centreY - std::max(shape.radiusX, shape.radiusY));
    const int bottom =
        std::min(picture.height - 1, shape.centreY + std::max(shape.radiusX, shape.radiusY));
    for (int y = top; y <= bottom; ++y) {
        std::uint32_t* row = picture.pixels.data() + std::size_t(y) * picture.width;
        for (int x = left; x <= right; ++x) {
            if (!inside(shape, x, y)) {
                continue;
            }
            // The outline follows the shape's geometry, not the clipped box, so a shape cut off by
            // the picture's border gets no outline along the cut.
            if (onOutline(shape, x, y)) {
                row[x] = outline;
            } else {
                row[x] = dithered && (x + y) % 2 == 0 ? dither : fill;
            }
        }
    }
}

// Wide horizontal bands of flat colour behind the shapes.
void drawBackground(RgbPicture& picture) {
    constexpr int bandHeight = 96;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t color = artColor((y / bandHeight) % artColorCount);
        std::fill_n(picture.pixels.begin() + std::ptrdiff_t(y) * picture.width, picture.width,
                    color);
    }
}

} // namespace

// Both sides must be at least 1, since they bound the random centres. All draws come from one
// sequence, so adding, removing or reordering one changes the shapes after it, and timings no
// longer compare with earlier ones.
RgbPicture pixelArt(int width, int height) {
    RgbPicture picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    drawBackground(picture);
    SplitMix random(20240601);
    constexpr long long pixelsPerShape = 9000;
    // At least 256 shapes let `i % artColorCount` reach every fill index; 4096 x 4096 pixels give
    // 16777216 / 9000 = 1864. The cast comes first so that the product is taken in 64 bits.
    const long long shapeCount =
        std::max<long long>(artColorCount, static_cast<long long>(width) * height / pixelsPerShape);
    for (long long i = 0; i < shapeCount; ++i) {
        Shape shape;
        // The 4 is the number of ShapeKind values and has to change with them.
        shape.kind = static_cast<ShapeKind>(random.below(4));
        shape.centreX = random.below(width);
        shape.centreY = random.below(height);
        shape.radiusX = random.between(12, 90);
        shape.radiusY = random.between(8, shape.radiusX);
        // Every colour is used as a fill, so the picture holds all 256.
        const int fillIndex = static_cast<int>(i % artColorCount);
        const std::uint32_t fill = artColor(fillIndex);
        // Offsets of 128 and 1 keep the three colours apart: fill 200 gets outline 72 and dither
        // 201, fill 255 gets 127 and 0.
        const std::uint32_t outline = artColor((fillIndex + 128) % artColorCount);
        const std::uint32_t dither = artColor((fillIndex + 1) % artColorCount);
        const bool dithered = random.below(12) == 0;
        drawShape(picture, shape, fill, outline, dither, dithered);
    }
    return picture;
}

RgbPicture doubledInWidth(const RgbPicture& picture) {
    RgbPicture doubled{picture.width * 2, picture.height,
                       std::vector<std::uint32_t>(picture.pixels.size() * 2)};
    // One loop is enough because rows lie end to end: at width 3, pixel 5 (row 1, column 2) goes
    // to 10 and 11, which are row 1, columns 4 and 5 at width 6.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        doubled.pixels[2 * i] = picture.pixels[i];
        doubled.pixels[2 * i + 1] = picture.pixels[i];
    }
    return doubled;
}

RgbPicture randomPixels(int width, int height, int colorCount) {
    RgbPicture picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    SplitMix random(static_cast<std::uint64_t>(colorCount) * 7919);
    for (auto& pixel : picture.pixels) {
        pixel = artColor(random.below(colorCount));
    }
    return picture;
}

RgbPicture diagonalStripes(int width, int height, int colorCount) {
    RgbPicture picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels[std::size_t(y) * width + x] = artColor((x + y) % colorCount);
        }
    }
    return picture;
}

// `size` must be at least 8: at 7 the range for `radiusX` would run from 2 to 1, which is empty.
RgbPicture sprite(int size, std::uint64_t seed) {
    constexpr int spriteColorCount = 16;
    constexpr std::uint32_t background = 0x204060;
    RgbPicture picture{size, size,
                       std::vector<std::uint32_t>(std::size_t(size) * size, background)};
    SplitMix random(seed * 2654435761u + 17);
    const int shapeCount = random.between(3, 7);
    for (int i = 0; i < shapeCount; ++i) {
        Shape shape;
        shape.kind = static_cast<ShapeKind>(random.below(4));
        // Centres go no further right than the middle, because the mirroring below overwrites the
        // right half. At size 32 they lie in columns 8 to 16.
        shape.centreX = random.between(size / 4, size / 2);
        shape.centreY = random.between(size / 4, size * 3 / 4);
        shape.radiusX = random.between(size / 16 + 2, size / 4);
        shape.radiusY = random.between(size / 16 + 1, shape.radiusX);
        // Colour 0 is the background's place in the palette; 1 to 15 fill.
        const std::uint32_t fill = artColor(1 + random.below(spriteColorCount - 2));
        // Fills take indices 1 to 14, so 15 is left for the outlines.
        const std::uint32_t outline = artColor(spriteColorCount - 1);
        // Only one argument draws a number: C++ leaves the evaluation order of arguments open, so
        // two draws in one call could swap between compilers.
        drawShape(picture, shape, fill, outline, artColor(1), random.below(6) == 0);
    }
    for (int y = 0; y < size; ++y) {
        std::uint32_t* row = picture.pixels.data() + std::size_t(y) * size;
        // With size 5, columns 0 and 1 go to 4 and 3 and the middle column stays. Source and
        // target do not overlap, as reverse_copy requires.
        std::reverse_copy(row, row + size / 2, row + size - size / 2);
    }
    return picture;
}

double mixedNeighbourhoodShare(const RgbPicture& picture) {
    long long mixed = 0;
    long long total = 0;
    const int w = picture.width;
    for (int y = 1; y + 1 < picture.height; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            const std::uint32_t centre = picture.pixels[std::size_t(y) * w + x];
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    uniform &= picture.pixels[std::size_t(y + dy) * w + x + dx] == centre;
                }
            }
            mixed += uniform ? 0 : 1;
            ++total;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(mixed) / total;
}

void writeTga(const std::filesystem::path& path, const RgbPicture& picture) {
    std::array<std::uint8_t, 18> header{};
    header[2] = 2; // uncompressed true colour
    // Each side takes two bytes, low byte first: 4096 is stored as 0, 16. Sides above 65535 do not
    // fit.
    header[12] = static_cast<std::uint8_t>(picture.width & 0xFF);
    header[13] = static_cast<std::uint8_t>(picture.width >> 8);
    header[14] = static_cast<std::uint8_t>(picture.height & 0xFF);
    header[15] = static_cast<std::uint8_t>(picture.height >> 8);
    header[16] = 24;
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.reserve(header.size() + picture.pixels.size() * 3);
    // The last header byte stays 0, which in TGA puts the origin at the bottom left, so the rows
    // have to be written from the bottom up.
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t rgb = picture.pixels[std::size_t(y) * picture.width + x];
            bytes.push_back(static_cast<std::uint8_t>(rgb));
            bytes.push_back(static_cast<std::uint8_t>(rgb >> 8));
            bytes.push_back(static_cast<std::uint8_t>(rgb >> 16));
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open stays failed through write(), so this check covers both.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<BenchPicture> benchPictures(int scale) {
    std::vector<BenchPicture> pictures;
    RgbPicture art = pixelArt(4096 / scale, 4096 / scale);
    RgbPicture doubled = doubledInWidth(art);
    // The names keep the full-size side whatever the scale: at scale 4, art4096 is 1024 pixels
    // wide. The doubled picture has to be made before this move empties `art`.
    pictures.push_back({"art4096", std::move(art)});
    pictures.push_back({"art4096_doubled", std::move(doubled)});
    pictures.push_back({"random2048_256", randomPixels(2048 / scale, 2048 / scale, 256)});
    pictures.push_back({"random2048_2", randomPixels(2048 / scale, 2048 / scale, 2)});
    pictures.push_back({"stripes2048_3", diagonalStripes(2048 / scale, 2048 / scale, 3)});
    pictures.push_back({"checker2048_2", diagonalStripes(2048 / scale, 2048 / scale, 2)});
    return pictures;
}

double median(std::vector<double> values) {
    // Sorts its own copy, so the caller's order is kept. `values` must not be empty, or middle - 1
    // would wrap around. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<std::pair<std::string, std::string>> optionPairs(int argc, char** argv) {
    // argc counts the program's name too, so complete pairs make it odd; with an even count the
    // last argument is an option without a value.
    if (argc % 2 == 0) {
        throw std::invalid_argument(std::string("no value after ") + argv[argc - 1]);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 1; i + 1 < argc; i += 2) {
        pairs.emplace_back(argv[i], argv[i + 1]);
    }
    return pairs;
}

} // namespace bench
