// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <initializer_list>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>

// The public value types, used throughout the library under their short names.
using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::Pixel;
using pixsmooth::Result;

// The exact line the one-argument run prints for a failure; `path` fills the
// messages that name a file and is ignored by the others.
std::string failureMessage(Failure failure, std::string_view path = {});

// Prints that line to `stream` without allocating, so that it still works
// when memory has run out.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path = {});

// The messages of the extended command line that are not a Failure's reason.
// Each text holds "%s" slots, filled in order by noticeText.
enum class Notice {
    // Usage errors, each printed after "pixsmooth: " and followed by TryHelp.
    UnknownOption,      // the option as given
    UnknownShortOption, // the letter
    AmbiguousOption,    // the option as given, the options it may mean
    MissingValue,       // the option
    UnexpectedValue,    // the option
    BadPreset,          // the value, the first and the last preset
    BadJobCount,        // the value, the largest count
    BadMemoryLimit,     // the value
    UnknownFormat,      // the value, the known formats
    EmptyOutputFolder,
    NoInput,
    StandardInputTwice,
    LoadedWithStandardInput,
    TryHelp,
    // Reasons of a picture that is not written, after "pixsmooth: PATH: ".
    CannotReadFolder, // the folder's error
    OutputTaken,      // the output, the input that writes it first
    OutputIsInput,    // the output
    ColorsFound,      // how many
    TerminalOutput,
    // A picture refused under the memory limit.
    AboveMemoryLimit,     // width, height, decoded size, the limit
    FileAboveMemoryLimit, // twice the limit
    // Names in place of a path.
    StandardInput,
    StandardOutput,
    // The summary at the end of a run.
    SummaryOne,  // pictures failed
    SummaryMany, // pictures written, pictures failed
};

std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills = {});
