// SPDX-License-Identifier: MIT
#pragma once

#include "extended/command_line.hpp"
#include "extended/standard_streams.hpp"

// Processes every picture of `options` in this process, several at a time;
// errors, notices of folders without a picture and the summary go to
// standard error. Returns the exit status: 0 when every picture was written,
// 1 when any failed or there was none to read. A picture of "-" fails when
// standard input or output was `closed`.
int runBatch(const BatchOptions& options, const ClosedStreams& closed);
