// SPDX-License-Identifier: MIT
#pragma once

#include "io/picture_input.hpp"
#include "util/memory_limit.hpp"

#include <cstdint>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <system_error>

namespace pixsmooth::detail {

// How reading the rest of a file went: Failure::None, CannotRead with the
// system's reason, or PictureTooLarge for a file past its cap.
struct RestRead {
    Failure failure = Failure::None;
    std::string detail;
};

// Reads the rest of `input` as far as `extent` tells, keeping no more than
// a picture under `memoryLimit` may take.
inline RestRead readRestUnderLimit(PictureInput& input, FileExtent extent,
                                   std::uint64_t memoryLimit) {
    const std::uint64_t cap = fileCapOf(memoryLimit);
    switch (input.readRest(extent, cap)) {
    case PictureInput::Outcome::CannotRead:
        return {Failure::CannotRead,
                std::error_code(input.error(), std::generic_category()).message()};
    case PictureInput::Outcome::TooLong:
        return {Failure::PictureTooLarge,
                "the file goes on past " + byteSizeText(cap) + ", twice the memory limit"};
    case PictureInput::Outcome::Read:
        break;
    }
    return {};
}

} // namespace pixsmooth::detail
