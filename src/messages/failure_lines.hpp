// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdio>
#include <string_view>

// Prints the exact line the one-argument run prints for a failure to
// `stream`, without allocating, so that it still works when memory has run
// out; `path` fills the lines that name a file and is ignored by the others.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path = {});
