// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace batch {

// A counting semaphore of bytes: the pictures in process at once take at
// most `capacity` bytes together. Requests are served in their order, so
// that a big picture is not overtaken for ever by small ones; a request above
// the capacity waits until nothing else is held and then runs alone.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}

    // Holds its bytes from acquire() until it is destroyed.
    class Lease {
      public:
        Lease(MemoryBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { budget_->release(bytes_); }

      private:
        MemoryBudget* budget_;
        std::uint64_t bytes_;
    };

    // Waits until `bytes` fit beside what is held.
    [[nodiscard]] Lease acquire(std::uint64_t bytes);

  private:
    void release(std::uint64_t bytes);

    std::uint64_t capacity_;
    std::uint64_t held_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t servedTicket_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};
} // namespace batch
