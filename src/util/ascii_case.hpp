// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <string_view>

namespace pixsmooth::detail {

// ASCII letters in lower case, whatever the locale: names and extensions
// are compared by these alone.
constexpr char lowerCaseLetter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `first` and `second` differ at most in the case of their letters.
constexpr bool sameIgnoringCase(std::string_view first, std::string_view second) {
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](char a, char b) { return lowerCaseLetter(a) == lowerCaseLetter(b); });
}
} // namespace pixsmooth::detail
