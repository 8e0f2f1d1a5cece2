// SPDX-License-Identifier: MIT
#include "driver/driver.hpp"

// A failure that runDriver meets ends the process there, before it returns.
int main(int argc, char** argv) {
    return runDriver(argc, argv);
}
