// SPDX-License-Identifier: MIT
#include "test_support.hpp"
#include "tool/temporary_files.hpp"
#include "tool/tool_process.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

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

namespace fs = std::filesystem;
using namespace testing_support;

// A re-run of the tool over 20 small pictures, four at a time, replaces
// every output through a temporary name; one of the three signals comes at
// a random moment of it. No temporary file may stay, whether the save it
// caught had taken the name or was about to; no save reports the failure
// the cleanup causes it; and the signal ends the run, unless the run ended
// first, as some late enough signals find.
class SignalDuringRerun : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        fs::create_directories(folder_.path() / "art");
        for (int index = 0; index < 20; ++index) {
            std::vector<Pixel> pixels;
            for (int i = 0; i < 64 * 64; ++i) {
                pixels.push_back((i + index) % 7 == 0 ? Pixel(200, 10, 10) : Pixel(10, 10, 200));
            }
            writeFile(folder_.path() / "art" / pictureName('p', index),
                      tgaOf(64, 64, pixels).bytes());
        }
    }

    // With `second`, another signal follows the first after `gap`.
    RunResult run(int signal, std::chrono::microseconds delay, int second = 0,
                  std::chrono::microseconds gap = {}) const {
        ToolProcess tool(folder_.path(), arguments_, GetParam(), errors());
        if (signal != 0) {
            std::this_thread::sleep_for(delay);
            tool.signal(signal);
        }
        if (second != 0) {
            std::this_thread::sleep_for(gap);
            tool.signal(second);
        }
        return tool.wait();
    }

    // Whether a re-run left the outputs whole, no temporary file and no
    // message.
    void expectCleanOutputs(const std::vector<std::uint8_t>& expected) const {
        EXPECT_EQ(temporaryFilesIn(folder_.path() / "out"), std::vector<std::string>{});
        EXPECT_TRUE(readFile(folder_.path() / expectedOutput) == expected);
        EXPECT_EQ(fs::file_size(errors()), 0u);
    }

    static constexpr const char* expectedOutput = "out/p7_filtered.tga";

    // The shortest of a few whole runs.
    std::chrono::microseconds runLength() const {
        auto shortest = std::chrono::microseconds::max();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            run(0, {});
            shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start));
        }
        return shortest;
    }

    fs::path errors() const { return folder_.path() / "errors.txt"; }

    TemporaryFolder folder_;
    const std::vector<std::string> arguments_ = {"-q", "-o", "out", "-j", "4", "art"};
};

TEST_P(SignalDuringRerun, LeavesNoTemporaryFile) {
    if (const char* why = whyProcCannotBeHidden(GetParam())) {
        GTEST_SKIP() << why;
    }
    const RunResult first = run(0, {});
    if (first.exitCode == cannotHideProc) {
        GTEST_SKIP() << "SKIPPED: hiding /proc needs root and mount namespaces";
    }
    ASSERT_EQ(first.exitCode, 0);
    const std::vector<std::uint8_t> expected = readFile(folder_.path() / expectedOutput);
    const auto length = runLength();
    std::mt19937 generator(12345);
    std::uniform_int_distribution<long> moments(0, length.count());
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        int endedBySignal = 0;
        for (int attempt = 0; attempt < 30; ++attempt) {
            const std::chrono::microseconds delay(moments(generator));
            SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << delay.count()
                                            << " us of " << length.count());
            const RunResult result = run(signal, delay);
            EXPECT_TRUE(result.signal == signal || (result.signal == 0 && result.exitCode == 0));
            endedBySignal += result.signal == signal ? 1 : 0;
            expectCleanOutputs(expected);
        }
        // Most signals come before the end, even should the machine run the
        // tool several times faster than when it was timed.
        EXPECT_GE(endedBySignal, 5) << "signal " << signal;
    }
}

// A second signal, of another kind, that comes while the first one's
// cleanup runs must not start a cleanup of its own beside it: the two would
// take each other's placeholders for saves' files.
TEST_P(SignalDuringRerun, SecondSignalWaitsForTheFirstCleanup) {
    if (const char* why = whyProcCannotBeHidden(GetParam())) {
        GTEST_SKIP() << why;
    }
    const RunResult first = run(0, {});
    if (first.exitCode == cannotHideProc) {
        GTEST_SKIP() << "SKIPPED: hiding /proc needs root and mount namespaces";
    }
    const std::vector<std::uint8_t> expected = readFile(folder_.path() / expectedOutput);
    const auto length = runLength();
    std::mt19937 generator(54321);
    std::uniform_int_distribution<long> moments(0, length.count());
    std::uniform_int_distribution<long> gaps(0, 300);
    for (int attempt = 0; attempt < 30; ++attempt) {
        const std::chrono::microseconds delay(moments(generator));
        const std::chrono::microseconds gap(gaps(generator));
        SCOPED_TRACE(testing::Message()
                     << "after " << delay.count() << " and " << gap.count() << " us more");
        const RunResult result = run(SIGTERM, delay, SIGINT, gap);
        EXPECT_TRUE(result.signal == SIGTERM || result.signal == SIGINT ||
                    (result.signal == 0 && result.exitCode == 0));
        expectCleanOutputs(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SignalDuringRerun, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Named") : std::string("Unnamed");
                         });

} // namespace
