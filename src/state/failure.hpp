// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>

// The public value types, used throughout the library under their short names.
using pixsmooth::Failure;
using pixsmooth::Image;
using pixsmooth::Pixel;
using pixsmooth::Result;

// The exact line the one-argument run prints for a failure; `path` fills the
// messages that name a file and is ignored by the others.
std::string failureMessage(Failure failure, std::string_view path = {});

// Prints that line to `stream` without allocating, so that it still works
// when memory has run out.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path = {});
