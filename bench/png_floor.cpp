// SPDX-License-Identifier: MIT
// The least work a run on a PNG picture must do, for comparison: read the
// file in one go, decode it to RGBA pixels and encode and write the two
// output files with the codec's settings, at the same time, as the tool
// writes them. Both files hold the picture as loaded; nothing is filtered.
//
//   pixsmooth_png_floor picture.png   writes result/picture.png and
//                                     result/picture_filtered.png
#include "png/png_codec.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: %s picture.png\n", argv[0]);
        return 1;
    }
    const auto decoded = png::decodePng(readWholeFile(argv[1]));
    if (!decoded.ok()) {
        std::printf("Error: %s (%s)\n", decoded.detail.c_str(), argv[1]);
        return 1;
    }
    std::string base = argv[1];
    base = "result/" + base.substr(0, base.rfind('.'));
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
