// SPDX-License-Identifier: MIT
#include "extended/extended_run.hpp"

#include "extended/batch.hpp"
#include "extended/command_line.hpp"
#include "extended/notices.hpp"
#include "extended/shown_text.hpp"

#include <cstdio>
#include <pixsmooth/pixsmooth.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Reads the palette of --palette into the options, once for all pictures
// and before any: a palette that cannot be read is the command line's fault,
// and ends the run before a picture is written. False when it failed, told.
bool readLockPalette(BatchOptions& options) {
    if (options.paletteFile.empty()) {
        return true;
    }
    pixsmooth::Result<pixsmooth::PaletteColors> palette =
        pixsmooth::loadPalette(options.paletteFile, {.memoryLimit = options.memoryLimit});
    if (!palette) {
        std::fprintf(stderr, "pixsmooth: %s: %s\n", shownName(options.paletteFile).c_str(),
                     pixsmooth::failureText(palette).c_str());
        return false;
    }
    options.lockPalette = std::move(palette.value.colors);
    return true;
}

} // namespace

int runExtendedInterface(int argc, char** argv, const ClosedStreams& closed,
                         pixsmooth::TemporaryNames* temporaryNames) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("%.*s\n", static_cast<int>(pixsmooth::versionText().size()),
                    pixsmooth::versionText().data());
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "pixsmooth: %s\n%s\n", commandLine.error.c_str(),
                     noticeText(Notice::TryHelp).c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    BatchOptions options = commandLine.options;
    options.temporaryNames = temporaryNames;
    if (!readLockPalette(options)) {
        return 2;
    }
    return runBatch(options, closed);
}
