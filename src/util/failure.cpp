// SPDX-License-Identifier: MIT
#include "util/failure.hpp"

#include "util/text_table.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace pixsmooth::detail {

namespace {

// Every failure's reason in words.
constexpr std::array reasons = {
    KeyedText<Failure>{Failure::None, ""},
    KeyedText<Failure>{Failure::Usage, "wrong command line"},
    KeyedText<Failure>{Failure::CannotRead, "Can not read file"},
    KeyedText<Failure>{Failure::Truncated, "file truncated"},
    KeyedText<Failure>{Failure::FormatNotSupported, "format not supported"},
    KeyedText<Failure>{Failure::ModeNotSupported, "mode not supported"},
    KeyedText<Failure>{Failure::NotEnoughMemory, "Not enough memory"},
    KeyedText<Failure>{Failure::TooManyColors, "More than 256 colors"},
    KeyedText<Failure>{Failure::SaveNotPossible, "save not possible"},
    KeyedText<Failure>{Failure::InvalidArgument, "invalid argument"},
    KeyedText<Failure>{Failure::CorruptPicture, "corrupt picture"},
    KeyedText<Failure>{Failure::PictureTooLarge, "picture too large"},
    KeyedText<Failure>{Failure::NotAPicture, "not a picture the library reads"},
};

} // namespace

} // namespace pixsmooth::detail

namespace pixsmooth {

using namespace detail;

std::string_view describe(Failure failure) {
    return textOf(reasons, failure);
}

} // namespace pixsmooth

namespace pixsmooth::detail {

std::string sideAboveLargest(std::string_view side, std::uint64_t pixels) {
    return std::string(side) + " " + std::to_string(pixels) + " pixels, above the largest of " +
           std::to_string(pixsmooth::largestSide);
}
} // namespace pixsmooth::detail
