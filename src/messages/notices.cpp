// SPDX-License-Identifier: MIT
#include "messages/notices.hpp"

#include <algorithm>
#include <array>

namespace {

struct NoticeLine {
    Notice notice;
    std::string_view text;
};

constexpr std::array notices = {
    NoticeLine{Notice::UnknownOption, "unrecognized option '%s'"},
    NoticeLine{Notice::UnknownShortOption, "invalid option -- '%s'"},
    NoticeLine{Notice::AmbiguousOption, "option '%s' is ambiguous; possibilities: %s"},
    NoticeLine{Notice::MissingValue, "option '%s' requires an argument"},
    NoticeLine{Notice::UnexpectedValue, "option '%s' doesn't allow an argument"},
    NoticeLine{Notice::BadPreset, "invalid preset '%s': give a number from %s to %s"},
    NoticeLine{Notice::BadJobCount, "invalid number of jobs '%s': give a number from 1 to %s"},
    NoticeLine{Notice::UnknownFormat, "unknown format '%s': give one of %s"},
    NoticeLine{Notice::EmptyOutputFolder, "the output folder's name is empty"},
    NoticeLine{Notice::NoInput, "no picture or folder given"},
    NoticeLine{Notice::StandardInputTwice, "standard input (-) given more than once"},
    NoticeLine{Notice::LoadedWithStandardInput,
               "--loaded cannot be used with standard input (-), whose picture as loaded is "
               "the input itself"},
    NoticeLine{Notice::TryHelp, "Try 'pixsmooth --help' for more information."},
    NoticeLine{Notice::CannotReadFolder, "Can not read folder (%s)"},
    NoticeLine{Notice::OutputTaken, "%s is also the output of %s"},
    NoticeLine{Notice::OutputIsInput, "output %s would replace an input"},
    NoticeLine{Notice::ColorsFound, "%s colors found"},
    NoticeLine{Notice::TerminalOutput,
               "picture not written to a terminal (redirect standard output to a file or a "
               "pipe)"},
    NoticeLine{Notice::BadMemoryLimit,
               "invalid memory limit '%s': give a size in bytes such as 4G or 512M"},
    NoticeLine{Notice::FileAboveMemoryLimit, "the file goes on past %s, twice the memory limit"},
    NoticeLine{Notice::StandardInput, "standard input"},
    NoticeLine{Notice::StandardOutput, "standard output"},
    NoticeLine{Notice::SummaryOne, "1 picture written, %s failed"},
    NoticeLine{Notice::SummaryMany, "%s pictures written, %s failed"},
};

} // namespace

std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills) {
    const auto found = std::find_if(notices.begin(), notices.end(),
                                    [notice](const NoticeLine& n) { return n.notice == notice; });
    const std::string_view text = found == notices.end() ? std::string_view{} : found->text;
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
