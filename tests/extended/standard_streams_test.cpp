// SPDX-License-Identifier: MIT
#include "extended/standard_streams.hpp"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a child process that starts with `fd` closed finds after the call:
// bit 0 set when the call reported that descriptor closed (and no other),
// bit 1 when the descriptor is then /dev/null, bit 2 when using it in its
// stream's direction fails with EBADF.
int closedDescriptorOutcome(int fd) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fd);
        const ClosedStreams closed = openClosedStandardStreams();
        const std::array<bool, 3> flags = {closed.input, closed.output, closed.errors};
        int outcome = 0;
        bool onlyThisOne = true;
        for (int other = 0; other < 3; ++other) {
            onlyThisOne = onlyThisOne && flags[other] == (other == fd);
        }
        outcome |= onlyThisOne ? 1 : 0;
        struct stat opened {};
        struct stat null {};
        if (::fstat(fd, &opened) == 0 && ::stat("/dev/null", &null) == 0 &&
            S_ISCHR(opened.st_mode) && opened.st_rdev == null.st_rdev) {
            outcome |= 2;
        }
        char byte = 'x';
        const ssize_t used = fd == STDIN_FILENO ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        outcome |= used < 0 && errno == EBADF ? 4 : 0;
        ::_exit(outcome);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A closed standard descriptor is told, filled with /dev/null so that no
// file opened later takes its number, and still fails when used.
TEST(StandardStreams, AClosedOneIsToldAndHoldsDevNullThatRefusesUse) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        EXPECT_EQ(closedDescriptorOutcome(fd), 7) << "descriptor " << fd;
    }
}
