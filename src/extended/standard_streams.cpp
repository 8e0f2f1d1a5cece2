// SPDX-License-Identifier: MIT
#include "extended/standard_streams.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

bool isClosed(int fd) {
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Puts /dev/null on the closed descriptor `fd`. The lower standard
// descriptors are open by now, so open() returns `fd` itself; where /dev/null
// cannot be opened the descriptor stays closed.
void fill(int fd) {
    const int null = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

} // namespace

ClosedStreams openClosedStandardStreams() {
    ClosedStreams closed;
    for (auto [fd, flag] :
         {std::pair{STDIN_FILENO, &closed.input}, std::pair{STDOUT_FILENO, &closed.output},
          std::pair{STDERR_FILENO, &closed.errors}}) {
        *flag = isClosed(fd);
        if (*flag) {
            fill(fd);
        }
    }
    return closed;
}
