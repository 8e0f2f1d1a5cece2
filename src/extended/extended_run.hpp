// SPDX-License-Identifier: MIT
#pragma once

#include "extended/standard_streams.hpp"

// The run of a command line that holds an option; returns the exit status:
// 0 when every picture was written, 1 when any failed, 2 for a usage error.
// `closed` tells which standard streams were closed at the start.
int runExtendedInterface(int argc, char** argv, const ClosedStreams& closed);
