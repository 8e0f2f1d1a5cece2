// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tga/tga_bands.hpp"
#include "tga/tga_header.hpp"
#include "tga/tga_reader.hpp"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pixsmooth::detail;

namespace {

using testing_support::TgaFile;
using tga::headerSize;

// Flattens pixels to four bytes each, red first, so a whole picture can be compared with a plain
// list of numbers. A file stores blue first, so the stored bytes 1, 2, 3 are expected here as 3,
// 2, 1 and then the fourth byte. Taking a span lets it serve both Image and BufferedPicture.
std::vector<std::uint8_t> bytesOf(std::span<const Pixel> pixels) {
    std::vector<std::uint8_t> bytes;
    for (const Pixel& pixel : pixels) {
        bytes.insert(bytes.end(), {pixel.red, pixel.green, pixel.blue, pixel.alpha});
    }
    return bytes;
}

// Sets only the size and the pixel bytes. The other fields keep TgaFile's defaults, and the cases
// below count on these describing plain 24-bit pixels, bottom row first. The length of pixelData
// is not checked against the size, so a case can pass extra bytes on purpose.
TgaFile picture(std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> pixelData) {
    TgaFile file;
    file.width = width;
    file.height = height;
    file.pixelData = std::move(pixelData);
    return file;
}

struct DecodeCase {
    const char* name;
    TgaFile file;
    std::vector<std::uint8_t> expectedPixels; // red, green, blue, fourth; top row first
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing case would be printed as raw object bytes instead of its name.
void PrintTo(const DecodeCase& test, std::ostream* out) {
    *out << test.name;
}

class DecodeTga : public testing::TestWithParam<DecodeCase> {};

// The size is compared with the file's even when one side is 0: a 0 x 7 picture has to succeed,
// keep its height of 7 and hold no pixels.
TEST_P(DecodeTga, PlacesPixelsTopRowFirstInRedGreenBlue) {
    const DecodeCase& test = GetParam();
    const Result<Image> result = tga::decodeTga(test.file.bytes(), tga::classicPolicy);
    ASSERT_EQ(result.failure, Failure::None);
    EXPECT_EQ(result.value.width, test.file.width);
    EXPECT_EQ(result.value.height, test.file.height);
    EXPECT_EQ(bytesOf(result.value.pixels), test.expectedPixels);
}

// Like the two helpers after it, takes the file by value and returns the changed copy, so calls
// can be nested and the shared `square` stays as it is for the next case.
TgaFile withDescriptor(TgaFile file, std::uint8_t descriptor) {
    file.descriptor = descriptor;
    return file;
}

// The filler 0xAB differs from the pixel bytes of the layout cases, so a reader that skipped too
// few ID bytes would show it in the result. The length has to fit the header's single length byte,
// hence 255 as the longest case.
TgaFile withImageId(TgaFile file, std::size_t length) {
    file.imageId.assign(length, 0xAB);
    return file;
}

// Entries take whole bytes: 5 entries of 15 bits need (15 + 7) / 8 = 2 bytes each, so 10 in all.
// Rounding down would leave 5 bytes of 0xCD to be read as pixels.
TgaFile withColorMap(TgaFile file, std::uint16_t length, std::uint8_t entrySize) {
    file.colorMapType = 1;
    file.colorMapLength = length;
    file.colorMapEntrySize = entrySize;
    file.colorMap.assign(std::size_t{length} * ((entrySize + 7u) / 8u), 0xCD);
    return file;
}

// A 2 x 2 picture whose file rows are (1 2 3)(4 5 6) then (7 8 9)(10 11 12).
const TgaFile square = picture(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// In `square` the file row (7 8 9)(10 11 12) comes second, so bottom-first order puts it on top as
// 9 8 7, 12 11 10. Descriptor bit 0x20 keeps the file's row order and bit 0x10 mirrors each row;
// 0x30 does both.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodeTga,
    testing::Values(
        DecodeCase{"TwoPixelsInARow",
                   picture(2, 1, {10, 20, 30, 40, 50, 60}),
                   {30, 20, 10, 255, 60, 50, 40, 255}},
        DecodeCase{"FirstFileRowIsBottomRow",
                   picture(1, 2, {1, 2, 3, 4, 5, 6}),
                   {6, 5, 4, 255, 3, 2, 1, 255}},
        DecodeCase{"BottomFirstSquare",
                   square,
                   {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
        DecodeCase{"TopRowFirst",
                   withDescriptor(square, 0x20),
                   {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}},
        DecodeCase{"RightToLeft",
                   withDescriptor(square, 0x10),
                   {12, 11, 10, 255, 9, 8, 7, 255, 6, 5, 4, 255, 3, 2, 1, 255}},
        DecodeCase{"TopRowFirstRightToLeft",
                   withDescriptor(square, 0x30),
                   {6, 5, 4, 255, 3, 2, 1, 255, 12, 11, 10, 255, 9, 8, 7, 255}},
        DecodeCase{
            "AlphaBitsIgnored", withDescriptor(picture(1, 1, {1, 2, 3}), 0x08), {3, 2, 1, 255}},
        DecodeCase{
            "LongestImageIdSkipped", withImageId(picture(1, 1, {1, 2, 3}), 255), {3, 2, 1, 255}},
        DecodeCase{"ColorMapSkipped",
                   withColorMap(picture(1, 1, {1, 2, 3}), 3, 24),
                   {3, 2, 1, 255}},
        DecodeCase{"ColorMapEntriesRoundedUpToBytes",
                   withColorMap(picture(1, 1, {1, 2, 3}), 5, 15),
                   {3, 2, 1, 255}},
        DecodeCase{"ZeroWidth", picture(0, 7, {}), {}},
        DecodeCase{"ZeroHeight", picture(7, 0, {}), {}},
        DecodeCase{"BytesAfterPixelsIgnored", picture(1, 1, {1, 2, 3, 99, 99}), {3, 2, 1, 255}}),
    [](const auto& info) { return info.param.name; });

// The header announces 100 entries of 3 bytes, but no map bytes are put in the file. A reader that
// went by the length alone would skip 300 bytes and run past the single pixel.
TEST(DecodeTga, ColorMapTypeOtherThanOneSkipsNothing) {
    TgaFile file = picture(1, 1, {1, 2, 3});
    file.colorMapType = 0;
    file.colorMapLength = 100;
    file.colorMapEntrySize = 24;
    const Result<Image> result = tga::decodeTga(file.bytes(), tga::classicPolicy);
    ASSERT_EQ(result.failure, Failure::None);
    EXPECT_EQ(bytesOf(result.value.pixels), (std::vector<std::uint8_t>{3, 2, 1, 255}));
}

// `missing` must not exceed the size of `bytes`: the subtraction is unsigned and would wrap to a
// huge length. The parameter is a copy, so the caller's bytes stay whole.
std::vector<std::uint8_t> cutShort(std::vector<std::uint8_t> bytes, std::size_t missing) {
    bytes.resize(bytes.size() - missing);
    return bytes;
}

TEST(ReadTgaFile, MissingFileCannotBeRead) {
    testing_support::TemporaryFolder folder;
    EXPECT_EQ(tga::readTgaFile((folder.path() / "absent.tga").string(), tga::classicPolicy).failure,
              Failure::CannotRead);
}

TEST(ReadTgaFile, ReadsPicturesLargerThanOneChunk) {
    // 700 x 600 pixels of 3 bytes span two read chunks of 1 MiB.
    constexpr int width = 700;
    constexpr int height = 600;
    std::vector<Pixel> pixels;
    for (int i = 0; i < width * height; ++i) {
        // Spreads the index over the three colours, which makes all 420,000 pixels different. A
        // chunk that is lost, repeated or shifted, or a pixel split wrongly where two chunks meet,
        // therefore changes the comparison.
        pixels.emplace_back(i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF);
    }
    testing_support::TemporaryFolder folder;
    const auto path = folder.path() / "big.tga";
    testing_support::writeFile(path, testing_support::tgaOf(width, height, pixels).bytes());
    const Result<tga::BufferedPicture> result = tga::readTgaFile(path.string(), tga::classicPolicy);
    ASSERT_EQ(result.failure, Failure::None);
    EXPECT_EQ(bytesOf(result.value.pixels), bytesOf(pixels));
}

// Owns the descriptor for one scope. Copying is deleted because two owners would close the same
// number twice, and by then it could belong to another open file.
struct OpenFile {
    int descriptor;
    explicit OpenFile(const std::filesystem::path& path, int flags = O_RDONLY)
        : descriptor(open(path.c_str(), flags)) {}
    ~OpenFile() { close(descriptor); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// Big pictures are read in bands of rows by several threads: every row order,
// an image ID before the pixels, bands that do not divide the height, and
// more threads than bands give the picture a read from memory gives.
TEST(ReadTgaFile, BandsReadOnSeveralThreadsGiveThePicture) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Random content
    // makes rows differ, so that a band put in the wrong place shows up.
    std::mt19937 random(5);
    testing_support::TemporaryFolder folder;
    struct Shape {
        std::uint16_t width, height;
        std::uint8_t descriptor;
        std::size_t imageId;
        unsigned threads;
    };
    // The last two shapes ask for more threads than there are rows: 4 for 3 rows and 9 for 7. The
    // four descriptors cover the four origins, and the ID lengths 0, 17, 255 and 1 move the pixels
    // to different offsets.
    for (const Shape& shape : {Shape{1100, 1000, 0x00, 0, 3}, Shape{333, 517, 0x20, 17, 2},
                               Shape{40000, 3, 0x10, 255, 4}, Shape{5, 7, 0x30, 1, 9}}) {
        std::vector<std::uint8_t> data(std::size_t{shape.width} * shape.height * 3);
        for (std::uint8_t& byte : data) {
            byte = static_cast<std::uint8_t>(random());
        }
        const TgaFile file = withImageId(
            withDescriptor(picture(shape.width, shape.height, std::move(data)), shape.descriptor),
            shape.imageId);
        const auto path = folder.path() / "bands.tga";
        testing_support::writeFile(path, file.bytes());
        // The reference is the decode from memory, so this test shows only that the paths agree.
        // That the pixels land in the right place is checked by the DecodeTga cases.
        const Result<Image> expected = tga::decodeTga(file.bytes(), tga::classicPolicy);
        ASSERT_TRUE(expected.ok());

        // The file is read twice: here readTgaFile chooses its own way of reading, and below
        // readPixelBands is called directly so that the thread count is the one the shape asks
        // for.
        const Result<tga::BufferedPicture> read =
            tga::readTgaFile(path.string(), tga::classicPolicy);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(bytesOf(read.value.pixels), bytesOf(expected.value.pixels));

        const std::vector<std::uint8_t> bytes = file.bytes();
        const tga::Header header = tga::parseHeader(std::span(bytes).first<headerSize>());
        // The pixels are allocated at full size beforehand, because readPixelBands fills the image
        // it is given.
        Image bands{shape.width, shape.height,
                    std::vector<Pixel>(std::size_t{shape.width} * shape.height)};
        const OpenFile open(path);
        // The caller works out where the pixels start. These files have no colour map, so that is
        // the header plus the image ID.
        EXPECT_EQ(tga::readPixelBands(open.descriptor, headerSize + shape.imageId, header,
                                      shape.threads, bands),
                  Failure::None);
        EXPECT_EQ(bytesOf(bands.pixels), bytesOf(expected.value.pixels))
            << shape.width << " x " << shape.height;
    }
}

// A file that ends before its rows, and one that cannot be read at all: the
// failure a serial read meets.
TEST(ReadTgaFile, BandsThatCannotBeReadGiveTheFailure) {
    testing_support::TemporaryFolder folder;
    const TgaFile file = picture(1000, 900, std::vector<std::uint8_t>(1000 * 900 * 3, 9));
    const std::vector<std::uint8_t> bytes = file.bytes();
    const tga::Header header = tga::parseHeader(std::span(bytes).first<headerSize>());
    const auto path = folder.path() / "short.tga";
    // Cuts 500 of the 900 rows but leaves the header, parsed from the uncut bytes, still promising
    // 900. The first 400 file rows can be read, so some threads may succeed while others meet the
    // end; the call as a whole has to report the truncation.
    testing_support::writeFile(path, cutShort(bytes, 1000 * 3 * 500));
    Image picture{1000, 900, std::vector<Pixel>(1000 * 900)};
    {
        const OpenFile open(path);
        EXPECT_EQ(tga::readPixelBands(open.descriptor, headerSize, header, 4, picture),
                  Failure::Truncated);
    }
    // A folder can be opened for reading, but reading bytes from it fails. The error thus comes
    // from the read itself and must not be taken for an early end of file.
    const OpenFile folderItself(folder.path(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(tga::readPixelBands(folderItself.descriptor, headerSize, header, 4, picture),
              Failure::CannotRead);
}

TEST(ReadTgaFile, TruncationFoundWhileReadingWhenSizeIsUnknown) {
    testing_support::TemporaryFolder folder;
    const auto path = folder.path() / "pipe.tga";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe blocks until its other end is opened too, so the writer needs a thread of its
    // own. It sends 10 of the 12 pixel bytes, and as a pipe reports no usable size, the shortage
    // appears only when the data ends.
    std::thread writer([&] {
        testing_support::writeFile(
            path, cutShort(picture(2, 2, std::vector<std::uint8_t>(12, 7)).bytes(), 2));
    });
    // A non-fatal check on purpose of order: a fatal one would return before the join, and
    // destroying a thread that is still joinable ends the program.
    EXPECT_EQ(tga::readTgaFile(path.string(), tga::classicPolicy).failure, Failure::Truncated);
    writer.join();
}

// A pipe has no offsets to read bands at: a picture big enough for bands is
// read from it in order all the same.
TEST(ReadTgaFile, BigPictureThroughAPipeIsReadInOrder) {
    testing_support::TemporaryFolder folder;
    const auto path = folder.path() / "big_pipe.tga";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::vector<std::uint8_t> data(std::size_t{1024} * 1024 * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A row is 3072 bytes, and 3072 * 7 is a multiple of 256, so the first term alone would
        // make all rows equal. Adding the row number makes neighbouring rows differ, which exposes
        // a row that is skipped or read twice.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 3072);
    }
    const TgaFile file = picture(1024, 1024, std::move(data));
    const Result<Image> expected = tga::decodeTga(file.bytes(), tga::classicPolicy);
    ASSERT_TRUE(expected.ok());
    std::thread writer([&] { testing_support::writeFile(path, file.bytes()); });
    const Result<tga::BufferedPicture> read = tga::readTgaFile(path.string(), tga::classicPolicy);
    // Joined before the fatal check below, which could otherwise leave the test with the thread
    // still running.
    writer.join();
    ASSERT_EQ(read.failure, Failure::None);
    EXPECT_EQ(bytesOf(read.value.pixels), bytesOf(expected.value.pixels));
}

// Which policy takes which kind of file, and the pixel each gives. Each file
// is one pixel stored as 1, 2, 3, 4 (as many of those bytes as the depth
// takes), or a run-length packet of it, or an index into a colour map whose
// entry is 1, 2, 3.
struct PolicyCase {
    const char* name;
    std::uint8_t imageType;
    std::uint8_t depth;
    // Becomes the whole descriptor byte, so the origin bits stay 0; with a single pixel the origin
    // makes no difference.
    std::uint8_t alphaBits;
    Failure classic;                 // Failure::None: the classic policy gives `pixel` too
    Failure any;                     // Failure::None: the any policy gives `pixel`
    std::vector<std::uint8_t> pixel; // red, green, blue, alpha
};

void PrintTo(const PolicyCase& test, std::ostream* out) {
    *out << test.name;
}

// Depths are rounded up to bytes, so 15 bits keep two of the four bytes. The run-length step has
// to come last: it puts the packet byte in front of whatever the pixel became, giving 0x80, 0 for
// type 9.
TgaFile onePixelOf(const PolicyCase& test) {
    TgaFile file = picture(1, 1, {1, 2, 3, 4});
    file.pixelData.resize((test.depth + 7u) / 8u);
    file.imageType = test.imageType;
    file.pixelDepth = test.depth;
    file.descriptor = test.alphaBits;
    // Run-length types are the plain types plus 8, so this matches 1 and 9, the colour-mapped
    // kinds.
    if (test.imageType % 8 == 1) {
        file.colorMapType = 1;
        file.colorMapLength = 1;
        file.colorMapEntrySize = 24;
        file.colorMap = {1, 2, 3};
        // One index byte, whatever the depth. At 16 bits that is a byte short, yet the case
        // expects ModeNotSupported, so the depth has to be judged before the length of the data.
        file.pixelData = {0};
    }
    if (test.imageType > 8) {
        file.pixelData.insert(file.pixelData.begin(), 0x80); // a run of one pixel
    }
    return file;
}

class AcceptancePolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(AcceptancePolicy, TakesItsKindsOnly) {
    const PolicyCase& test = GetParam();
    const std::vector<std::uint8_t> bytes = onePixelOf(test).bytes();
    const Result<Image> classic = tga::decodeTga(bytes, tga::classicPolicy);
    const Result<Image> any = tga::decodeTga(bytes, tga::Policy{});
    EXPECT_EQ(classic.failure, test.classic);
    EXPECT_EQ(any.failure, test.any);
    // A refused file has an empty `pixel` in the table, so pixels are compared only where the
    // policy accepts. Where both accept, both must give the same pixel.
    if (test.classic == Failure::None) {
        EXPECT_EQ(bytesOf(classic.value.pixels), test.pixel);
    }
    if (test.any == Failure::None) {
        EXPECT_EQ(bytesOf(any.value.pixels), test.pixel);
    }
}

constexpr Failure accepted = Failure::None;
constexpr Failure format = Failure::FormatNotSupported;
constexpr Failure mode = Failure::ModeNotSupported;

// The classic policy judges the image type before the depth: kinds other than type 2 give
// `format`, and type 2 at a depth other than 24 gives `mode`. Grey24 shows the difference, being
// refused by type under one policy and by depth under the other. In the 16-bit cases five-bit
// values widen to eight, so green 16 of 31 becomes 132 and blue 1 becomes 8.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AcceptancePolicy,
    testing::Values(
        PolicyCase{"TrueColor24", 2, 24, 0, accepted, accepted, {3, 2, 1, 255}},
        PolicyCase{"TrueColor24AlphaBitsIgnored", 2, 24, 8, accepted, accepted, {3, 2, 1, 255}},
        PolicyCase{"TrueColor32Alpha8", 2, 32, 8, mode, accepted, {3, 2, 1, 4}},
        PolicyCase{"TrueColor32Alpha0Opaque", 2, 32, 0, mode, accepted, {3, 2, 1, 255}},
        // 0x0201: alpha bit 0, red 0, green 16, blue 1.
        PolicyCase{"TrueColor16Alpha1", 2, 16, 1, mode, accepted, {0, 132, 8, 0}},
        PolicyCase{"TrueColor16Alpha0Opaque", 2, 16, 0, mode, accepted, {0, 132, 8, 255}},
        PolicyCase{"TrueColor15NeverAlpha", 2, 15, 1, mode, accepted, {0, 132, 8, 255}},
        PolicyCase{"TrueColor8", 2, 8, 0, mode, mode, {}},
        PolicyCase{"RunLengthTrueColor24", 10, 24, 0, format, accepted, {3, 2, 1, 255}},
        PolicyCase{"RunLengthTrueColor32", 10, 32, 8, format, accepted, {3, 2, 1, 4}},
        PolicyCase{"Grey8", 3, 8, 0, format, accepted, {1, 1, 1, 255}},
        PolicyCase{"Grey16Alpha8", 3, 16, 8, format, accepted, {1, 1, 1, 2}},
        PolicyCase{"Grey24", 3, 24, 0, format, mode, {}},
        PolicyCase{"RunLengthGrey8", 11, 8, 0, format, accepted, {1, 1, 1, 255}},
        PolicyCase{"RunLengthGrey16Alpha8", 11, 16, 8, format, accepted, {1, 1, 1, 2}},
        PolicyCase{"ColorMapped8", 1, 8, 0, format, accepted, {3, 2, 1, 255}},
        PolicyCase{"ColorMapped16", 1, 16, 0, format, mode, {}},
        PolicyCase{"RunLengthColorMapped8", 9, 8, 0, format, accepted, {3, 2, 1, 255}},
        PolicyCase{"NoImageData", 0, 24, 0, format, format, {}},
        PolicyCase{"UnknownType", 4, 24, 0, format, format, {}}),
    [](const auto& info) { return info.param.name; });

// The orientation rule over the four origins, on every path: both policies
// from memory and the bands of a file. Rows of 22000 pixels fill more than
// a band each, so that each of the two rows is a band of its own.
TEST(Orientation, FourOriginsPlaceTheCornersOnEveryPath) {
    constexpr std::uint16_t width = 22000;
    std::vector<std::uint8_t> data(std::size_t{width} * 2 * 3, 0);
    // File row 0 starts with 1 and ends with 2, file row 1 with 3 and 4, as
    // blue bytes.
    const std::size_t rowBytes = std::size_t{width} * 3;
    // Each pixel starts with its blue byte, so the last pixel of a 66,000-byte row has its blue at
    // 65,997. All other bytes stay 0, so a corner taken from the wrong place reads as 0 or as
    // another corner's number.
    data[0] = 1;
    data[rowBytes - 3] = 2;
    data[rowBytes] = 3;
    data[2 * rowBytes - 3] = 4;
    struct Origin {
        const char* name;
        std::uint8_t descriptor;
        std::array<std::uint8_t, 4> corners; // blue of top left, top right, bottom left, right
    };
    testing_support::TemporaryFolder folder;
    // For bottom right, file row 1 (3 ... 4) is the top row and is mirrored to 4 ... 3, and file
    // row 0 below it becomes 2 ... 1, hence {4, 3, 2, 1}.
    for (const Origin& origin :
         {Origin{"bottom left", 0x00, {3, 4, 1, 2}}, Origin{"bottom right", 0x10, {4, 3, 2, 1}},
          Origin{"top left", 0x20, {1, 2, 3, 4}}, Origin{"top right", 0x30, {2, 1, 4, 3}}}) {
        const std::vector<std::uint8_t> bytes =
            withDescriptor(picture(width, 2, data), origin.descriptor).bytes();
        const auto path = folder.path() / "origin.tga";
        testing_support::writeFile(path, bytes);
        const tga::Header header = tga::parseHeader(std::span(bytes).first<headerSize>());
        Image bands{width, 2, std::vector<Pixel>(std::size_t{width} * 2)};
        const OpenFile open(path);
        ASSERT_EQ(tga::readPixelBands(open.descriptor, headerSize, header, 2, bands),
                  Failure::None);
        const std::vector<Image> pictures = {tga::decodeTga(bytes, tga::classicPolicy).value,
                                             tga::decodeTga(bytes, tga::Policy{}).value, bands};
        for (const Image& image : pictures) {
            // The decodes above are used without looking at their failure, so this fatal size
            // check has to come before the indexing below, which would run past the end of an
            // empty picture.
            ASSERT_EQ(image.pixels.size(), std::size_t{width} * 2) << origin.name;
            const std::array<std::uint8_t, 4> corners = {
                image.pixels[0].blue, image.pixels[width - 1].blue, image.pixels[width].blue,
                image.pixels[2 * std::size_t{width} - 1].blue};
            EXPECT_EQ(corners, origin.corners) << origin.name;
        }
    }
}

} // namespace
