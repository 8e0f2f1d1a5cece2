#pragma once

#include "state/failure.hpp"

#include <string>
#include <string_view>

// Prints the failure's message (with `path` where it names a file) and ends
// the process with exit code 0.
[[noreturn]] void endRun(Failure failure, std::string_view path = {});

// The argument without its extension: cut at the last '.' of the last path
// component, so "pic.old.tga" gives "pic.old" and "my.dir/pic" stays whole.
std::string baseNameOf(std::string_view argument);

// The whole run for the command line `argc`, `argv`; returns main's result.
int runDriver(int argc, char** argv);
