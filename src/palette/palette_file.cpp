// SPDX-License-Identifier: MIT
#include "palette/palette_file.hpp"

#include "palette/palette.hpp"
#include "util/ascii_case.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace pixsmooth::detail {

namespace {

using Colors = Result<std::vector<Pixel>>;

// What tells each kind, and its name in a failure's cause.
struct PaletteTextInfo {
    PaletteText kind;
    std::string_view name;
    std::string_view extension;
    // The first line, where the kind has one.
    std::string_view mark;
};

constexpr std::array paletteTexts = {
    PaletteTextInfo{PaletteText::Gimp, "GIMP", ".gpl", "GIMP Palette"},
    PaletteTextInfo{PaletteText::Jasc, "JASC", ".pal", "JASC-PAL"},
    PaletteTextInfo{PaletteText::Hex, "hex", ".hex", ""},
};

const PaletteTextInfo& infoOf(PaletteText kind) {
    return *std::find_if(paletteTexts.begin(), paletteTexts.end(),
                         [kind](const PaletteTextInfo& info) { return info.kind == kind; });
}

constexpr std::string_view jascVersion = "0100";
constexpr std::size_t channelsOfColor = 3;
constexpr std::uint64_t largestChannel = 255;

// ---------------------------------------------------------------------------
// The words of a bad palette file, all of them; failureText puts "line N: "
// before them.

// Appended rather than added: GCC 12 warns of a false overlap in "\"" + text.
std::string quoted(std::string_view text) {
    std::string words(1, '"');
    words.append(text).push_back('"');
    return words;
}

std::string notAColor(std::string_view why) {
    return "not a colour (" + std::string(why) + ")";
}

std::string notANumber(std::string_view field) {
    return field.empty() ? "no number" : quoted(field) + " is not a number";
}

std::string aboveLargestChannel(std::string_view field) {
    return std::string(field) + " is above " + std::to_string(largestChannel);
}

std::string tooFewNumbers(std::size_t found) {
    return std::to_string(channelsOfColor) + " numbers needed, " + std::to_string(found) + " found";
}

std::string pastTheNumbers(std::string_view field) {
    return quoted(field) + " after the " + std::to_string(channelsOfColor) + " numbers";
}

std::string notHex(std::string_view line) {
    return quoted(line) + " is not RRGGBB or RRGGBBAA";
}

std::string notOfKind(const PaletteTextInfo& info) {
    return "not a " + std::string(info.name) + " palette (" + quoted(info.mark) + " expected)";
}

std::string versionNotSupported() {
    return "JASC palette version not supported (" + quoted(jascVersion) + " expected)";
}

std::string notAColorCount(std::string_view why) {
    return "not a colour count (" + std::string(why) + ")";
}

std::string countMismatch(std::uint64_t announced, std::size_t found) {
    return std::to_string(announced) + (announced == 1 ? " colour" : " colours") + " announced, " +
           std::to_string(found) + " found";
}

constexpr std::string_view noColors = "the palette holds no colours";

// ---------------------------------------------------------------------------
// Lines and fields

Colors badLine(PaletteText kind, std::size_t line, std::string words) {
    return {{}, Failure::CorruptPalette, std::move(words), {infoOf(kind).name, "line", line}};
}

// White space within and around a line (CR of a CRLF line end included).
constexpr std::string_view blanks = " \t\r\f\v";

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(blanks) + 1 - start);
}

// The text of a file without its byte-order mark.
std::string_view textOf(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return text;
}

// A text's lines, numbered from 1, each without its end (LF or CRLF) and the
// white space around it.
class Lines {
  public:
    explicit Lines(std::span<const std::uint8_t> bytes) : rest_(textOf(bytes)) {}

    // The next line; none past the last one. A final line end starts no line.
    std::optional<std::string_view> next() {
        if (rest_.empty()) {
            return std::nullopt;
        }
        const std::size_t end = std::min(rest_.find('\n'), rest_.size());
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        ++number_;
        return trimmed(line);
    }

    // The number of the line next() gave last.
    std::size_t number() const { return number_; }

  private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// The first field of `rest`, fields being parted by white space, taken off
// it; empty when none is left.
std::string_view takeField(std::string_view& rest) {
    rest = trimmed(rest);
    const std::string_view field =
        rest.substr(0, std::min(rest.find_first_of(blanks), rest.size()));
    rest.remove_prefix(field.size());
    return field;
}

// The value of a field of decimal digits alone, held at a value above every
// limit when larger; none for any other field.
std::optional<std::uint64_t> decimalOf(std::string_view field) {
    if (field.empty() ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    constexpr std::uint64_t held = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (const char digit : field) {
        value = std::min(held, value * 10 + std::uint64_t(digit - '0'));
    }
    return value;
}

// A colour read off a line, or why there is none.
struct ReadColor {
    Pixel color;
    std::string problem;
};

// The colour of the three decimal fields that start `rest`, taken off it.
ReadColor decimalColorOf(std::string_view& rest) {
    std::array<std::uint8_t, channelsOfColor> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string_view field = takeField(rest);
        if (field.empty()) {
            return {{}, tooFewNumbers(i)};
        }
        const std::optional<std::uint64_t> value = decimalOf(field);
        if (!value) {
            return {{}, notANumber(field)};
        }
        if (*value > largestChannel) {
            return {{}, aboveLargestChannel(field)};
        }
        channels[i] = static_cast<std::uint8_t>(*value);
    }
    return {Pixel(channels[0], channels[1], channels[2]), {}};
}

int hexDigitOf(char c) {
    const char lower = lowerCaseLetter(c);
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The colour of a line RRGGBB or RRGGBBAA, with or without "#", alpha 255
// where it has none.
ReadColor hexColorOf(std::string_view line) {
    const std::string_view digits = line.starts_with('#') ? line.substr(1) : line;
    std::array<std::uint8_t, 4> channels = {0, 0, 0, 255};
    const bool sized = digits.size() == 6 || digits.size() == 8;
    for (std::size_t i = 0; sized && i < digits.size(); i += 2) {
        const int high = hexDigitOf(digits[i]);
        const int low = hexDigitOf(digits[i + 1]);
        if (high < 0 || low < 0) {
            return {{}, notHex(line)};
        }
        channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!sized) {
        return {{}, notHex(line)};
    }
    return {Pixel(channels[0], channels[1], channels[2], channels[3]), {}};
}

// ---------------------------------------------------------------------------
// The palette of a file

// `colors` as a palette, `count` of them in the file.
Colors paletteOf(std::vector<Pixel>&& colors, std::size_t count) {
    if (count == 0) {
        return {{}, Failure::CorruptPalette, std::string(noColors)};
    }
    if (count > std::size_t(maxPaletteSize)) {
        return {{}, Failure::TooManyColors, {}, {"", "colors", count}};
    }
    return {std::move(colors)};
}

// The colours in their order, none kept past one more than a palette holds
// (a file may list millions), but every one counted.
class ColorList {
  public:
    void add(Pixel color) {
        if (colors_.size() <= std::size_t(maxPaletteSize)) {
            colors_.push_back(color);
        }
        ++count_;
    }
    std::size_t count() const { return count_; }

    Colors finished() && { return paletteOf(std::move(colors_), count_); }

  private:
    std::vector<Pixel> colors_;
    std::size_t count_ = 0;
};

// "#" comments and the header's "Name:" and "Columns:" lines.
bool isGimpNote(std::string_view line) {
    return line.starts_with('#') || line.starts_with("Name:") || line.starts_with("Columns:");
}

// Each colour line holds three decimals, then any name.
Colors readGimp(std::span<const std::uint8_t> bytes) {
    Lines lines(bytes);
    const PaletteTextInfo& info = infoOf(PaletteText::Gimp);
    if (lines.next() != info.mark) {
        return badLine(info.kind, 1, notOfKind(info));
    }
    ColorList colors;
    while (const std::optional<std::string_view> line = lines.next()) {
        if (line->empty() || isGimpNote(*line)) {
            continue;
        }
        std::string_view rest = *line;
        ReadColor read = decimalColorOf(rest);
        if (!read.problem.empty()) {
            return badLine(info.kind, lines.number(), notAColor(read.problem));
        }
        colors.add(read.color);
    }
    return std::move(colors).finished();
}

// The three lines of the header, then the colour lines, three decimals each,
// as many as the header's count says.
Colors readJasc(std::span<const std::uint8_t> bytes) {
    Lines lines(bytes);
    const PaletteTextInfo& info = infoOf(PaletteText::Jasc);
    if (lines.next() != info.mark) {
        return badLine(info.kind, 1, notOfKind(info));
    }
    if (lines.next() != jascVersion) {
        return badLine(info.kind, 2, versionNotSupported());
    }
    constexpr std::size_t countLine = 3;
    const std::string_view countField = lines.next().value_or("");
    const std::optional<std::uint64_t> announced = decimalOf(countField);
    if (!announced) {
        return badLine(info.kind, countLine, notAColorCount(notANumber(countField)));
    }
    ColorList colors;
    while (const std::optional<std::string_view> line = lines.next()) {
        if (line->empty()) {
            continue;
        }
        std::string_view rest = *line;
        ReadColor read = decimalColorOf(rest);
        if (const std::string_view more = takeField(rest); read.problem.empty() && !more.empty()) {
            read.problem = pastTheNumbers(more);
        }
        if (!read.problem.empty()) {
            return badLine(info.kind, lines.number(), notAColor(read.problem));
        }
        colors.add(read.color);
    }
    if (colors.count() != *announced) {
        return badLine(info.kind, countLine, countMismatch(*announced, colors.count()));
    }
    return std::move(colors).finished();
}

Colors readHex(std::span<const std::uint8_t> bytes) {
    Lines lines(bytes);
    ColorList colors;
    while (const std::optional<std::string_view> line = lines.next()) {
        if (line->empty()) {
            continue;
        }
        const ReadColor read = hexColorOf(*line);
        if (!read.problem.empty()) {
            return badLine(PaletteText::Hex, lines.number(), notAColor(read.problem));
        }
        colors.add(read.color);
    }
    return std::move(colors).finished();
}

} // namespace

std::optional<PaletteText> paletteTextOfContents(std::span<const std::uint8_t> bytes) {
    const std::optional<std::string_view> first = Lines(bytes).next();
    const auto found = std::find_if(
        paletteTexts.begin(), paletteTexts.end(),
        [first](const PaletteTextInfo& info) { return !info.mark.empty() && first == info.mark; });
    return found == paletteTexts.end() ? std::nullopt : std::optional(found->kind);
}

std::optional<PaletteText> paletteTextOfName(std::string_view name) {
    const auto found =
        std::find_if(paletteTexts.begin(), paletteTexts.end(), [name](const PaletteTextInfo& info) {
            return name.size() > info.extension.size() &&
                   sameIgnoringCase(name.substr(name.size() - info.extension.size()),
                                    info.extension);
        });
    return found == paletteTexts.end() ? std::nullopt : std::optional(found->kind);
}

Result<std::vector<Pixel>> readPaletteText(std::span<const std::uint8_t> bytes, PaletteText kind) {
    switch (kind) {
    case PaletteText::Gimp:
        return readGimp(bytes);
    case PaletteText::Jasc:
        return readJasc(bytes);
    case PaletteText::Hex:
        return readHex(bytes);
    }
    return {};
}

Result<std::vector<Pixel>> checkedPalette(std::vector<Pixel> colors) {
    const std::size_t count = colors.size();
    return paletteOf(std::move(colors), count);
}

} // namespace pixsmooth::detail
