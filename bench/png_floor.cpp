// SPDX-License-Identifier: MIT
// The least work a run on a PNG picture must do, for comparison: read the
// file in one go, decode it to RGBA pixels and encode and write the two
// output files with the codec's settings, at the same time, as the tool
// writes them. Both files hold the picture as loaded; nothing is filtered.
//
//   pixsmooth_png_floor picture.png   writes result/picture.png and
//                                     result/picture_filtered.png
//   pixsmooth_png_floor --bands picture.png
//                                     the same through the band reader and
//                                     writer, 64 rows at a time, on one
//                                     thread: the streaming passes' PNG cost
//                                     (an indexed file keeps the input's
//                                     palette, which it must hold)
#include "palette/color_order.hpp"
#include "png/png_band_reader.hpp"
#include "png/png_band_writer.hpp"
#include "png/png_codec.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace pixsmooth::detail;

namespace {

std::vector<std::uint8_t> readWholeFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool encodeAndWrite(const pixsmooth::Image& image, const std::string& path) {
    const auto encoded = png::encodePng(image);
    if (!encoded.ok()) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        std::fwrite(encoded.value.data(), 1, encoded.value.size(), file) == encoded.value.size();
    return std::fclose(file) == 0 && written;
}

std::string basePathOf(const std::string& input) {
    return "result/" + input.substr(0, input.rfind('.'));
}

// The file's layout as a band writer must have it before the first row: the
// input's palette when it has one, else RGBA.
png::Layout layoutBeforeTheRows(const png::BandReader& reader) {
    auto palette = ColorOrder::startingWith(reader.palette());
    return reader.palette().empty() || !palette ? png::truecolorLayout(false)
                                                : png::indexedLayout(std::move(*palette));
}

struct OutputFile {
    std::FILE* file;
    bool write(std::span<const std::uint8_t> bytes) const {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
};

int runInBands(const char* input) {
    constexpr int bandRows = 64;
    const std::vector<std::uint8_t> bytes = readWholeFile(input);
    auto reader = png::BandReader::open(bytes);
    if (!reader) {
        std::printf("Error: %s (%s)\n", reader.detail.c_str(), input);
        return 1;
    }
    const std::string base = basePathOf(input);
    std::vector<OutputFile> files;
    std::vector<png::BandWriter> writers;
    for (const std::string& path : {base + ".png", base + "_filtered.png"}) {
        files.push_back({std::fopen(path.c_str(), "wb")});
        auto writer = png::BandWriter::open(
            reader.value.width(), reader.value.height(), layoutBeforeTheRows(reader.value),
            png::defaultEncodeSettings(),
            [file = files.back()](std::span<const std::uint8_t> out) { return file.write(out); });
        if (files.back().file == nullptr || !writer) {
            std::printf("Error: cannot write %s\n", path.c_str());
            return 1;
        }
        writers.push_back(std::move(writer.value));
    }
    const int width = reader.value.width();
    std::vector<pixsmooth::Pixel> band(std::size_t(width) * bandRows);
    while (reader.value.rowsRead() < reader.value.height()) {
        const auto read = reader.value.readRows({width, bandRows, band.data()});
        if (!read) {
            std::printf("Error: %s (%s)\n", read.detail.c_str(), input);
            return 1;
        }
        for (png::BandWriter& writer : writers) {
            if (!writer.writeRows({width, read.value, band.data()})) {
                std::printf("Error: cannot write %s.png\n", base.c_str());
                return 1;
            }
        }
    }
    bool closed = true;
    for (const OutputFile& file : files) {
        closed = std::fclose(file.file) == 0 && closed;
    }
    return closed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--bands") {
        return runInBands(argv[2]);
    }
    if (argc != 2) {
        std::printf("Usage: %s [--bands] picture.png\n", argv[0]);
        return 1;
    }
    const auto decoded = png::decodePng(readWholeFile(argv[1]));
    if (!decoded.ok()) {
        std::printf("Error: %s (%s)\n", decoded.detail.c_str(), argv[1]);
        return 1;
    }
    const std::string base = basePathOf(argv[1]);
    bool filteredWritten = false;
    std::thread second(
        [&] { filteredWritten = encodeAndWrite(decoded.value, base + "_filtered.png"); });
    const bool loadedWritten = encodeAndWrite(decoded.value, base + ".png");
    second.join();
    if (!loadedWritten || !filteredWritten) {
        std::printf("Error: cannot write %s.png\n", base.c_str());
        return 1;
    }
    return 0;
}
