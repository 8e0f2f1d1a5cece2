// SPDX-License-Identifier: MIT
#include "messages/failure_lines.hpp"

#include <algorithm>
#include <array>

namespace {

// The line the one-argument run prints for a failure, where "%s" stands for
// the file named. Failures that the one-argument run never meets have none.
struct FailureLine {
    Failure failure;
    std::string_view line;
};

constexpr std::array failureLines = {
    FailureLine{Failure::Usage, "Usage: exe picture.tga\n"},
    FailureLine{Failure::CannotRead, "Error: Can not read file %s\n"},
    FailureLine{Failure::Truncated, "Error: TGA file truncated\n"},
    FailureLine{Failure::FormatNotSupported, "Error: TGA format not supported\n"},
    FailureLine{Failure::ModeNotSupported, "Error: TGA mode not supported\n"},
    FailureLine{Failure::NotEnoughMemory, "Error: Not enough memory\n"},
    FailureLine{Failure::TooManyColors, "Error: More than 256 colors\n"},
    FailureLine{Failure::SaveNotPossible, "Error, save not possible (%s)\n"},
};

std::string_view lineOf(Failure failure) {
    const auto found =
        std::find_if(failureLines.begin(), failureLines.end(),
                     [failure](const FailureLine& l) { return l.failure == failure; });
    return found == failureLines.end() ? std::string_view{} : found->line;
}

} // namespace

void printFailureLine(std::FILE* stream, Failure failure, std::string_view path) {
    const std::string_view line = lineOf(failure);
    const auto slot = line.find("%s");
    if (slot == std::string_view::npos) {
        std::fwrite(line.data(), 1, line.size(), stream);
        return;
    }
    std::fwrite(line.data(), 1, slot, stream);
    std::fwrite(path.data(), 1, path.size(), stream);
    std::fwrite(line.data() + slot + 2, 1, line.size() - slot - 2, stream);
}
