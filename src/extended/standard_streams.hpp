// SPDX-License-Identifier: MIT
#pragma once

// Which of the standard descriptors 0, 1 and 2 were closed when the process
// started.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool errors = false;
};

// Opens /dev/null on every standard descriptor that is closed, before
// anything else opens a file: a file opened later would otherwise get its
// number, and the pictures written to standard output or the messages
// written to standard error would land in that file. Input is opened for
// writing only and output for reading only, so that any use of a stream that
// was closed still fails (with "Bad file descriptor") instead of reading
// nothing or writing into nowhere without notice. Returns which were closed.
ClosedStreams openClosedStandardStreams();
