// SPDX-License-Identifier: MIT
#include <pixsmooth/pixsmooth.hpp>

// The version's numbers as words, from the header's macros: the version is
// given there once.
#define PIXSMOOTH_WORDS_OF(number) #number
#define PIXSMOOTH_NUMBER_TEXT(number) PIXSMOOTH_WORDS_OF(number)

namespace pixsmooth {

std::string_view versionText() noexcept {
    return "pixsmooth " PIXSMOOTH_NUMBER_TEXT(PIXSMOOTH_VERSION_MAJOR) "." PIXSMOOTH_NUMBER_TEXT(
        PIXSMOOTH_VERSION_MINOR) "." PIXSMOOTH_NUMBER_TEXT(PIXSMOOTH_VERSION_PATCH);
}

} // namespace pixsmooth
