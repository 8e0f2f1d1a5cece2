// SPDX-License-Identifier: MIT
#include "tga/output_file.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using Handler = void (*)(int);

Handler handlerOf(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// A run started under nohup, or in the background of a script, must outlive
// the signals its parent told it to ignore.
TEST(SignalCleanup, SignalsIgnoredAtStartStayIgnored) {
    const Handler hangUp = std::signal(SIGHUP, SIG_IGN);
    const Handler interrupt = std::signal(SIGINT, SIG_IGN);
    const Handler termination = std::signal(SIGTERM, SIG_DFL);
    installSignalCleanup();
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
    EXPECT_NE(handlerOf(SIGTERM), SIG_IGN);
    std::signal(SIGHUP, hangUp);
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, termination);
}

} // namespace
