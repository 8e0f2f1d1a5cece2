// SPDX-License-Identifier: MIT
#include "tool/driver.hpp"

#include "classic/classic_run.hpp"
#include "extended/extended_run.hpp"
#include "tool/temporary_files.hpp"

#include <algorithm>

// Installs the signal cleanup before any save can start, then picks the interface: one argument
// beginning with a dash is enough for the extended one.
int runDriver(int argc, char** argv, const ClosedStreams& closed) {
    installSignalCleanup();
    if (std::any_of(argv + 1, argv + argc, [](const char* a) { return a[0] == '-'; })) {
        return runExtendedInterface(argc, argv, closed, &pendingTemporaryFiles());
    }
    return runClassic(argc, argv, &pendingTemporaryFiles());
}
