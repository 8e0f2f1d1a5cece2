// SPDX-License-Identifier: MIT
#pragma once

#include "extended/standard_streams.hpp"

#include <pixsmooth/pixsmooth.hpp>

// The run of a command line that holds an option; returns the exit status:
// 0 when every picture was written, 1 when any failed or none was found, 2 for
// a usage error.
// `closed` tells which standard streams were closed at the start; the saves
// list their temporary files in `temporaryNames` (null: in no list).
int runExtendedInterface(int argc, char** argv, const ClosedStreams& closed,
                         pixsmooth::TemporaryNames* temporaryNames);
