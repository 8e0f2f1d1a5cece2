// SPDX-License-Identifier: MIT
#pragma once

#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <string_view>

// The argument without its extension: cut at the last '.' of the last path
// component, so "pic.old.tga" gives "pic.old" and "my.dir/pic" stays whole.
std::string baseNameOf(std::string_view argument);

// The one-argument run for the command line `argc`, `argv`, none of whose
// arguments begins with '-': every message on standard output, exit code 0.
// The saves list their temporary names in `temporaryNames`, for the
// program's cleanup on signals.
int runClassic(int argc, char** argv, pixsmooth::TemporaryNames* temporaryNames);
