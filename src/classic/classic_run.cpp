// SPDX-License-Identifier: MIT
#include "classic/classic_run.hpp"

#include "classic/failure_lines.hpp"
#include "classic/steps.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

using namespace pixsmooth::detail;

namespace {

// None when the file opens; running out of memory on the way is told as
// what it is.
Failure openForReading(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return errno == ENOMEM ? Failure::NotEnoughMemory : Failure::CannotRead;
    }
    std::fclose(file);
    return Failure::None;
}

void print(Failure failure, std::string_view path = {}) {
    printFailureLine(stdout, failure, path);
}

[[noreturn]] void endWithUsage() {
    printUsageLine(stdout);
    std::exit(0);
}

// Prints the failure's message (with `path` where it names a file) and ends
// the process with exit code 0.
[[noreturn]] void endRun(Failure failure, std::string_view path = {}) {
    print(failure, path);
    std::exit(0);
}

} // namespace

std::string baseNameOf(std::string_view argument) {
    const auto lastSlash = argument.rfind('/');
    const auto componentStart = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    const auto lastDot = argument.rfind('.');
    if (lastDot == std::string_view::npos || lastDot < componentStart) {
        return std::string(argument);
    }
    return std::string(argument.substr(0, lastDot));
}

int runClassic(int argc, char** argv, pixsmooth::TemporaryNames* temporaryNames) {
    if (argc != 2) {
        endWithUsage();
    }
    if (const Failure failure = openForReading(argv[1]); failure != Failure::None) {
        endRun(failure, argv[1]);
    }
    // Running out of memory ends the run with its message before the saves;
    // during the saves it is the message of the save it stops.
    std::array<SaveRequest, 2> saves;
    try {
        if (const StepFailure failed = runProcessingSteps(baseNameOf(argv[1]), temporaryNames);
            failed.failure != Failure::None) {
            endRun(failed.failure, failed.path);
        }
        saves = saveResults(temporaryNames);
    } catch (const std::bad_alloc&) {
        endRun(Failure::NotEnoughMemory);
    }
    for (const SaveRequest& save : saves) {
        if (!save.saved) {
            print(Failure::CannotWrite, save.path);
        }
    }
    return 0;
}
