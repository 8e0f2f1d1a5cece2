// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the reader of every common TGA kind and compares
// its answer with a second, deliberately plain reading of the same bytes:
// every stored pixel found by its byte offset, converted on its own and put
// in place by formula. Besides the sanitizers' own checks it aborts when the
// two disagree on whether the file is good, on the failure or on a single
// pixel, or when a result breaks a property that holds for every file. It
// also decodes each input under the classic policy: where that takes the
// file, the any policy must take it too and give the same picture.

#include "tga/tga_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <vector>

using namespace pixsmooth::detail;

namespace {

using pixsmooth::Failure;
using pixsmooth::Pixel;
using Bytes = std::span<const std::uint8_t>;

void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::abort();
    }
}

struct Outcome {
    Failure failure = Failure::None;
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
};

Outcome failed(Failure failure) {
    Outcome outcome;
    outcome.failure = failure;
    return outcome;
}

unsigned field16(Bytes bytes, std::size_t offset) {
    return bytes[offset] + 256u * bytes[offset + 1];
}

std::uint8_t fiveBitsTo8(unsigned value) {
    return static_cast<std::uint8_t>(value * 8 + value / 4);
}

bool isColorDepth(unsigned depth) {
    return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

Pixel colorAt(const std::uint8_t* stored, unsigned depth, unsigned alphaBits) {
    if (depth == 24) {
        return Pixel(stored[2], stored[1], stored[0], 255);
    }
    if (depth == 32) {
        return Pixel(stored[2], stored[1], stored[0], alphaBits == 8 ? stored[3] : 255);
    }
    const unsigned value = stored[0] + 256u * stored[1];
    const bool transparent = depth == 16 && alphaBits == 1 && value < 0x8000;
    return Pixel(fiveBitsTo8(value / 1024 % 32), fiveBitsTo8(value / 32 % 32),
                 fiveBitsTo8(value % 32), transparent ? 0 : 255);
}

struct Layout {
    unsigned imageType = 0;
    unsigned colorMapFirst = 0;
    unsigned colorMapLength = 0;
    unsigned entrySize = 0;
    std::size_t colorMapStart = 0;
    unsigned depth = 0;
    unsigned alphaBits = 0;
};

// The pixel whose stored value starts at `offset`, or nothing for a colour
// index outside the colour map.
std::optional<Pixel> pixelAt(Bytes in, const Layout& layout, std::size_t offset) {
    switch (layout.imageType % 8) {
    case 1: {
        const unsigned index = in[offset];
        if (index < layout.colorMapFirst || index >= layout.colorMapFirst + layout.colorMapLength) {
            return std::nullopt;
        }
        const std::size_t entry =
            layout.colorMapStart + (index - layout.colorMapFirst) * ((layout.entrySize + 7) / 8);
        return colorAt(in.data() + entry, layout.entrySize, layout.alphaBits);
    }
    case 3:
        // 16 bits: grey, then alpha, whatever the alpha bits say.
        return Pixel(in[offset], in[offset], in[offset], layout.depth == 16 ? in[offset + 1] : 255);
    default:
        return colorAt(in.data() + offset, layout.depth, layout.alphaBits);
    }
}

Outcome referenceDecode(Bytes in) {
    if (in.size() < 18) {
        return failed(Failure::Truncated);
    }
    Layout layout;
    const unsigned mapType = in[1];
    layout.imageType = in[2];
    layout.colorMapFirst = field16(in, 3);
    layout.colorMapLength = field16(in, 5);
    layout.entrySize = in[7];
    const unsigned width = field16(in, 12);
    const unsigned height = field16(in, 14);
    layout.depth = in[16];
    const unsigned descriptor = in[17];
    layout.alphaBits = descriptor % 16;

    const unsigned type = layout.imageType;
    if (mapType > 1 ||
        !(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) {
        return failed(Failure::FormatNotSupported);
    }
    const bool runLength = type > 8;
    if (type % 8 == 1 && mapType != 1) {
        return failed(Failure::CorruptPicture);
    }
    const bool depthKnown = type % 8 == 1   ? layout.depth == 8 && isColorDepth(layout.entrySize)
                            : type % 8 == 2 ? isColorDepth(layout.depth)
                                            : layout.depth == 8 || layout.depth == 16;
    if (!depthKnown) {
        return failed(Failure::ModeNotSupported);
    }
    layout.colorMapStart = 18 + std::size_t{in[0]};
    const std::size_t pixelStart =
        layout.colorMapStart +
        (mapType == 1 ? std::size_t{layout.colorMapLength} * ((layout.entrySize + 7) / 8) : 0);
    if (in.size() < pixelStart) {
        return failed(Failure::Truncated);
    }
    Outcome outcome;
    outcome.width = static_cast<int>(width);
    outcome.height = static_cast<int>(height);
    if (width == 0 || height == 0) {
        return outcome;
    }

    const std::size_t count = std::size_t{width} * height;
    const std::size_t stored = (layout.depth + 7) / 8;
    const std::size_t available = in.size() - pixelStart;
    const std::size_t needed = runLength ? (count + 127) / 128 * (1 + stored) : count * stored;
    if (available < needed) {
        return failed(Failure::Truncated);
    }
    // Where each pixel's stored value starts, in the file's order.
    std::vector<std::size_t> offsets;
    if (!runLength) {
        for (std::size_t k = 0; k < count; ++k) {
            offsets.push_back(pixelStart + k * stored);
        }
    } else {
        std::size_t position = pixelStart;
        while (offsets.size() < count) {
            if (position >= in.size()) {
                return failed(Failure::Truncated);
            }
            const unsigned packet = in[position++];
            const std::size_t length = packet % 128 + 1;
            const bool run = packet >= 128;
            if (offsets.size() + length > count) {
                return failed(Failure::CorruptPicture);
            }
            const std::size_t bytes = run ? stored : length * stored;
            if (in.size() - position < bytes) {
                return failed(Failure::Truncated);
            }
            for (std::size_t i = 0; i < length; ++i) {
                const std::size_t offset = run ? position : position + i * stored;
                if (!pixelAt(in, layout, offset)) {
                    return failed(Failure::CorruptPicture);
                }
                offsets.push_back(offset);
            }
            position += bytes;
        }
    }
    for (const std::size_t offset : offsets) {
        if (!pixelAt(in, layout, offset)) {
            return failed(Failure::CorruptPicture);
        }
    }
    outcome.pixels.assign(count, Pixel(0, 0, 0, 0));
    const bool topRowFirst = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t fileRow = k / width;
        const std::size_t fileColumn = k % width;
        const std::size_t y = topRowFirst ? fileRow : height - 1 - fileRow;
        const std::size_t x = rightToLeft ? width - 1 - fileColumn : fileColumn;
        outcome.pixels[y * width + x] = *pixelAt(in, layout, offsets[k]);
    }
    return outcome;
}

// The classic policy takes a subset of the files the any policy takes, and
// reads them alike. Only the any policy has a memory limit.
void requireClassicAgrees(Bytes input, const pixsmooth::Result<pixsmooth::Image>& any) {
    const auto classic = tga::decodeTga(input, tga::classicPolicy);
    if (!classic.ok() || any.failure == Failure::PictureTooLarge) {
        return;
    }
    require(any.ok(), "the any policy takes what the classic policy takes");
    require(any.value.width == classic.value.width && any.value.height == classic.value.height,
            "the classic policy's size under the any policy");
    require(any.value.pixels == classic.value.pixels,
            "the classic policy's pixels under the any policy");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    const auto result = tga::decodeTga(input, tga::Policy{});
    const Outcome expected = referenceDecode(input);
    requireClassicAgrees(input, result);

    require(result.failure == expected.failure, "same failure as the plain reading");
    if (!result.ok()) {
        require(result.value.pixels.empty(), "no pixels with a failure");
        require(result.failure != Failure::CorruptPicture || !result.detail.empty(),
                "a corrupt picture says why");
        return 0;
    }
    const auto& image = result.value;
    require(image.width >= 0 && image.width <= 65535, "width within 0 to 65535");
    require(image.height >= 0 && image.height <= 65535, "height within 0 to 65535");
    require(image.pixels.size() == std::size_t(image.width) * std::size_t(image.height),
            "width x height pixels");
    require(image.width == expected.width && image.height == expected.height, "header's size");
    require(image.pixels == expected.pixels, "every pixel as the plain reading gives it");
    return 0;
}
