// SPDX-License-Identifier: MIT
#include "messages/failure_lines.hpp"

#include "util/text_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>

using namespace pixsmooth::detail;

namespace {

// The line the one-argument run prints for a failure, where "%s" stands for
// the file named. Failures that the one-argument run never meets have none.
constexpr std::array failureLines = {
    KeyedText<Failure>{Failure::Usage, "Usage: exe picture.tga\n"},
    KeyedText<Failure>{Failure::CannotRead, "Error: Can not read file %s\n"},
    KeyedText<Failure>{Failure::Truncated, "Error: TGA file truncated\n"},
    KeyedText<Failure>{Failure::FormatNotSupported, "Error: TGA format not supported\n"},
    KeyedText<Failure>{Failure::ModeNotSupported, "Error: TGA mode not supported\n"},
    KeyedText<Failure>{Failure::NotEnoughMemory, "Error: Not enough memory\n"},
    KeyedText<Failure>{Failure::TooManyColors, "Error: More than 256 colors\n"},
    KeyedText<Failure>{Failure::SaveNotPossible, "Error, save not possible (%s)\n"},
};

} // namespace

void printFailureLine(std::FILE* stream, Failure failure, std::string_view path) {
    const std::string_view line = textOf(failureLines, failure);
    const auto slot = line.find("%s");
    if (slot == std::string_view::npos) {
        std::fwrite(line.data(), 1, line.size(), stream);
        return;
    }
    std::fwrite(line.data(), 1, slot, stream);
    std::fwrite(path.data(), 1, path.size(), stream);
    std::fwrite(line.data() + slot + 2, 1, line.size() - slot - 2, stream);
}

namespace {

// The extended interface's reasons where they differ from the library's own
// words: "%f" stands for the format's name. A size is the format's own limit,
// a mode a depth or kind it comes in.
constexpr std::array extendedReasons = {
    KeyedText<Failure>{Failure::Truncated, "%f file truncated"},
    KeyedText<Failure>{Failure::FormatNotSupported, "%f format not supported"},
    KeyedText<Failure>{Failure::ModeNotSupported, "%f mode not supported"},
    KeyedText<Failure>{Failure::NotAPicture, "not a picture pixsmooth reads"},
};

bool isSideField(std::string_view field) {
    return field == "width" || field == "height";
}

std::string_view extendedText(Failure failure, const pixsmooth::FailureCause& cause) {
    if (failure == Failure::ModeNotSupported && isSideField(cause.field)) {
        return "%f size not supported";
    }
    return textOf(extendedReasons, failure, pixsmooth::describe(failure));
}

// "%f " becomes the format's name and a space, or nothing without a format.
std::string withFormat(std::string_view text, std::string_view format) {
    const auto slot = text.find("%f ");
    if (slot == std::string_view::npos) {
        return std::string(text);
    }
    return std::string(text.substr(0, slot)) + std::string(format) + (format.empty() ? "" : " ") +
           std::string(text.substr(slot + 3));
}

// "a GIF file", "an AVIF file".
std::string fileOfFormat(std::string_view format) {
    const bool vowel = !format.empty() &&
                       std::string_view("AEIOU").find(static_cast<char>(std::toupper(
                           static_cast<unsigned char>(format.front())))) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(format) + " file";
}

// What the line adds in brackets: the library's detail, except where the
// cause says all, so that the tool and the page word it alike.
std::string shownDetail(Failure failure, const pixsmooth::FailureCause& cause,
                        std::string_view detail) {
    if (failure == Failure::ModeNotSupported && isSideField(cause.field)) {
        return sideAboveLargest(cause.field, cause.value);
    }
    if (failure == Failure::NotAPicture && detail.empty() && !cause.format.empty()) {
        return fileOfFormat(cause.format);
    }
    return std::string(detail);
}

} // namespace

std::string failureReason(Failure failure, const pixsmooth::FailureCause& cause,
                          std::string_view detail) {
    std::string text = withFormat(extendedText(failure, cause), cause.format);
    const std::string shown = shownDetail(failure, cause, detail);
    if (!shown.empty()) {
        text += " (" + shown + ")";
    }
    return text;
}
