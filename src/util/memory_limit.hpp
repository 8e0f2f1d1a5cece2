// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth::detail {

// The public default, under the short name the library uses.
using pixsmooth::defaultMemoryLimit;

// The bytes of a decoded picture of `width` x `height` pixels.
std::uint64_t decodedBytes(std::uint64_t width, std::uint64_t height);

// The reason to refuse a picture of `width` x `height` pixels under `limit`
// ("65535 x 65535 pixels take 16 GiB decoded, above the memory limit of
// 1 GiB"), or none when it fits; both sizes in bytes where rounded they
// would read alike.
std::optional<std::string> memoryLimitProblem(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t limit);

// "1 GiB", "1.5 MiB", "300 bytes": a size in the largest 1024-based unit it
// fills, to one decimal.
std::string byteSizeText(std::uint64_t bytes);
} // namespace pixsmooth::detail
