// SPDX-License-Identifier: MIT
#include "extended/extended_run.hpp"

#include "extended/batch.hpp"
#include "extended/command_line.hpp"
#include "extended/notices.hpp"

#include <cstdio>
#include <pixsmooth/pixsmooth.hpp>
#include <string_view>
#include <vector>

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
    return runBatch(options, closed);
}
