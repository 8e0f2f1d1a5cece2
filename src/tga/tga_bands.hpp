// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_header.hpp"
#include "tga/tga_orientation.hpp"
#include "tga/tga_pixel_decoders.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <span>

namespace pixsmooth::detail {

// A big regular file's uncompressed rows, read and decoded in bands by
// several threads.
namespace tga {

// Fills `out` from the file open as `descriptor`, from `offset` on:
// Failure::Truncated at the file's end, Failure::CannotRead when reading
// fails.
Failure readAt(int descriptor, std::span<std::uint8_t> out, std::uint64_t offset);

// How many threads read the rows of `header` in bands: 1 where the serial
// read is as fast.
unsigned readingThreads(const Header& header);

// Reads the stored rows of `canvas` from the file open as `descriptor`,
// whose pixel data start at `pixelOffset`, with `decoder`, on `threads`
// threads, each decoding the bands of rows it reads. Gives the failure a
// serial read would meet first: Failure::Truncated at the file's end,
// Failure::CannotRead when reading fails, Failure::NotEnoughMemory when a
// band's buffer cannot be allocated.
Failure readBands(int descriptor, std::uint64_t pixelOffset, const PixelDecoder& decoder,
                  const Canvas& canvas, unsigned threads);

// Reads the pixel rows of `header` (uncompressed, of a kind the any policy
// accepts) from the file open as `descriptor`, whose pixel data start at
// `pixelOffset`, into `picture` (allocated for them), on `threads` threads,
// as readBands does. Failure::ModeNotSupported for a header of another kind.
Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture);

} // namespace tga
} // namespace pixsmooth::detail
