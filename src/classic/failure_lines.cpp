// SPDX-License-Identifier: MIT
#include "classic/failure_lines.hpp"

#include "util/text_table.hpp"

#include <array>

using namespace pixsmooth::detail;

namespace {

// The line the one-argument run prints for a failure, where "%s" stands for
// the file named. Failures that the one-argument run never meets have none.
constexpr std::array failureLines = {
    KeyedText<Failure>{Failure::CannotRead, "Error: Can not read file %s\n"},
    KeyedText<Failure>{Failure::Truncated, "Error: TGA file truncated\n"},
    KeyedText<Failure>{Failure::FormatNotSupported, "Error: TGA format not supported\n"},
    KeyedText<Failure>{Failure::ModeNotSupported, "Error: TGA mode not supported\n"},
    KeyedText<Failure>{Failure::NotEnoughMemory, "Error: Not enough memory\n"},
    KeyedText<Failure>{Failure::TooManyColors, "Error: More than 256 colors\n"},
    KeyedText<Failure>{Failure::CannotWrite, "Error, save not possible (%s)\n"},
};

constexpr std::string_view usageLine = "Usage: exe picture.tga\n";

// Puts `path` in place of the first "%s" by writing three pieces, so neither text is read as a
// format and `path` needs no terminating null. In the CannotRead line the slot is at 25 of 28
// characters, which leaves 28 - 25 - 2 = 1 for the last piece, the newline.
void printLine(std::FILE* stream, std::string_view line, std::string_view path) {
    const auto slot = line.find("%s");
    if (slot == std::string_view::npos) {
        std::fwrite(line.data(), 1, line.size(), stream);
        return;
    }
    std::fwrite(line.data(), 1, slot, stream);
    std::fwrite(path.data(), 1, path.size(), stream);
    std::fwrite(line.data() + slot + 2, 1, line.size() - slot - 2, stream);
}

} // namespace

void printFailureLine(std::FILE* stream, Failure failure, std::string_view path) {
    // The path goes along for every failure; printLine() leaves it out where the line has no slot
    // for it.
    printLine(stream, textOf(failureLines, failure), path);
}

void printUsageLine(std::FILE* stream) {
    printLine(stream, usageLine, {});
}
