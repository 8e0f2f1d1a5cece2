// SPDX-License-Identifier: MIT
// Writes arbitrary bytes to a file and holds the TGA band reader to the
// whole-file reader under three policies: either the band reader declines
// the file, or it gives the whole-file reader's pixels in bands of one row
// (read bottom band first), of seven rows, of a height that does not divide
// the picture and of all rows at once, each band's stored rows (where it
// offers them) agreeing with its pixels. It must take every file it can read
// so: one of uncompressed true-colour or grey rows that the whole-file
// reader reads. The whole-file reader must in turn agree with the decoder of
// the same bytes in memory. Besides the sanitizers' own checks it aborts
// when one of these properties breaks.

#include "scratch_folder.hpp"
#include "tga/tga_band_reader.hpp"
#include "tga/tga_format.hpp"
#include "tga/tga_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Failure;
using pixsmooth::Pixel;
using Bytes = std::span<const std::uint8_t>;

// Not a colour the readers give with alpha 255, so a pixel left unwritten
// shows; a band reader that writes past its band trips the sanitizer.
const Pixel unwritten(1, 2, 3, 254);
constexpr int sevenRows = 7;

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

std::uint32_t byteSum(Bytes input) {
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : input) {
        sum += byte;
    }
    return sum;
}

// The any policy with the library's limit, the classic policy, and the any
// policy with a limit that the bytes choose, about as often below a small
// picture's pixels as above them.
std::array<tga::Policy, 3> policiesFor(Bytes input) {
    const std::uint64_t smallLimit = std::uint64_t{byteSum(input) % 4096} * 4;
    return {tga::Policy{}, tga::classicPolicy, tga::Policy{pixsmooth::TgaPolicy::Any, smallLimit}};
}

// What the header says, read here from its bytes.
struct Stored {
    unsigned imageType = 0;
    unsigned depth = 0;
    bool rightToLeft = false;
};

Stored storedKind(Bytes input) {
    if (input.size() < tga::headerSize) {
        return {};
    }
    return {input[tga::imageTypeOffset], input[tga::pixelDepthOffset],
            (input[tga::descriptorOffset] & tga::descriptorRightToLeft) != 0};
}

// Where the band reader must take the file: uncompressed true colour or
// grey rows, all of them there, read by the whole-file reader.
bool readsInBands(Bytes input, const pixsmooth::Result<tga::BufferedPicture>& whole) {
    const unsigned type = storedKind(input).imageType;
    return whole.ok() && (type == tga::trueColorType || type == tga::greyType) &&
           whole.value.width > 0 && whole.value.height > 0;
}

// A band's stored rows, where the reader offers them (24-bit rows stored
// left to right, and only those), hold its pixels' colours.
void requireStoredRowsAgree(const tga::BandReader& reader, Bytes input,
                            const std::vector<std::uint8_t>& stored, int rowCount,
                            std::span<const Pixel> pixels) {
    const Stored kind = storedKind(input);
    const bool offered = kind.depth == 24 && !kind.rightToLeft;
    const int width = reader.width();
    for (int row = 0; row < rowCount; ++row) {
        const std::uint8_t* bgr = reader.bgrRow(stored, rowCount, row);
        require((bgr != nullptr) == offered, "stored rows offered for 24-bit left-to-right rows");
        for (int x = 0; bgr != nullptr && x < width; ++x) {
            const Pixel& pixel = pixels[std::size_t(row) * width + x];
            const std::uint8_t* bytes = bgr + std::size_t(3) * x;
            require(bytes[0] == pixel.blue && bytes[1] == pixel.green && bytes[2] == pixel.red,
                    "a stored row holds its band's colours");
        }
    }
}

// The top row of each band of `bandHeight` rows, bottom band first when
// `bottomFirst`: the passes' threads read bands in any order.
std::vector<int> bandStarts(int height, int bandHeight, bool bottomFirst) {
    std::vector<int> starts;
    for (int row = 0; row < height; row += bandHeight) {
        starts.push_back(row);
    }
    if (bottomFirst) {
        std::reverse(starts.begin(), starts.end());
    }
    return starts;
}

// The picture read in bands of `bandHeight` rows, one stored-row buffer
// kept across bands and readings as the passes' threads keep theirs.
std::vector<Pixel> readInBands(const tga::BandReader& reader, Bytes input, int bandHeight,
                               bool bottomFirst, std::vector<std::uint8_t>& stored) {
    const int width = reader.width();
    const int height = reader.height();
    std::vector<Pixel> picture(std::size_t(width) * height, unwritten);
    for (const int first : bandStarts(height, bandHeight, bottomFirst)) {
        const int rows = std::min(bandHeight, height - first);
        std::vector<Pixel> band(std::size_t(width) * rows, unwritten);
        require(reader.readRows(first, rows, band, stored) == Failure::None,
                "a band of a file the band reader took reads");
        requireStoredRowsAgree(reader, input, stored, rows, band);
        std::copy(band.begin(), band.end(), picture.begin() + std::ptrdiff_t(first) * width);
    }
    return picture;
}

void requireSameAsWhole(Bytes input, const tga::Policy& policy, const std::string& path) {
    const auto whole = tga::readTgaFile(path, policy);
    const auto inMemory = tga::decodeTga(input, policy);
    require(whole.failure == inMemory.failure && whole.detail == inMemory.detail,
            "the file read as its bytes in memory decode: failure");
    require(!whole.ok() || std::equal(whole.value.pixels.begin(), whole.value.pixels.end(),
                                      inMemory.value.pixels.begin(), inMemory.value.pixels.end()),
            "the file read as its bytes in memory decode: pixels");

    const std::optional<tga::BandReader> reader = tga::BandReader::open(path, policy);
    if (!reader) {
        require(!readsInBands(input, whole), "the band reader takes uncompressed rows that read");
        return;
    }
    require(readsInBands(input, whole), "the band reader takes only uncompressed rows that read");
    const int height = reader->height();
    require(reader->width() == whole.value.width && height == whole.value.height,
            "the band reader's size");
    const Pixel* expected = whole.value.pixels.data();
    const std::size_t count = whole.value.pixels.size();
    // Whatever a reading before left in it.
    std::vector<std::uint8_t> stored(3, 0xa5);
    const std::array<std::pair<int, bool>, 4> readings = {
        {{1, true}, {sevenRows, false}, {height / 2 + 1, false}, {height, false}}};
    for (const auto& [bandHeight, bottomFirst] : readings) {
        const std::vector<Pixel> banded =
            readInBands(*reader, input, bandHeight, bottomFirst, stored);
        require(std::equal(banded.begin(), banded.end(), expected, expected + count),
                "the bands give the whole file's pixels");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::ScratchFolder folder;
    const Bytes input(data, size);
    const std::string path = folder.write("input.tga", input);
    for (const tga::Policy& policy : policiesFor(input)) {
        requireSameAsWhole(input, policy, path);
    }
    return 0;
}
