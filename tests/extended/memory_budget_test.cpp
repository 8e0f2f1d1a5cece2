// SPDX-License-Identifier: MIT
#include "extended/memory_budget.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

using batch::MemoryBudget;
using batch::OutputPath;

namespace {

// A thread that asks the budget for bytes and holds them until let go.
class Request {
  public:
    Request(MemoryBudget& budget, std::uint64_t bytes)
        : thread_([this, &budget, bytes] {
              threadId_ = ::gettid();
              const MemoryBudget::Lease lease = budget.acquire(bytes);
              served_ = true;
              letGo_.wait(false);
          }) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() { finish(); }

    bool served() const { return served_; }

    void waitUntilServed() const {
        while (!served_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Until the request waits in the budget, asleep in the system, or has
    // been served.
    void waitUntilWaitingOrServed() const {
        while (!served_ && !asleep()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Releases the bytes and waits until they are released.
    void finish() {
        letGo_ = true;
        letGo_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    // The thread is in the call that waits on a condition variable.
    bool asleep() const {
        const pid_t id = threadId_;
        if (id == 0) {
            return false;
        }
        std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
        long number = -1;
        call >> number;
#ifdef SYS_futex_time64
        if (number == SYS_futex_time64) {
            return true;
        }
#endif
        return number == SYS_futex;
    }

    std::atomic<pid_t> threadId_{0};
    std::atomic<bool> served_{false};
    std::atomic<bool> letGo_{false};
    // Last, so that the thread starts once the flags are made.
    std::jthread thread_;
};

// Whether a thread can be seen waiting in the system: the test needs to know
// that a request has queued before it asks for the next one.
bool threadsCanBeWatched() {
    return std::ifstream("/proc/self/syscall").good();
}

// A small request that would fit beside what is held still waits for a big
// one asked for before it, so that a big picture is never overtaken for ever.
TEST(MemoryBudget, ServesRequestsInTheirOrder) {
    if (!threadsCanBeWatched()) {
        GTEST_SKIP() << "/proc/self/syscall cannot be read";
    }
    MemoryBudget budget(100);
    Request sixty(budget, 60);
    sixty.waitUntilServed();
    Request fifty(budget, 50);
    fifty.waitUntilWaitingOrServed();
    Request ten(budget, 10);
    ten.waitUntilWaitingOrServed();
    EXPECT_FALSE(fifty.served());
    EXPECT_FALSE(ten.served());
    sixty.finish();
    fifty.waitUntilServed();
    ten.waitUntilServed();
}

// A request above the capacity waits until nothing else is held, then holds
// all of it.
TEST(MemoryBudget, RunsARequestAboveTheCapacityAlone) {
    if (!threadsCanBeWatched()) {
        GTEST_SKIP() << "/proc/self/syscall cannot be read";
    }
    MemoryBudget budget(100);
    Request thirty(budget, 30);
    thirty.waitUntilServed();
    Request big(budget, 150);
    big.waitUntilWaitingOrServed();
    EXPECT_FALSE(big.served());
    thirty.finish();
    big.waitUntilServed();
    Request one(budget, 1);
    one.waitUntilWaitingOrServed();
    EXPECT_FALSE(one.served());
    big.finish();
    one.waitUntilServed();
}

// Worked out by hand: a picture as loaded, its index map and the filtered
// picture take 9 bytes a pixel, an encoded PNG file held in memory takes
// more, and reading takes the file's bytes beside the decoded pixels, which
// weigh more only for a file well above its pixels.
TEST(MemoryBudget, APictureCountsWhatItsOutputsTake) {
    struct Case {
        const char* name;
        std::uint64_t pixels;
        std::uint64_t fileBytes;
        OutputPath path;
        std::uint64_t bytes;
    };
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Case> cases = {
        {"a 100 x 100 TGA file written as TGA", 10000, 30018, OutputPath::TgaFiles, 90000},
        {"written as PNG", 10000, 30018, OutputPath::PngFiles, 120000},
        {"as PNG with its picture as loaded, at once", 10000, 30018, OutputPath::PngFilesTogether,
         140000},
        {"to standard output", 10000, 30018, OutputPath::StandardOutput, 130000},
        {"a stream that tells only its header", 10000, 33, OutputPath::StandardOutput, 130000},
        {"a file of single-pixel packets", 10000, 60018, OutputPath::TgaFiles, 100018},
        {"in two passes, which hold the index map", 10000, 30018, OutputPath::TgaFilesInPasses,
         20000},
        {"a size no memory holds", std::uint64_t{1} << 62, 0, OutputPath::TgaFiles, most},
        {"a file no memory holds", 1, most, OutputPath::TgaFiles, most},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(batch::bytesInProcess(test.pixels, test.fileBytes, test.path), test.bytes)
            << test.name;
    }
}

// A picture that ran out of memory is tried again alone only when another
// was held at some time beside it.
TEST(MemoryBudget, ALeaseKnowsWhetherAnotherWasHeldBesideIt) {
    MemoryBudget budget(100);
    {
        const MemoryBudget::Lease alone = budget.acquire(30);
        EXPECT_EQ(budget.held(), 30u);
        EXPECT_FALSE(alone.shared());
    }
    {
        const MemoryBudget::Lease first = budget.acquire(30);
        {
            const MemoryBudget::Lease second = budget.acquire(30);
            EXPECT_EQ(budget.held(), 60u);
            EXPECT_TRUE(second.shared());
        }
        EXPECT_TRUE(first.shared()); // the second came and went
    }
    EXPECT_EQ(budget.held(), 0u);
    const MemoryBudget::Lease all = budget.acquireAlone();
    EXPECT_EQ(budget.held(), 100u);
    EXPECT_FALSE(all.shared());
}
} // namespace
