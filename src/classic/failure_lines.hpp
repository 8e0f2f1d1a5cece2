// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdio>
#include <string_view>

using namespace pixsmooth::detail;

// The lines of the one-argument run, which it has always printed; the
// extended interface and the browser page word failures through
// pixsmooth::failureText.

// Prints the exact line the one-argument run prints for a failure to
// `stream`, without allocating, so that it still works when memory has run
// out; `path` fills the lines that name a file (the file read, or for
// Failure::CannotWrite the file that could not be saved) and is ignored by
// the others.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path = {});

// Prints the one-argument run's line for a command line it does not take.
void printUsageLine(std::FILE* stream);
