// SPDX-License-Identifier: MIT
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The messages of the extended command line that are not a Failure's reason.
// Each text holds "%s" slots, filled in order by noticeText.
enum class Notice {
    // Usage errors, each printed after "pixsmooth: " and followed by TryHelp.
    UnknownOption,      // the option as given
    UnknownShortOption, // the letter
    AmbiguousOption,    // the option as given, the options it may mean
    MissingValue,       // the option
    UnexpectedValue,    // the option
    BadPreset,          // the value, the first and the last preset, their names
    BadJobCount,        // the value, the largest count
    BadMemoryLimit,     // the value
    UnknownFormat,      // the value, the known formats
    EmptyOutputFolder,
    NoInput,
    StandardInputTwice,
    LoadedWithStandardInput,
    BadGridCell,            // the value
    BadGridPixels,          // the option, the value, the largest side
    GridSettingWithoutGrid, // the option
    EmptyPaletteFile,
    PaletteLockWithPalette,
    TryHelp,
    // Reasons of a picture that is not written, after "pixsmooth: PATH: ".
    CannotReadFolder, // the folder's error
    OutputTaken,      // the output, the input that writes it first
    OutputIsInput,    // the output
    TerminalOutput,
    // What a folder given that holds no picture is told, after
    // "pixsmooth: FOLDER: ".
    NoPictureInFolder,     // the extensions the walk takes
    NoPictureFilesSkipped, // the extensions the walk takes, the files skipped
    OneFileOfKind,         // its extension, or OtherKind
    FilesOfKind,           // their count, their extension or OtherKind
    OtherKind,
    ListAnd, // all items but the last, the last
    ListOr,  // all items but the last, the last
    // Names in place of a path.
    StandardInput,
    StandardOutput,
    // The summary at the end of a run.
    SummaryOne,  // pictures failed
    SummaryMany, // pictures written, pictures failed
};

std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills = {});
