// SPDX-License-Identifier: MIT
#include "formats/content_kinds.hpp"

#include "util/ascii_case.hpp"

#include <algorithm>
#include <array>

namespace pixsmooth::detail {

namespace {

using Bytes = std::span<const std::uint8_t>;
using namespace std::string_view_literals;

// A kind told by `magic` at the start, and `more` at `moreOffset` where one
// is not enough.
struct Signature {
    ContentKind kind;
    std::string_view magic;
    std::size_t moreOffset = 0;
    std::string_view more;
};

// Each signature gives the byte of a TGA file's colour-map type (the second)
// a value above 1, which no TGA file has.
constexpr std::array signatures = {
    Signature{{"GIF", "a GIF file"}, "GIF8", 0, ""},
    Signature{{"BMP", "a BMP file"}, "BM", 0, ""},
    Signature{{"JPEG", "a JPEG file"}, "\xFF\xD8\xFF", 0, ""},
    Signature{{"WebP", "a WebP file"}, "RIFF", 8, "WEBP"},
    Signature{{"QOI", "a QOI file"}, "qoif", 0, ""},
    Signature{{"TIFF", "a TIFF file"}, "II*\0"sv, 0, ""},
    Signature{{"TIFF", "a TIFF file"}, "MM\0*"sv, 0, ""},
    Signature{{"Photoshop", "a Photoshop file"}, "8BPS", 0, ""},
#ifndef PIXSMOOTH_HAS_PNG
    Signature{{"PNG", "a PNG file"}, "\x89PNG\r\n\x1A\n", 0, ""},
#endif
    Signature{{"PDF", "a PDF document"}, "%PDF-", 0, ""},
    Signature{{"ZIP", "a ZIP archive"}, "PK\x03\x04", 0, ""},
    Signature{{"gzip", "a gzip file"}, "\x1F\x8B", 0, ""},
    Signature{{"XML", "an XML document"}, "<?xml", 0, ""},
};

// Told by their text rather than by a signature, after every signature.
constexpr ContentKind htmlPage{"HTML", "an HTML page"};
constexpr ContentKind plainText{"text", "text"};

bool holdsAt(Bytes bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + std::ptrdiff_t(offset),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool startsWithIgnoringCase(Bytes bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(), [](char c, std::uint8_t b) {
               return lowerCaseLetter(c) == lowerCaseLetter(static_cast<char>(b));
           });
}

bool isSpace(std::uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
}

// Control characters other than white space mark a binary file; so does a
// byte that starts no UTF-8 character. Every byte of text is above 1, the
// most a TGA file's colour-map type may be.
bool isTextByte(std::uint8_t byte) {
    return isSpace(byte) || (byte >= 0x20 && byte < 0x7F);
}

// How many continuation bytes follow `lead` in UTF-8; -1 for a byte that
// starts no character.
int continuationsAfter(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
}

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Printable ASCII and UTF-8 throughout; the sample may end inside a
// character.
bool isText(Bytes sample) {
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (isTextByte(sample[i])) {
            continue;
        }
        const int continuations = continuationsAfter(sample[i]);
        if (continuations < 0) {
            return false;
        }
        for (int k = 0; k < continuations && ++i < sample.size(); ++k) {
            if (!isContinuation(sample[i])) {
                return false;
            }
        }
    }
    return !sample.empty();
}

// An HTML page opens with its document type or its html element, after an
// optional byte-order mark and white space: what a web server sends for a
// page it could not find. Its second byte is one of those, above 1.
bool isHtml(Bytes sample) {
    if (holdsAt(sample, 0, "\xEF\xBB\xBF")) {
        sample = sample.subspan(3);
    }
    const auto text = std::find_if_not(sample.begin(), sample.end(), isSpace);
    const Bytes start = sample.subspan(std::size_t(text - sample.begin()));
    return startsWithIgnoringCase(start, "<!doctype html") ||
           startsWithIgnoringCase(start, "<html");
}

} // namespace

const ContentKind* contentKindOf(std::span<const std::uint8_t> firstBytes) {
    const Bytes sample = firstBytes.first(std::min(firstBytes.size(), contentSampleBytes));
    for (const Signature& signature : signatures) {
        if (holdsAt(sample, 0, signature.magic) &&
            holdsAt(sample, signature.moreOffset, signature.more)) {
            return &signature.kind;
        }
    }
    if (isHtml(sample)) {
        return &htmlPage;
    }
    return isText(sample) ? &plainText : nullptr;
}

std::string_view wordsOfKind(std::string_view name) {
    for (const ContentKind* kind : {&htmlPage, &plainText}) {
        if (kind->name == name) {
            return kind->words;
        }
    }
    const auto found = std::find_if(signatures.begin(), signatures.end(),
                                    [name](const Signature& s) { return s.kind.name == name; });
    return found == signatures.end() ? std::string_view() : found->kind.words;
}

} // namespace pixsmooth::detail
