// SPDX-License-Identifier: MIT
#include "util/failure.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Every failure's reason in words.
struct Reason {
    Failure failure;
    std::string_view text;
};

constexpr std::array reasons = {
    Reason{Failure::None, ""},
    Reason{Failure::Usage, "wrong command line"},
    Reason{Failure::CannotRead, "Can not read file"},
    Reason{Failure::Truncated, "file truncated"},
    Reason{Failure::FormatNotSupported, "format not supported"},
    Reason{Failure::ModeNotSupported, "mode not supported"},
    Reason{Failure::NotEnoughMemory, "Not enough memory"},
    Reason{Failure::TooManyColors, "More than 256 colors"},
    Reason{Failure::SaveNotPossible, "save not possible"},
    Reason{Failure::InvalidArgument, "invalid argument"},
    Reason{Failure::CorruptPicture, "corrupt picture"},
    Reason{Failure::PictureTooLarge, "picture too large"},
    Reason{Failure::NotAPicture, "not a picture the library reads"},
};

} // namespace

namespace pixsmooth {

std::string_view describe(Failure failure) {
    const auto found = std::find_if(reasons.begin(), reasons.end(),
                                    [failure](const Reason& r) { return r.failure == failure; });
    return found == reasons.end() ? std::string_view{} : found->text;
}

} // namespace pixsmooth
