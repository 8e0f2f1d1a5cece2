// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pixsmooth::detail {

// A kind of file that no reader of this build takes, told by its first
// bytes: a picture format read elsewhere (GIF, JPEG), or no picture at all
// (an HTML page, text). Every kind starts with bytes no TGA file starts
// with, so that telling one never turns a TGA file away.
struct ContentKind {
    // What FailureCause::format says of it: "GIF", "HTML", "text".
    std::string_view name;
    // How a failure's message says what the file is: "a GIF file", "an HTML
    // page", "text".
    std::string_view words;
};

// How many first bytes tell a kind: what inspect() is given of a file.
inline constexpr std::size_t contentSampleBytes = 64;

// The kind of a file starting with `firstBytes` (of which the first
// contentSampleBytes count), or null when none is told.
const ContentKind* contentKindOf(std::span<const std::uint8_t> firstBytes);

// The words of the kind called `name`; empty for a name of no kind.
std::string_view wordsOfKind(std::string_view name);

} // namespace pixsmooth::detail
