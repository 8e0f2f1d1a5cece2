// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a command line with options asks for.
struct BatchOptions {
    // Pictures and folders as given; "-" stands for standard input.
    std::vector<std::string> inputs;
    std::string outputFolder = "result";
    int preset = pixsmooth::defaultPreset;
    // Worker threads; 0 for the cores the process may run on.
    unsigned jobs = 0;
    bool quiet = false;
    // Also write every picture as loaded.
    bool writeLoaded = false;
    // The outputs' format; null for each input's own.
    const pixsmooth::FormatInfo* format = nullptr;
    // The most bytes one picture's decoded pixels may take, and the pictures
    // in process at once together.
    std::uint64_t memoryLimit = pixsmooth::defaultMemoryLimit;
    // Where the saves list their temporary files, for the program to remove
    // should a signal end it; null: in no list. Not an option: the program
    // gives it.
    pixsmooth::TemporaryNames* temporaryNames = nullptr;
    // A sprite sheet's cells, each smoothed on its own; cellWidth 0: no grid.
    pixsmooth::SheetGrid grid{};
    // Lock the filtered pictures to each picture's own palette.
    bool lockToOwnPalette = false;
    // Lock them to the palette of this file; empty: none. The run reads it
    // into lockPalette before any picture.
    std::string paletteFile;
    std::vector<pixsmooth::Pixel> lockPalette;
    // PNG outputs as RGB or RGBA, never indexed.
    bool truecolor = false;
};

inline constexpr unsigned maxJobs = 1024;

enum class OptionId {
    Output,
    Preset,
    Jobs,
    Loaded,
    Format,
    MemoryLimit,
    Quiet,
    Help,
    Version,
    Grid,
    GridMargin,
    GridSpacing,
    PaletteLock,
    Palette,
    Truecolor,
};

// An option of the extended interface, as --help shows it.
struct OptionDefinition {
    OptionId id;
    char shortName; // 0: none
    std::string_view longName;
    std::string_view valueName; // empty: takes no value
    std::string_view help;
};

bool takesValue(const OptionDefinition& definition);

// Every option, in the order of --help: the one table the parser, --help and
// the checks of the bash completion read.
std::span<const OptionDefinition> optionTable();

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    BatchOptions options;
    // For UsageError: what is wrong, without the program's name.
    std::string error;
};

// Reads the arguments after the program's name, getopt_long style: options
// and operands in any order, short options bundled ("-qj4"), values attached
// or separate ("-j4", "-j 4", "--jobs=4", "--jobs 4"), long options by any
// unambiguous prefix, "--" ending the options, "-" an operand. --help and
// --version take effect where they stand.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The text of --help.
std::string helpText();
