// SPDX-License-Identifier: MIT
#include "messages/notices.hpp"

#include "util/text_table.hpp"

#include <algorithm>
#include <array>

using namespace pixsmooth::detail;

namespace {

// Holds the wording of the program's notices and builds the finished text from it. Each entry
// pairs a notice with a template, and noticeText looks the template up and puts the caller's
// strings in place of its %s marks, from left to right. The marks carry no names, so rewording a
// template so that their order or number changes means changing its callers too: SummaryOne has
// one mark, for the failures, while SummaryMany takes the pictures written first.
constexpr std::array notices = {
    KeyedText<Notice>{Notice::UnknownOption, "unrecognized option '%s'"},
    KeyedText<Notice>{Notice::UnknownShortOption, "invalid option -- '%s'"},
    KeyedText<Notice>{Notice::AmbiguousOption, "option '%s' is ambiguous; possibilities: %s"},
    KeyedText<Notice>{Notice::MissingValue, "option '%s' requires an argument"},
    KeyedText<Notice>{Notice::UnexpectedValue, "option '%s' doesn't allow an argument"},
    KeyedText<Notice>{Notice::BadPreset, "invalid preset '%s': give a number from %s to %s or a name: %s"},
    KeyedText<Notice>{Notice::BadJobCount,
                      "invalid number of jobs '%s': give a number from 1 to %s"},
    KeyedText<Notice>{Notice::UnknownFormat, "unknown format '%s': give one of %s"},
    KeyedText<Notice>{Notice::EmptyOutputFolder, "the output folder's name is empty"},
    KeyedText<Notice>{Notice::NoInput, "no picture or folder given"},
    KeyedText<Notice>{Notice::StandardInputTwice, "standard input (-) given more than once"},
    KeyedText<Notice>{Notice::LoadedWithStandardInput,
                      "--loaded cannot be used with standard input (-), whose picture as loaded is "
                      "the input itself"},
    KeyedText<Notice>{Notice::TryHelp, "Try 'pixsmooth --help' for more information."},
    KeyedText<Notice>{Notice::CannotReadFolder, "Can not read folder (%s)"},
    KeyedText<Notice>{Notice::OutputTaken, "%s is also the output of %s"},
    KeyedText<Notice>{Notice::OutputIsInput, "output %s would replace an input"},
    KeyedText<Notice>{Notice::TerminalOutput,
                      "picture not written to a terminal (redirect standard output to a file or a "
                      "pipe)"},
    KeyedText<Notice>{Notice::BadMemoryLimit,
                      "invalid memory limit '%s': give a size in bytes such as 4G or 512M"},
    KeyedText<Notice>{Notice::FileAboveMemoryLimit,
                      "the file goes on past %s, twice the memory limit"},
    KeyedText<Notice>{Notice::StandardInput, "standard input"},
    KeyedText<Notice>{Notice::StandardOutput, "standard output"},
    KeyedText<Notice>{Notice::SummaryOne, "1 picture written, %s failed"},
    KeyedText<Notice>{Notice::SummaryMany, "%s pictures written, %s failed"},
};

} // namespace

// The result owns its characters, so the fills need to live only until the call returns.
// SummaryMany with "3" and "1" gives "3 pictures written, 1 failed".
std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills) {
    const std::string_view text = textOf(notices, notice);
    std::string filled;
    auto fill = fills.begin();
    for (std::size_t at = 0; at < text.size(); ++at) {
        // At the last character compare sees a single one, which cannot match. Once the fills run
        // out, a further %s is copied as it stands; fills left over are ignored.
        if (text.compare(at, 2, "%s") == 0 && fill != fills.end()) {
            // Only the template is scanned, so a file name that itself contains %s comes out
            // unchanged.
            filled += *fill++;
            // Steps over the 's'; the loop's own step has only the '%' to pass.
            ++at;
        } else {
            filled += text[at];
        }
    }
    return filled;
}
