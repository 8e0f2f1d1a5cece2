// SPDX-License-Identifier: MIT
#include "extended/command_line.hpp"

#include "extended/notices.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

// Turns the command line into a CommandLine and builds the help text, both from one table of
// options. Parser walks the arguments in order, finds each option in the table and hands its
// definition and value to apply(), which stores the setting in the result or records an error. The
// result's action also steers the parsing: once it is no longer Run, because of an error, --help
// or --version, the walk stops. Rules that concern several options are checked only after the last
// argument. helpText() lays out the same table between two fixed texts and then fills in the names
// in braces.
constexpr std::array optionDefinitions = {
    OptionDefinition{OptionId::Output, 'o', "output", "DIR",
                     "write the outputs into DIR, made when missing (default:\n"
                     "result)"},
    OptionDefinition{OptionId::Preset, 'p', "preset", "N",
                     "weight preset N, {firstPreset} to {lastPreset}, or its name (default:\n"
                     "{defaultPreset}; see Presets below)"},
    OptionDefinition{OptionId::Jobs, 'j', "jobs", "N",
                     "N worker threads (default: the cores the process may use)"},
    OptionDefinition{OptionId::Loaded, 0, "loaded", "",
                     "also write each picture as loaded, DIR/NAME.EXT"},
    OptionDefinition{OptionId::Format, 0, "format", "NAME",
                     "write the outputs as NAME: {formats} (default: the input's)"},
    OptionDefinition{OptionId::Truecolor, 0, "truecolor", "",
                     "write PNG files as RGB or RGBA (default: indexed, with the\n"
                     "input's palette first, when the colours fit in 256)"},
    OptionDefinition{OptionId::MemoryLimit, 0, "memory-limit", "SIZE",
                     "refuse a picture whose pixels take more than\n"
                     "SIZE decoded (4 bytes each), and process no more than\n"
                     "SIZE at once (K, M, G: KiB, MiB, GiB; default: {memoryLimit})"},
    OptionDefinition{OptionId::Grid, 0, "grid", "WxH",
                     "smooth each cell of W x H pixels of a sprite sheet as a\n"
                     "picture of its own, from the top left"},
    OptionDefinition{OptionId::GridMargin, 0, "grid-margin", "N",
                     "N pixels around the sheet's cells, kept (default: 0)"},
    OptionDefinition{OptionId::GridSpacing, 0, "grid-spacing", "N",
                     "N pixels between two cells, kept (default: 0)"},
    OptionDefinition{OptionId::PaletteLock, 0, "palette-lock", "",
                     "give each filtered picture only the colours of the\n"
                     "picture as loaded: each pixel becomes the nearest"},
    OptionDefinition{OptionId::Palette, 0, "palette", "FILE",
                     "as --palette-lock, with the colours of FILE (.gpl, .pal,\n"
                     ".hex or a picture)"},
    OptionDefinition{OptionId::Quiet, 'q', "quiet", "",
                     "print neither the progress nor the summary line"},
    OptionDefinition{OptionId::Help, 'h', "help", "", "print this help and exit"},
    OptionDefinition{OptionId::Version, 0, "version", "", "print the version and exit"},
};

} // namespace

// The value name shown in the help also decides how the option is parsed: a definition with an
// empty one refuses "--name=value" and leaves the next argument alone.
bool takesValue(const OptionDefinition& definition) {
    return !definition.valueName.empty();
}

// The span looks into a constant with static storage, so it stays valid for as long as the program
// runs.
std::span<const OptionDefinition> optionTable() {
    return optionDefinitions;
}

namespace {

// Reads a whole decimal number from low to high, both included. from_chars takes no leading space
// or plus sign and reports overflow as an error.
std::optional<unsigned> parseNumber(std::string_view text, unsigned low, unsigned high) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` with the end of the text refuses trailing characters: "4x" parses as 4 but
    // stops one character early.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// "4G", "512M", "64K" or a number of bytes; K, M and G count in 1024s.
std::optional<std::uint64_t> parseByteSize(std::string_view text) {
    constexpr std::string_view suffixes = "KMG";
    unsigned shift = 0;
    if (!text.empty()) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold for bytes above 127.
        const auto suffix =
            suffixes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text.back()))));
        if (suffix != std::string_view::npos) {
            // The position in "KMG" gives the power of 1024: K at 0 shifts by 10, M at 1 by 20, G
            // at 2 by 30. So "4G" becomes 4 << 30, or 4294967296.
            shift = 10 * static_cast<unsigned>(suffix + 1);
            text.remove_suffix(1);
        }
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is tested after its suffix was removed, so a lone "K" is refused. Zero is refused
    // too, and so is anything left after the digits, as in "4KB" or "1.5G".
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > (UINT64_MAX >> shift)) {
        return std::nullopt;
    }
    // No bits are lost here, since the value was compared with the largest one that can be shifted
    // this far: for G that is 17179869183, and "17179869184G" is refused.
    return value << shift;
}

// "tga, png": the formats' names, in the order of formats().
std::string formatNames() {
    std::string names;
    for (const pixsmooth::FormatInfo& format : pixsmooth::formats()) {
        // The separator goes before each name but the first, so none is left over at the end.
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    return names;
}

// "soft, standard, crisp, strong, alias": the presets' names, in their order.
std::string presetNames() {
    std::string names;
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
    }
    return names;
}

// Parses one command line; each method handles one kind of argument and
// reports the first problem in `result`.
class Parser {
  public:
    // Keeps only a view of the arguments, which must outlive the parser. The names and paths it
    // stores in the options are copied into strings.
    explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

    CommandLine run() {
        bool optionsEnded = false;
        // next_ is a member and not a local variable because takeNextArgument() moves it past an
        // option's separate value, which this loop must not see as an argument of its own. As the
        // loop stops at the first decisive argument, "--help --bogus" shows the help while
        // "--bogus --help" is an error.
        for (next_ = 0; next_ < arguments_.size() && !finished(); ++next_) {
            const std::string_view argument = arguments_[next_];
            // A lone "-" has to be caught before the tests for dashes, or it would be taken for a
            // bundle of short options with no letters and be dropped silently.
            if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
                addInput(argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument.starts_with("--")) {
                longOption(argument);
            } else {
                shortOptions(argument);
            }
        }
        // Skipped after --help and --version, which would otherwise fail for want of an input, and
        // after an error, whose message would be overwritten.
        if (!finished()) {
            checkCombination();
        }
        return result_;
    }

  private:
    // Run is the action a CommandLine starts with, so it also means that nothing has ended the
    // parsing yet.
    bool finished() const { return result_.action != CommandLine::Action::Run; }

    // Each call replaces the earlier message. The first problem is the one reported only because
    // callers return after failing and the loops test finished().
    void fail(std::string error) {
        result_.action = CommandLine::Action::UsageError;
        result_.error = std::move(error);
    }

    // What the options and inputs cannot be together.
    void checkCombination() {
        // These rules wait for the end because options may come in any order: --grid-margin may
        // stand before --grid, and "-" before --loaded. One problem at most is reported, the first
        // in this order.
        const BatchOptions& options = result_.options;
        if (options.inputs.empty()) {
            fail(noticeText(Notice::NoInput));
        } else if (options.grid.cellWidth == 0 && gridSettingGiven_ != nullptr) {
            // A cell width of 0 can only mean that --grid was not given, since setGridCell()
            // accepts no side below 1.
            fail(noticeText(Notice::GridSettingWithoutGrid, {gridSettingGiven_}));
        } else if (options.writeLoaded && std::find(options.inputs.begin(), options.inputs.end(),
                                                    "-") != options.inputs.end()) {
            fail(noticeText(Notice::LoadedWithStandardInput));
        } else if (options.lockToOwnPalette && !options.paletteFile.empty()) {
            fail(noticeText(Notice::PaletteLockWithPalette));
        }
    }

    void addInput(std::string_view input) {
        auto& inputs = result_.options.inputs;
        // Standard input can be read through only once, so a second "-" is refused. Other inputs
        // may repeat and are all kept.
        if (input == "-" && std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
            fail(noticeText(Notice::StandardInputTwice));
            return;
        }
        inputs.emplace_back(input);
    }

    // The argument after the current one, as an option's value.
    std::optional<std::string_view> takeNextArgument() {
        // The next argument is taken whatever it looks like, even with a leading dash: "--output
        // --quiet" names a folder "--quiet". Nothing is returned when the option was the last
        // argument.
        if (next_ + 1 >= arguments_.size()) {
            return std::nullopt;
        }
        return arguments_[++next_];
    }

    void longOption(std::string_view argument) {
        const auto equals = argument.find('=');
        // Without an equals sign `equals` is npos, and npos - 2 is still far more than any length,
        // so substr() takes all that follows the dashes. For "--jobs=4" it is 6, which gives the
        // four characters of "jobs".
        const std::string_view name = argument.substr(2, equals - 2);
        const OptionDefinition* definition = findLong(argument, name);
        if (definition == nullptr) {
            return;
        }
        // Messages from here on show the option's full name, even when only a prefix was typed.
        const std::string shownName = std::string("--").append(definition->longName);
        if (!takesValue(*definition)) {
            if (equals != std::string_view::npos) {
                fail(noticeText(Notice::UnexpectedValue, {shownName}));
                return;
            }
            apply(*definition, {});
            return;
        }
        // An empty value after the equals sign still counts as given: "--output=" goes on to
        // apply() with an empty text, and does not take the next argument.
        const auto value =
            equals != std::string_view::npos ? argument.substr(equals + 1) : takeNextArgument();
        if (!value) {
            fail(noticeText(Notice::MissingValue, {shownName}));
            return;
        }
        apply(*definition, *value);
    }

    // The option that `name` is the whole name or the only prefix of.
    const OptionDefinition* findLong(std::string_view argument, std::string_view name) {
        std::vector<const OptionDefinition*> candidates;
        for (const OptionDefinition& definition : optionDefinitions) {
            // A whole name wins at once, even when longer names begin with it. "--palette" has
            // already collected palette-lock as a candidate when it reaches its own entry, and
            // would be ambiguous without this return.
            if (definition.longName == name) {
                return &definition;
            }
            // Every name starts with an empty text, so "--=x" would match the whole table. The
            // test for an empty name makes it an unknown option instead.
            if (!name.empty() && definition.longName.starts_with(name)) {
                candidates.push_back(&definition);
            }
        }
        const std::string shown(argument.substr(0, argument.find('=')));
        if (candidates.empty()) {
            fail(noticeText(Notice::UnknownOption, {shown}));
            return nullptr;
        }
        if (candidates.size() > 1) {
            std::string possible;
            for (const OptionDefinition* candidate : candidates) {
                // Builds a quoted list in table order: "--pa" gives '--palette-lock' '--palette'.
                possible +=
                    (possible.empty() ? "'--" : " '--") + std::string(candidate->longName) + "'";
            }
            fail(noticeText(Notice::AmbiguousOption, {shown, possible}));
            return nullptr;
        }
        return candidates.front();
    }

    void shortOptions(std::string_view argument) {
        // Goes letter by letter until an option takes a value or the parsing is finished, so in
        // "-hq" the q is never looked at.
        for (std::size_t at = 1; at < argument.size() && !finished(); ++at) {
            const char letter = argument[at];
            const auto definition =
                std::find_if(optionDefinitions.begin(), optionDefinitions.end(),
                             [letter](const OptionDefinition& s) {
                                 // Options without a short name hold 0 there, so 0 must never
                                 // count as a match.
                                 return s.shortName != 0 && s.shortName == letter;
                             });
            if (definition == optionDefinitions.end()) {
                fail(noticeText(Notice::UnknownShortOption, {std::string(1, letter)}));
                return;
            }
            if (!takesValue(*definition)) {
                apply(*definition, {});
                continue;
            }
            // The rest of the bundle is the value, as it stands: "-qj4" sets quiet and then 4
            // jobs, while "-j=4" passes "=4", which is refused as a number. Only when the letter
            // comes last is the next argument taken.
            const auto value =
                at + 1 < argument.size() ? argument.substr(at + 1) : takeNextArgument();
            if (!value) {
                fail(noticeText(Notice::MissingValue, {std::string("-") + letter}));
                return;
            }
            apply(*definition, *value);
            // The value used up the rest of the bundle, so no letters are left to read.
            return;
        }
    }

    // Stores one option, with an empty value for those that take none. A repeated option
    // overwrites its earlier setting, so the last one counts.
    void apply(const OptionDefinition& definition, std::string_view value) {
        BatchOptions& options = result_.options;
        switch (definition.id) {
        case OptionId::Output:
            // An empty name is most likely an unset variable in a script.
            options.outputFolder = value;
            if (value.empty()) {
                fail(noticeText(Notice::EmptyOutputFolder));
            }
            break;
        case OptionId::Preset:
            setPreset(value);
            break;
        case OptionId::Jobs:
            setJobs(value);
            break;
        case OptionId::Loaded:
            options.writeLoaded = true;
            break;
        case OptionId::Format:
            setFormat(value);
            break;
        case OptionId::MemoryLimit:
            setMemoryLimit(value);
            break;
        case OptionId::Quiet:
            options.quiet = true;
            break;
        case OptionId::Help:
            result_.action = CommandLine::Action::Help;
            break;
        case OptionId::Version:
            result_.action = CommandLine::Action::Version;
            break;
        case OptionId::Grid:
            setGridCell(value);
            break;
        case OptionId::GridMargin:
            setGridSetting("--grid-margin", value, result_.options.grid.margin);
            break;
        case OptionId::GridSpacing:
            setGridSetting("--grid-spacing", value, result_.options.grid.spacing);
            break;
        case OptionId::PaletteLock:
            options.lockToOwnPalette = true;
            break;
        case OptionId::Palette:
            options.paletteFile = value;
            // An empty file name means no palette in the options, so `--palette ""` would
            // otherwise run without the lock that was asked for.
            if (value.empty()) {
                fail(noticeText(Notice::EmptyPaletteFile));
            }
            break;
        case OptionId::Truecolor:
            options.truecolor = true;
            break;
        }
    }

    // A preset by its number or by its name.
    void setPreset(std::string_view value) {
        // The number is tried first. One out of range falls through to the lookup by name, and the
        // message then gives both the range and the names.
        if (const auto preset = parseNumber(value, pixsmooth::firstPreset, pixsmooth::lastPreset)) {
            result_.options.preset = static_cast<int>(*preset);
            return;
        }
        if (const auto named = pixsmooth::presetNamed(value)) {
            result_.options.preset = named.value.number;
            return;
        }
        fail(noticeText(Notice::BadPreset, {value, std::to_string(pixsmooth::firstPreset),
                                            std::to_string(pixsmooth::lastPreset), presetNames()}));
    }

    void setJobs(std::string_view value) {
        // The lowest count is 1, because 0 in the options stands for the default, the cores the
        // process may use.
        if (const auto jobs = parseNumber(value, 1, maxJobs)) {
            result_.options.jobs = *jobs;
            return;
        }
        fail(noticeText(Notice::BadJobCount, {value, std::to_string(maxJobs)}));
    }

    void setFormat(std::string_view value) {
        result_.options.format = pixsmooth::formatNamed(value);
        // Null in the options means each input's own format, so without this error a misspelt name
        // would pass as if --format had not been given.
        if (result_.options.format == nullptr) {
            fail(noticeText(Notice::UnknownFormat, {value, formatNames()}));
        }
    }

    void setMemoryLimit(std::string_view value) {
        if (const auto limit = parseByteSize(value)) {
            result_.options.memoryLimit = *limit;
            return;
        }
        fail(noticeText(Notice::BadMemoryLimit, {value}));
    }

    // "16x16": a cell's width and height, each from 1 to the largest side.
    void setGridCell(std::string_view value) {
        // The text is split at the first x, so in "16x16x2" the height is "16x2" and is refused.
        const auto times = value.find_first_of("xX");
        const auto largest = static_cast<unsigned>(pixsmooth::largestSide);
        const auto width = parseNumber(value.substr(0, times), 1, largest);
        // Without an x, `times` is npos and times + 1 wraps round to 0. The height would then be
        // read from the start of the text again, and "16" would pass as 16x16.
        const auto height = times == std::string_view::npos
                                ? std::nullopt
                                : parseNumber(value.substr(times + 1), 1, largest);
        if (!width || !height) {
            fail(noticeText(Notice::BadGridCell, {value}));
            return;
        }
        // Both sides are stored only once both are valid, so the grid never has just one of them
        // set.
        result_.options.grid.cellWidth = static_cast<int>(*width);
        result_.options.grid.cellHeight = static_cast<int>(*height);
    }

    // Shared by the margin and the spacing: `setting` is the field to fill, and 0 is allowed. Only
    // the pointer `option` is kept, for a later message, so it must be a string that lasts, such
    // as the literals apply() passes.
    void setGridSetting(const char* option, std::string_view value, int& setting) {
        const auto largest = static_cast<unsigned>(pixsmooth::largestSide);
        if (const auto pixels = parseNumber(value, 0, largest)) {
            setting = static_cast<int>(*pixels);
            gridSettingGiven_ = option;
            return;
        }
        fail(noticeText(Notice::BadGridPixels, {option, value, std::to_string(largest)}));
    }

    std::span<const std::string_view> arguments_;
    std::size_t next_ = 0;
    // The first of --grid-margin and --grid-spacing given, which need --grid.
    const char* gridSettingGiven_ = nullptr;
    CommandLine result_;
};

// "  -o, --output=DIR" and its description, the description starting in
// column 22 and its further lines indented as far.
std::string helpLine(const OptionDefinition& definition) {
    constexpr std::size_t descriptionColumn = 22;
    std::string line =
        definition.shortName != 0 ? std::string("  -") + definition.shortName + ", " : "      ";
    // Options without a letter get six spaces, the width of "  -o, ", so that the long names line
    // up.
    line.append("--").append(definition.longName);
    if (takesValue(definition)) {
        line.append("=").append(definition.valueName);
    }
    // Leaves at least two spaces after the option. "  -o, --output=DIR" has 18 characters and is
    // filled up to 22; "      --memory-limit=SIZE" has 25, so its description starts after 27 and
    // only its further lines at 22.
    line.resize(std::max(descriptionColumn, line.size() + 2), ' ');
    for (const char c : definition.help) {
        line += c;
        if (c == '\n') {
            line += std::string(descriptionColumn, ' ');
        }
    }
    return line + "\n";
}

// The names in braces, here and in the option table, are filled in by helpText(). A new one needs
// its own replaceAll() call there, or it is printed as it stands.
constexpr std::string_view helpStart =
    "Usage: pixsmooth [OPTIONS] PICTURE|FOLDER...\n"
    "  or:  pixsmooth PICTURE.tga\n"
    "Smooth the staircase edges of palette-based pixel art (at most 256 colours).\n"
    "\n"
    "With options, each PICTURE is read as named and gives DIR/NAME_filtered.EXT;\n"
    "every picture file ({extensions}) in a FOLDER and its subfolders is processed,\n"
    "its subfolder mirrored under DIR. A PICTURE of - is read from standard input\n"
    "and the filtered picture written to standard output.\n"
    "\n"
    "Options:\n";

constexpr std::string_view helpEnd =
    "\n"
    "Presets:\n"
    "{presets}"
    "\n"
    "The classic run, an argument without any option, reads PICTURE with its\n"
    "extension replaced by .tga and writes the picture as loaded and the filtered\n"
    "picture into the existing folder result/; it prints its messages on standard\n"
    "output and exits with status 0.\n"
    "\n"
    "Exit status: 0 when every picture was written, 1 when any failed or none was\n"
    "found, 2 for a wrong command line.\n";

// The formats come from their table, which is the only place that knows them.
void replaceAll(std::string& text, std::string_view token, std::string_view replacement) {
    // The search goes on behind the inserted text, so a replacement that contains the token cannot
    // be replaced again without end. The token must not be empty, as an empty one is found at
    // every position.
    for (auto at = text.find(token); at != std::string::npos;
         at = text.find(token, at + replacement.size())) {
        text.replace(at, token.size(), replacement);
    }
}

// A size as --memory-limit takes it: "1G", "512M", "300", in the largest of
// the option's units that the size is a whole number of.
std::string sizeOptionText(std::uint64_t bytes) {
    constexpr std::string_view units = "GMK";
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        // The shifts are 30, 20 and 10 for G, M and K. With 536870912 bytes the test for G leaves
        // a remainder and the one for M does not, which gives "512M".
        const unsigned shift = 10 * static_cast<unsigned>(units.size() - unit);
        // Zero is a multiple of every unit and would come out as "0G"; it is left to the plain
        // number below.
        if (bytes != 0 && bytes % (std::uint64_t{1} << shift) == 0) {
            return std::to_string(bytes >> shift) + units[unit];
        }
    }
    return std::to_string(bytes);
}

// "*.tga" and the like, one per extension.
std::string extensionPatterns() {
    std::string patterns;
    for (const pixsmooth::FormatInfo& format : pixsmooth::formats()) {
        for (const std::string_view extension : format.extensions) {
            patterns += (patterns.empty() ? "*" : ", *") + std::string(extension);
        }
    }
    return patterns;
}

// "  3  crisp     no corner shading: ...", one line per preset, the
// descriptions in one column.
std::string presetLines() {
    // The longest name has to be known before any line is built, hence the two passes over the
    // presets.
    std::size_t nameWidth = 0;
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        nameWidth = std::max(nameWidth, preset.name.size());
    }
    std::string lines;
    for (const pixsmooth::PresetDescription& preset : pixsmooth::presetDescriptions()) {
        std::string line = "  " + std::to_string(preset.number) + "  " + std::string(preset.name);
        // Pads the name to the longest one plus two spaces: with a longest name of 8 characters,
        // "soft" gets 6. Adding before subtracting keeps the unsigned sum from going below zero.
        line.resize(line.size() + nameWidth + 2 - preset.name.size(), ' ');
        lines += line.append(preset.description) + "\n";
    }
    return lines;
}

} // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    return Parser(arguments).run();
}

std::string helpText() {
    std::string text(helpStart);
    for (const OptionDefinition& definition : optionDefinitions) {
        text += helpLine(definition);
    }
    text += helpEnd;
    // The tokens are replaced in the finished text, since they occur in the option descriptions as
    // well as in the start and end. What is inserted gets no line breaks or indentation from
    // helpLine(), so a long list simply lengthens its line.
    replaceAll(text, "{formats}", formatNames());
    replaceAll(text, "{extensions}", extensionPatterns());
    replaceAll(text, "{presets}", presetLines());
    replaceAll(text, "{firstPreset}", std::to_string(pixsmooth::firstPreset));
    replaceAll(text, "{lastPreset}", std::to_string(pixsmooth::lastPreset));
    replaceAll(text, "{defaultPreset}", std::to_string(pixsmooth::defaultPreset));
    replaceAll(text, "{memoryLimit}", sizeOptionText(pixsmooth::defaultMemoryLimit));
    return text;
}
