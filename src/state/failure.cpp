// SPDX-License-Identifier: MIT
#include "state/failure.hpp"

#include <algorithm>
#include <array>

namespace {

// Every message of the tool: the reason in words, and the line the
// one-argument run prints, where "%s" stands for the file named. Failures that
// the one-argument run never meets have no line.
struct Message {
    Failure failure;
    // What describe returns, without a line end.
    std::string_view reason;
    std::string_view line;
};

// Entries are found by their failure, so their order is free, except that None must stay first:
// messageOf falls back on the front entry. A line has at most one "%s", as only the first is
// filled.
constexpr std::array messages = {
    Message{Failure::None, "", ""},
    Message{Failure::Usage, "wrong command line", "Usage: exe picture.tga\n"},
    Message{Failure::CannotRead, "Can not read file", "Error: Can not read file %s\n"},
    Message{Failure::Truncated, "TGA file truncated", "Error: TGA file truncated\n"},
    Message{Failure::FormatNotSupported, "TGA format not supported",
            "Error: TGA format not supported\n"},
    Message{Failure::ModeNotSupported, "TGA mode not supported", "Error: TGA mode not supported\n"},
    Message{Failure::NotEnoughMemory, "Not enough memory", "Error: Not enough memory\n"},
    Message{Failure::TooManyColors, "More than 256 colors", "Error: More than 256 colors\n"},
    Message{Failure::SaveNotPossible, "save not possible", "Error, save not possible (%s)\n"},
    Message{Failure::InvalidArgument, "invalid argument", ""},
    Message{Failure::CorruptPicture, "corrupt picture", ""},
    Message{Failure::PictureTooLarge, "picture too large", ""},
};

// A linear search; a failure without an entry gets that of None, whose texts are empty, so callers
// need no check of their own.
const Message& messageOf(Failure failure) {
    const auto found = std::find_if(messages.begin(), messages.end(),
                                    [failure](const Message& m) { return m.failure == failure; });
    return found == messages.end() ? messages.front() : *found;
}

} // namespace

namespace pixsmooth {

// The view points into a string literal, so it stays valid for the whole run.
std::string_view describe(Failure failure) {
    return messageOf(failure).reason;
}

} // namespace pixsmooth

// The line with `path` in place of "%s", or unchanged, the path ignored, where it has none. For
// CannotRead and "a.tga" the slot is at 25, so the result is the first 25 characters, "a.tga" and
// the line end from 27 on.
std::string failureMessage(Failure failure, std::string_view path) {
    const std::string_view line = messageOf(failure).line;
    const auto slot = line.find("%s");
    if (slot == std::string_view::npos) {
        return std::string(line);
    }
    return std::string(line.substr(0, slot)) + std::string(path) +
           std::string(line.substr(slot + 2));
}

// The same text as failureMessage, written piece by piece without building a string, so that
// reporting NotEnoughMemory allocates nothing here. A failure with an empty line writes nothing.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path) {
    const std::string_view line = messageOf(failure).line;
    const auto slot = line.find("%s");
    if (slot == std::string_view::npos) {
        std::fwrite(line.data(), 1, line.size(), stream);
        return;
    }
    std::fwrite(line.data(), 1, slot, stream);
    // Written by length, since a string_view need not end in a null; a percent sign in the path is
    // plain text here.
    std::fwrite(path.data(), 1, path.size(), stream);
    // What follows the two characters of "%s": for SaveNotPossible the line has 30 characters and
    // the slot is at 26, which leaves 2, the bracket and the line end.
    std::fwrite(line.data() + slot + 2, 1, line.size() - slot - 2, stream);
}

namespace {

struct NoticeLine {
    Notice notice;
    std::string_view text;
};

// Found by notice, so the order of entries is free; the order of the "%s" within a text is not,
// since noticeText fills them from left to right.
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
    NoticeLine{Notice::AboveMemoryLimit,
               "%s x %s pixels take %s decoded, above the memory limit of %s"},
    NoticeLine{Notice::FileAboveMemoryLimit, "the file goes on past %s, twice the memory limit"},
    NoticeLine{Notice::StandardInput, "standard input"},
    NoticeLine{Notice::StandardOutput, "standard output"},
    NoticeLine{Notice::SummaryOne, "1 picture written, %s failed"},
    NoticeLine{Notice::SummaryMany, "%s pictures written, %s failed"},
};

} // namespace

// Copies the text, putting the next fill at each "%s": SummaryMany with "3" and "1" gives "3
// pictures written, 1 failed". Fills left over are ignored, and a notice without an entry gives an
// empty string.
std::string noticeText(Notice notice, std::initializer_list<std::string_view> fills) {
    const auto found = std::find_if(notices.begin(), notices.end(),
                                    [notice](const NoticeLine& n) { return n.notice == notice; });
    const std::string_view text = found == notices.end() ? std::string_view{} : found->text;
    std::string filled;
    auto fill = fills.begin();
    for (std::size_t at = 0; at < text.size(); ++at) {
        // compare stops at the end of the text, so the last character is tested without reading
        // past it. Once the fills run out, a further "%s" is copied as it stands.
        if (text.compare(at, 2, "%s") == 0 && fill != fills.end()) {
            // The fill goes straight to the result and is not scanned again, so a "%s" within a
            // file name stays as it is.
            filled += *fill++;
            // Steps onto the "s"; the loop's own increment then passes it.
            ++at;
        } else {
            filled += text[at];
        }
    }
    return filled;
}
