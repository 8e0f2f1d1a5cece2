// SPDX-License-Identifier: MIT
#include "extended/standard_streams.hpp"
#include "tool/driver.hpp"

int main(int argc, char** argv) {
    // First of all: until then, any file opened may take a standard stream's
    // number.
    const ClosedStreams closed = openClosedStandardStreams();
    return runDriver(argc, argv, closed);
}
