// SPDX-License-Identifier: MIT
#pragma once

#include "extended/standard_streams.hpp"

// The whole run for the command line `argc`, `argv`; returns main's result.
// `closed` tells which standard streams were closed at the start.
int runDriver(int argc, char** argv, const ClosedStreams& closed);
