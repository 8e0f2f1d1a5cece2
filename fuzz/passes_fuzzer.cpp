// SPDX-License-Identifier: MIT
// Writes arbitrary bytes to a file and holds the two passes of a TGA file
// to the whole picture's way (PNG files are skipped): the files that
// smoothFileInPasses writes must be, byte for byte, what load(), smooth()
// and save() make of the same file, its colour count smoothInto()'s, its
// failure smooth()'s in the same words, and it must take every file it can
// stream (uncompressed true-colour or grey rows that load() reads) and leave
// the rest untouched. The passes are also run with bands of a height the
// bytes choose, down to one row, on one thread or three, since the public
// call makes a small picture one band: the same files must come out at every
// seam. Besides the sanitizers' own checks it aborts when one of these
// properties breaks.

#include "output/output_file.hpp"
#include "rules/weight_table.hpp"
#include "scratch_folder.hpp"
#include "stream/picture_stream.hpp"
#include "stream/tga_stream.hpp"
#include "tga/tga_band_reader.hpp"
#include "tga/tga_format.hpp"
#include "tga/tga_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Failure;
using Bytes = std::span<const std::uint8_t>;
using FileBytes = std::vector<std::uint8_t>;

// Starting threads costs ten times the rest of a run, so only one input in
// this many is smoothed on three threads. The choice depends on the bytes
// alone, so a failing input fails again when replayed.
constexpr unsigned threadedRunEvery = 16;
constexpr unsigned threadsToCompare = 3;

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

// What the bytes choose besides the picture: a sum of them, and a second
// one weighted by place, so that the choices vary apart.
struct Choices {
    std::uint32_t sum = 0;
    std::uint32_t weighted = 0;

    explicit Choices(Bytes input) {
        for (std::size_t i = 0; i < input.size(); ++i) {
            sum += input[i];
            weighted += input[i] * std::uint32_t(i + 1);
        }
    }
    unsigned threads() const { return sum % threadedRunEvery == 0 ? threadsToCompare : 1; }
    int preset() const {
        return pixsmooth::firstPreset +
               int(weighted % (pixsmooth::lastPreset - pixsmooth::firstPreset + 1));
    }
    pixsmooth::TgaPolicy policy() const {
        return weighted / 8 % 2 == 0 ? pixsmooth::TgaPolicy::Any : pixsmooth::TgaPolicy::Classic;
    }
    // The library's limit, or for one input in four one about as often
    // below a small picture's pixels as above them.
    std::uint64_t memoryLimit() const {
        return weighted / 32 % 4 == 0 ? std::uint64_t{sum % 4096} * 4
                                      : pixsmooth::defaultMemoryLimit;
    }
    // Rows a band, 1 to `height`, for each pass.
    int bandRows(int height, int pass) const {
        return 1 + int((pass == 1 ? sum : weighted / 16) % std::uint32_t(std::max(1, height)));
    }
};

FileBytes contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void removeOutputs(const fuzz_support::ScratchFolder& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder.at("loaded.tga"), ignored);
    std::filesystem::remove(folder.at("smoothed.tga"), ignored);
}

// What the whole picture's way makes of the file.
struct Expected {
    pixsmooth::Result<pixsmooth::Image> loaded;
    pixsmooth::Result<pixsmooth::Image> smoothed;
    pixsmooth::ColorCount colors;
    FileBytes loadedFile;
    FileBytes smoothedFile;
};

// The file save() writes of `image`, by way of the scratch folder.
FileBytes saved(const fuzz_support::ScratchFolder& folder, const char* name,
                const pixsmooth::Image& image) {
    const std::string path = folder.at(name);
    require(pixsmooth::save(path, image, pixsmooth::Format::Tga).ok(), "save() writes a picture");
    return contentsOf(path);
}

Expected expectedOf(const fuzz_support::ScratchFolder& folder, const std::string& path,
                    const pixsmooth::PassesOptions& options) {
    Expected expected;
    expected.loaded = pixsmooth::load(path, options.decoding);
    if (!expected.loaded) {
        return expected;
    }
    const pixsmooth::Image& image = expected.loaded.value;
    expected.smoothed = pixsmooth::smooth(image, options.smoothing);
    if (!expected.smoothed) {
        return expected;
    }
    pixsmooth::Image target{image.width, image.height, image.pixels, {}};
    const auto counted = pixsmooth::smoothInto(
        image, {target.width, target.height, target.pixels.data()}, options.smoothing);
    require(counted.ok() && target.pixels == expected.smoothed.value.pixels,
            "smoothInto() smooths as smooth() does");
    expected.colors = counted.value;
    expected.loadedFile = saved(folder, "expected_loaded.tga", image);
    expected.smoothedFile = saved(folder, "expected_smoothed.tga", expected.smoothed.value);
    return expected;
}

// Where the passes must take the file: uncompressed true colour or grey
// rows that load() reads.
bool streams(Bytes input, const Expected& expected) {
    if (!expected.loaded || input.size() < tga::headerSize) {
        return false;
    }
    const unsigned type = input[tga::imageTypeOffset];
    return (type == tga::trueColorType || type == tga::greyType) &&
           expected.loaded.value.width > 0 && expected.loaded.value.height > 0;
}

// load() reads a file's first 64 bytes whatever the memory limit, and one
// byte past twice the limit before it gives up, so that a picture whose bytes
// pass twice the limit may be left to the caller where load() reads it.
bool pastTheCap(Bytes input, std::uint64_t memoryLimit) {
    return tga::fileExtent(input) > 2 * memoryLimit;
}

void requireFilesAsExpected(const pixsmooth::PassesOptions& options, const Expected& expected) {
    require(contentsOf(options.loadedPath) == expected.loadedFile,
            "the loaded picture's file as save() writes it");
    require(contentsOf(options.smoothedPath) == expected.smoothedFile,
            "the smoothed picture's file as save() writes it");
}

void checkPublicCall(Bytes input, const std::string& path, const pixsmooth::PassesOptions& options,
                     const Expected& expected) {
    const auto result = pixsmooth::smoothFileInPasses(path, options);
    if (!result.value.streamed) {
        require(result.ok(), "a file left to the caller gives no failure");
        require(!streams(input, expected) || pastTheCap(input, options.decoding.memoryLimit),
                "the passes take every file they can stream");
        require(!exists(options.loadedPath) && !exists(options.smoothedPath),
                "a file left to the caller leaves no file");
        return;
    }
    require(streams(input, expected), "the passes take only files they can stream");
    if (!expected.smoothed) {
        require(result.failure == expected.smoothed.failure &&
                    pixsmooth::failureText(result) == pixsmooth::failureText(expected.smoothed),
                "the passes fail as smooth() fails, in its words");
        require(!exists(options.loadedPath) && !exists(options.smoothedPath),
                "a failed picture leaves no file");
        return;
    }
    require(result.ok() && result.value.loadedSave.ok() && result.value.smoothedSave.ok(),
            "the passes smooth what smooth() smooths");
    require(result.value.colors.colors == expected.colors.colors &&
                result.value.colors.doubledWidth == expected.colors.doubledWidth,
            "the passes count colours as smoothInto() does");
    require(result.value.smoothedSave.value == expected.smoothedFile.size(),
            "the passes tell the smoothed file's size");
    requireFilesAsExpected(options, expected);
}

// A file of the two passes, written by its sink and committed.
std::optional<PendingFile> pendingFile(const std::string& path) {
    std::optional<PendingFile> file = PendingFile::create(path, nullptr);
    require(file.has_value(), "a file in the scratch folder can be written");
    return file;
}

// The two passes themselves, bands of `Choices::bandRows` rows.
void checkBandSeams(const std::string& path, const pixsmooth::PassesOptions& options,
                    const Choices& choices, const Expected& expected) {
    std::optional<tga::BandReader> reader =
        tga::BandReader::open(path, {options.decoding.tga, options.decoding.memoryLimit});
    require(reader.has_value(), "the band reader takes what the passes stream");
    const int width = reader->width();
    const int height = reader->height();
    const TgaBandSource source(*reader);
    std::optional<PendingFile> loadedFile = pendingFile(options.loadedPath);
    TgaFileSink loaded(&*loadedFile, width, height);
    auto indexed =
        readInBands(source, loaded, options.smoothing.threads, choices.bandRows(height, 1));
    const bool loadedWritten = loaded.finish();
    require(indexed.failure == expected.smoothed.failure, "pass one fails as smooth() fails");
    if (!indexed) {
        return;
    }
    require(loadedWritten, "pass one writes the loaded picture");
    require(indexed.value.palette.count == int(expected.colors.colors) &&
                indexed.value.doubledWidth == expected.colors.doubledWidth,
            "pass one counts colours as smoothInto() does, at every seam");
    std::optional<PendingFile> smoothedFile = pendingFile(options.smoothedPath);
    TgaFileSink smoothed(&*smoothedFile, width, height);
    const Failure failure = filterInBands(indexed.value, exportFilterPalette(indexed.value.palette),
                                          presetWeightTable(options.smoothing.preset), smoothed,
                                          options.smoothing.threads, choices.bandRows(height, 2));
    require(failure == Failure::None && smoothed.finish(), "pass two writes the smoothed picture");
    require(loadedFile->commit() && smoothedFile->commit(), "the passes' files are committed");
    requireFilesAsExpected(options, expected);
}

// The passes of a PNG file write PNG files in layouts of their own: this
// target holds the TGA passes alone.
bool isPng(Bytes input) {
    const auto format = pixsmooth::formatOf(input);
    return format.ok() && format.value == pixsmooth::Format::Png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_support::ScratchFolder folder;
    const Bytes input(data, size);
    if (isPng(input)) {
        return -1; // not added to the corpus
    }
    const Choices choices(input);
    const std::string path = folder.write("input.tga", input);
    pixsmooth::PassesOptions options;
    options.loadedPath = folder.at("loaded.tga");
    options.smoothedPath = folder.at("smoothed.tga");
    options.smoothing.preset = choices.preset();
    options.smoothing.threads = choices.threads();
    options.decoding.tga = choices.policy();
    options.decoding.memoryLimit = choices.memoryLimit();

    const Expected expected = expectedOf(folder, path, options);
    removeOutputs(folder);
    checkPublicCall(input, path, options, expected);
    removeOutputs(folder);
    if (streams(input, expected)) {
        checkBandSeams(path, options, choices, expected);
        removeOutputs(folder);
    }
    return 0;
}
