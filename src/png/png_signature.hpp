// SPDX-License-Identifier: MIT
#pragma once

// The PNG signature alone, without the codec and its library, so that the
// browser page's module tells formats apart with the tool's own check.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace pixsmooth::detail {

namespace png {

inline constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when `bytes` start with the PNG signature.
constexpr bool hasPngSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

} // namespace png
} // namespace pixsmooth::detail
