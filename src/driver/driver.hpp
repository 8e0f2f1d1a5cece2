// SPDX-License-Identifier: MIT
#pragma once

#include "driver/standard_streams.hpp"

#include <string>
#include <string_view>

// The argument without its extension: cut at the last '.' of the last path
// component, so "pic.old.tga" gives "pic.old" and "my.dir/pic" stays whole.
std::string baseNameOf(std::string_view argument);

// The whole run for the command line `argc`, `argv`; returns main's result.
// `closed` tells which standard streams were closed at the start.
int runDriver(int argc, char** argv, const ClosedStreams& closed);
