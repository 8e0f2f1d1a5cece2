// SPDX-License-Identifier: MIT
#pragma once

#include <pixsmooth/pixsmooth.hpp>

// The program's list of the temporary files its saves have pending right now,
// which both interfaces give every save, so that a signal that ends the
// program removes them first.
pixsmooth::TemporaryNames& pendingTemporaryFiles();

// Makes the signals that end the process (interrupt, termination, hang-up)
// first stop every new temporary file (a thread that would list one waits
// for the end instead) and remove every one of pendingTemporaryFiles(), then
// end the process as the signal asks; a signal ignored when the process
// started stays ignored. Also ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a
// file-size limit shows as a failed write, not a killed process.
void installSignalCleanup();
