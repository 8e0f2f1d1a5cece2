// SPDX-License-Identifier: MIT
#include "tool/temporary_files.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <string>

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

// A slot holds a whole name or none: a name too long for it is not listed
// (the save goes on without), and a slot given back serves the next name.
TEST(SignalCleanup, ListsWholeNamesOnly) {
    pixsmooth::TemporaryNames& names = pendingTemporaryFiles();
    EXPECT_EQ(names.add(std::string(4096, 'x').c_str()), -1);
    const int slot = names.add(std::string(4095, 'x').c_str());
    ASSERT_GE(slot, 0);
    const int other = names.add("b");
    EXPECT_NE(other, slot);
    names.remove(slot);
    EXPECT_EQ(names.add("c"), slot);
    names.remove(slot);
    names.remove(other);
}

} // namespace
