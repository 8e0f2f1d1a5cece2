// SPDX-License-Identifier: MIT
// The public header's words for failures: describe() in a few words of its
// own, failureText() in the tool's and the browser page's whole message;
// the words for a kind of file that is no picture are formats/content_kinds'.
#include "formats/content_kinds.hpp"
#include "util/failure.hpp"
#include "util/text_table.hpp"

#include <array>
#include <cctype>
#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth {

namespace {

using detail::KeyedText;

// Every failure in a few words, the same for every format.
constexpr std::array descriptions = {
    KeyedText<Failure>{Failure::None, ""},
    KeyedText<Failure>{Failure::CannotRead, "Can not read file"},
    KeyedText<Failure>{Failure::Truncated, "File truncated"},
    KeyedText<Failure>{Failure::FormatNotSupported, "Format not supported"},
    KeyedText<Failure>{Failure::ModeNotSupported, "Mode not supported"},
    KeyedText<Failure>{Failure::NotEnoughMemory, "Not enough memory"},
    KeyedText<Failure>{Failure::TooManyColors, "More than 256 colors"},
    KeyedText<Failure>{Failure::CannotWrite, "Can not write file"},
    KeyedText<Failure>{Failure::InvalidArgument, "Invalid argument"},
    KeyedText<Failure>{Failure::CorruptPicture, "Corrupt picture"},
    KeyedText<Failure>{Failure::PictureTooLarge, "Picture too large"},
    KeyedText<Failure>{Failure::NotAPicture, "Not a picture the library reads"},
    KeyedText<Failure>{Failure::Cancelled, "Cancelled"},
    KeyedText<Failure>{Failure::CorruptPalette, "Corrupt palette"},
};

// The start of the tool's message for each failure, in the words its
// extended interface has always printed: "%f" stands for the format's name.
// A size is the format's own limit, a mode a depth or kind it comes in.
constexpr std::array messageStarts = {
    KeyedText<Failure>{Failure::None, ""},
    KeyedText<Failure>{Failure::CannotRead, "Can not read file"},
    KeyedText<Failure>{Failure::Truncated, "%f file truncated"},
    KeyedText<Failure>{Failure::FormatNotSupported, "%f format not supported"},
    KeyedText<Failure>{Failure::ModeNotSupported, "%f mode not supported"},
    KeyedText<Failure>{Failure::NotEnoughMemory, "Not enough memory"},
    KeyedText<Failure>{Failure::TooManyColors, "More than 256 colors"},
    KeyedText<Failure>{Failure::CannotWrite, "save not possible"},
    KeyedText<Failure>{Failure::InvalidArgument, "invalid argument"},
    KeyedText<Failure>{Failure::CorruptPicture, "corrupt picture"},
    KeyedText<Failure>{Failure::PictureTooLarge, "picture too large"},
    KeyedText<Failure>{Failure::NotAPicture, "not a picture pixsmooth reads"},
    KeyedText<Failure>{Failure::Cancelled, "cancelled"},
    KeyedText<Failure>{Failure::CorruptPalette, "corrupt palette"},
};

bool isSideField(std::string_view field) {
    return field == "width" || field == "height";
}

// A file whose content is not of the format its name's extension claims.
bool isMisnamed(Failure failure, const FailureCause& cause) {
    return failure == Failure::NotAPicture && cause.field == "extension" && !cause.format.empty();
}

std::string_view messageStart(Failure failure, const FailureCause& cause) {
    if (failure == Failure::ModeNotSupported && isSideField(cause.field)) {
        return "%f size not supported";
    }
    return detail::textOf(messageStarts, failure);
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

// What the message adds in brackets: the detail, except where the cause
// says all, so that every caller words it alike.
std::string shownDetail(Failure failure, const FailureCause& cause, std::string_view detail) {
    if (failure == Failure::ModeNotSupported && isSideField(cause.field)) {
        return detail::sideAboveLargest(cause.field, cause.value);
    }
    if (failure == Failure::TooManyColors && cause.field == "colors") {
        return std::to_string(cause.value) + " colors found";
    }
    if (failure == Failure::NotAPicture && detail.empty() && !cause.format.empty() &&
        !isMisnamed(failure, cause)) {
        const std::string_view words = detail::wordsOfKind(cause.format);
        return words.empty() ? fileOfFormat(cause.format) : std::string(words);
    }
    return std::string(detail);
}

// "not a PNG file" for a misnamed file, else the message's start.
std::string startOf(Failure failure, const FailureCause& cause) {
    if (isMisnamed(failure, cause)) {
        return "not " + fileOfFormat(cause.format);
    }
    return withFormat(messageStart(failure, cause), cause.format);
}

// "line 7: not a colour (300 is above 255)": the detail of a palette file's
// failure says all, like a compiler's message, after the line it lies on.
std::string paletteText(const FailureCause& cause, std::string_view detail) {
    if (detail.empty()) {
        return std::string(messageStart(Failure::CorruptPalette, cause));
    }
    const std::string line =
        cause.field == "line" ? "line " + std::to_string(cause.value) + ": " : "";
    return line + std::string(detail);
}

} // namespace

std::string_view describe(Failure failure) noexcept {
    return detail::textOf(descriptions, failure);
}

std::string failureText(Failure failure, const FailureCause& cause,
                        std::string_view detail) noexcept {
    try {
        if (failure == Failure::CorruptPalette) {
            return paletteText(cause, detail);
        }
        std::string text = startOf(failure, cause);
        const std::string shown = shownDetail(failure, cause, detail);
        if (!shown.empty() && failure != Failure::None) {
            text += " (" + shown + ")";
        }
        return text;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace pixsmooth
