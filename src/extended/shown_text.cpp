// SPDX-License-Identifier: MIT
#include "extended/shown_text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace {

// The length of the valid UTF-8 sequence at the start of `text` that encodes
// a printable character; nullopt for a control character (C0, DEL, or C1,
// which terminals may obey in UTF-8 too) or a byte that starts no valid
// sequence.
std::optional<std::size_t> printableLength(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x20 || lead == 0x7F) {
        return std::nullopt;
    }
    if (lead < 0x80) {
        return 1;
    }
    // Two-byte sequences from 0xC2, three from 0xE0, four from 0xF0 to 0xF4;
    // the second byte's range rules out overlong forms, surrogates and code
    // points past U+10FFFF.
    struct Form {
        std::uint8_t leadLow, leadHigh, secondLow, secondHigh;
        std::size_t length;
    };
    constexpr std::array forms = {
        Form{0xC2, 0xDF, 0x80, 0xBF, 2}, Form{0xE0, 0xE0, 0xA0, 0xBF, 3},
        Form{0xE1, 0xEC, 0x80, 0xBF, 3}, Form{0xED, 0xED, 0x80, 0x9F, 3},
        Form{0xEE, 0xEF, 0x80, 0xBF, 3}, Form{0xF0, 0xF0, 0x90, 0xBF, 4},
        Form{0xF1, 0xF3, 0x80, 0xBF, 4}, Form{0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form& form : forms) {
        if (lead < form.leadLow || lead > form.leadHigh) {
            continue;
        }
        if (text.size() < form.length) {
            return std::nullopt;
        }
        const auto second = static_cast<std::uint8_t>(text[1]);
        if (second < form.secondLow || second > form.secondHigh) {
            return std::nullopt;
        }
        for (std::size_t i = 2; i < form.length; ++i) {
            if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
                return std::nullopt;
            }
        }
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (lead == 0xC2 && second < 0xA0) {
            return std::nullopt;
        }
        return form.length;
    }
    return std::nullopt;
}

// The shell's $'...' escape of one byte: a letter where C has one, else
// three octal digits.
std::string escaped(std::uint8_t byte) {
    constexpr std::string_view controls = "\a\b\t\n\v\f\r";
    constexpr std::string_view letters = "abtnvfr";
    if (const auto at = controls.find(static_cast<char>(byte)); at != std::string_view::npos) {
        return {'\\', letters[at]};
    }
    return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + (byte >> 3 & 7)),
            static_cast<char>('0' + (byte & 7))};
}

bool allPrintable(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const auto length = printableLength(name.substr(at));
        if (!length) {
            return false;
        }
        at += *length;
    }
    return true;
}

// Columns a character of `length` UTF-8 bytes may take: two from U+1100 on,
// where the wide East Asian characters begin.
std::size_t columnsOf(std::string_view character) {
    if (character.size() >= 4) {
        return 2;
    }
    if (character.size() == 3) {
        const auto lead = static_cast<std::uint8_t>(character[0]);
        const auto second = static_cast<std::uint8_t>(character[1]);
        return lead > 0xE1 || (lead == 0xE1 && second >= 0x84) ? 2 : 1;
    }
    return 1;
}

bool continuesCharacter(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string shownName(std::string_view name) {
    if (allPrintable(name)) {
        return std::string(name);
    }
    // As the shell-escape quoting of file listings: one quoted string, each
    // run of escapes closing it for a $'...' and opening it again after.
    std::string shown = "'";
    bool escaping = false;
    for (std::size_t at = 0; at < name.size();) {
        const auto length = printableLength(name.substr(at));
        if (!length) {
            shown += escaping ? "" : "'$'";
            escaping = true;
            shown += escaped(static_cast<std::uint8_t>(name[at]));
            ++at;
            continue;
        }
        shown += escaping ? "''" : "";
        escaping = false;
        const std::string_view character = name.substr(at, *length);
        shown += character == "'" ? std::string_view("'\\''") : character;
        at += *length;
    }
    return shown + "'";
}

std::string lastColumns(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t start = text.size();
    // From the end, character by character, while the text fits.
    while (start > 0) {
        std::size_t begin = start - 1;
        while (begin > 0 && continuesCharacter(text[begin])) {
            --begin;
        }
        const std::size_t width = columnsOf(text.substr(begin, start - begin));
        if (used + width > columns) {
            break;
        }
        used += width;
        start = begin;
    }
    if (start == 0) {
        return std::string(text);
    }
    constexpr std::string_view ellipsis = "...";
    if (columns < ellipsis.size()) {
        return std::string(ellipsis.substr(0, columns));
    }
    // Room for the ellipsis: drop characters from the kept start.
    while (used + ellipsis.size() > columns) {
        std::size_t end = start + 1;
        while (end < text.size() && continuesCharacter(text[end])) {
            ++end;
        }
        used -= columnsOf(text.substr(start, end - start));
        start = end;
    }
    return std::string(ellipsis) + std::string(text.substr(start));
}
