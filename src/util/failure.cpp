// SPDX-License-Identifier: MIT
#include "util/failure.hpp"

#include <string_view>

namespace pixsmooth::detail {

// Only words the refusal: nothing is compared here, so the caller must have found the side too
// large.
std::string sideAboveLargest(std::string_view side, std::uint64_t pixels) {
    return std::string(side) + " " + std::to_string(pixels) + " pixels, above the largest of " +
           std::to_string(pixsmooth::largestSide);
}
} // namespace pixsmooth::detail
