// SPDX-License-Identifier: MIT
// The least work any run of the tool must do, for comparison: read the input
// in one go, turn it into 32-bit top-row-first pixels and write the two output
// files. Takes the same argument and writes the same files as the tool, but
// does not filter (both files hold the picture as loaded) and checks nothing
// beyond what it needs to run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t headerSize = 18;
constexpr std::size_t writeSliceBytes = std::size_t{1} << 18;

// A buffer left uninitialised: clearing it first would be work the floor
// does not need.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::uint8_t* data() const { return bytes.get(); }
};

// Backed by huge pages where the system allows, as the tool's buffers are:
// far fewer page faults.
Buffer uninitialisedBuffer(std::size_t size) {
    Buffer buffer{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
    constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (start + size) & ~(hugePage - 1);
    if (first < last) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return buffer;
}

Buffer readWholeFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return {};
    }
    std::fseek(file, 0, SEEK_END);
    Buffer buffer = uninitialisedBuffer(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    buffer.size = std::fread(buffer.data(), 1, buffer.size, file);
    std::fclose(file);
    return buffer;
}

void writeOutput(const std::string& path, const std::uint8_t* header, const Buffer& pixels) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(header, 1, headerSize, file);
        // Slices that stay in the cache: one big write from a buffer larger
        // than the cache costs the kernel far more per byte.
        for (std::size_t first = 0; first < pixels.size; first += writeSliceBytes) {
            std::fwrite(pixels.data() + first, 1, std::min(writeSliceBytes, pixels.size - first),
                        file);
        }
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Usage: %s picture.tga\n", argv[0]);
        return 1;
    }
    const Buffer file = readWholeFile(argv[1]);
    if (file.size < headerSize) {
        std::printf("Error: Can not read file %s\n", argv[1]);
        return 1;
    }
    const std::uint8_t* bytes = file.data();
    const int width = bytes[12] | (bytes[13] << 8);
    const int height = bytes[14] | (bytes[15] << 8);
    const bool topRowFirst = (bytes[17] & 0x20) != 0;
    const std::uint8_t* pixelData = bytes + headerSize + bytes[0];
    if (file.size < headerSize + bytes[0] + std::size_t(width) * height * 3) {
        std::printf("Error: truncated file %s\n", argv[1]);
        return 1;
    }

    // Blue, green, red, fourth byte: the output's layout, top row first.
    const Buffer pixels = uninitialisedBuffer(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int fileRow = topRowFirst ? y : height - 1 - y;
        const std::uint8_t* source = pixelData + std::size_t(fileRow) * width * 3;
        std::uint8_t* target = pixels.data() + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, source += 3, target += 4) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = 255;
        }
    }

    std::uint8_t header[headerSize] = {};
    header[2] = 2;
    std::memcpy(header + 12, bytes + 12, 4);
    header[16] = 32;
    header[17] = 0x20;
    std::string base = argv[1];
    base = base.substr(0, base.rfind('.'));
    // Both files at once, as the tool writes them: the kernel's copying into
    // the page cache is the largest cost, and two cores share it.
    std::thread second([&] { writeOutput("result/" + base + "_filtered.tga", header, pixels); });
    writeOutput("result/" + base + ".tga", header, pixels);
    second.join();
    return 0;
}
