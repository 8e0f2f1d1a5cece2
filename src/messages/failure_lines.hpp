// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdio>
#include <string>
#include <string_view>

using namespace pixsmooth::detail;

// Prints the exact line the one-argument run prints for a failure to
// `stream`, without allocating, so that it still works when memory has run
// out; `path` fills the lines that name a file and is ignored by the others.
void printFailureLine(std::FILE* stream, Failure failure, std::string_view path = {});

// The reason the extended interface and the browser page give for a failure,
// in the format's words where it has one, with the detail in brackets: "TGA
// format not supported (image type 0)", "PNG size not supported (width 70000
// pixels, above the largest of 65535)", "not a picture pixsmooth reads (a GIF
// file)". Every such text comes from here.
std::string failureReason(Failure failure, const pixsmooth::FailureCause& cause,
                          std::string_view detail);

template <typename T> std::string failureReason(const pixsmooth::Result<T>& result) {
    return failureReason(result.failure, result.cause, result.detail);
}
