// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pixsmooth::detail {

namespace tga {

// A failure with the library's words for it and, where one header field is
// at fault, that field and its value: what every step of the TGA decoder
// gives when it stops.
struct Problem {
    Problem(Failure f, std::string words, std::string_view field = {}, std::uint64_t value = 0)
        : failure(f), detail(std::move(words)), cause{"TGA", field, value} {}

    Failure failure;
    std::string detail;
    pixsmooth::FailureCause cause;
};

} // namespace tga
} // namespace pixsmooth::detail
