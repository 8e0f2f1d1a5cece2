// SPDX-License-Identifier: MIT
#include "extended/notices.hpp"

namespace {

// A switch rather than a table, so that the compiler warns of a notice
// without its text.
std::string_view textOf(Notice notice) {
    switch (notice) {
    case Notice::UnknownOption:
        return "unrecognized option '%s'";
    case Notice::UnknownShortOption:
        return "invalid option -- '%s'";
    case Notice::AmbiguousOption:
        return "option '%s' is ambiguous; possibilities: %s";
    case Notice::MissingValue:
        return "option '%s' requires an argument";
    case Notice::UnexpectedValue:
        return "option '%s' doesn't allow an argument";
    case Notice::BadPreset:
        return "invalid preset '%s': give a number from %s to %s or a name: %s";
    case Notice::BadJobCount:
        return "invalid number of jobs '%s': give a number from 1 to %s";
    case Notice::BadMemoryLimit:
        return "invalid memory limit '%s': give a size in bytes such as 4G or 512M";
    case Notice::UnknownFormat:
        return "unknown format '%s': give one of %s";
    case Notice::EmptyOutputFolder:
        return "the output folder's name is empty";
    case Notice::NoInput:
        return "no picture or folder given";
    case Notice::StandardInputTwice:
        return "standard input (-) given more than once";
    case Notice::LoadedWithStandardInput:
        return "--loaded cannot be used with standard input (-), whose picture as loaded is the "
               "input itself";
    case Notice::BadGridCell:
        return "invalid grid '%s': give a cell's width and height in pixels such as 16x16";
    case Notice::BadGridPixels:
        return "invalid %s '%s': give a number of pixels from 0 to %s";
    case Notice::GridSettingWithoutGrid:
        return "%s needs --grid, the size of the sheet's cells";
    case Notice::EmptyPaletteFile:
        return "the palette file's name is empty";
    case Notice::PaletteLockWithPalette:
        return "--palette-lock cannot be used with --palette, which gives the palette to lock to";
    case Notice::TryHelp:
        return "Try 'pixsmooth --help' for more information.";
    case Notice::CannotReadFolder:
        return "Can not read folder (%s)";
    case Notice::OutputTaken:
        return "%s is also the output of %s";
    case Notice::OutputIsInput:
        return "output %s would replace an input";
    case Notice::TerminalOutput:
        return "picture not written to a terminal (redirect standard output to a file or a pipe)";
    case Notice::NoPictureInFolder:
        return "no %s file";
    case Notice::NoPictureFilesSkipped:
        return "no %s file; %s skipped";
    case Notice::OneFileOfKind:
        return "1 %s file";
    case Notice::FilesOfKind:
        return "%s %s files";
    case Notice::OtherKind:
        return "other";
    case Notice::ListAnd:
        return "%s and %s";
    case Notice::ListOr:
        return "%s or %s";
    case Notice::StandardInput:
        return "standard input";
    case Notice::StandardOutput:
        return "standard output";
    case Notice::SummaryOne:
        return "1 picture written, %s failed";
    case Notice::SummaryMany:
        return "%s pictures written, %s failed";
    }
    return {};
}

} // namespace

std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills) {
    const std::string_view text = textOf(notice);
    std::string filled;
    auto fill = fills.begin();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "%s") == 0 && fill != fills.end()) {
            filled += *fill++;
            ++at;
        } else {
            filled += text[at];
        }
    }
    return filled;
}
