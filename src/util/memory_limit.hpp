// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <string>

namespace pixsmooth::detail {

// The public default, under the short name the library uses.
using pixsmooth::defaultMemoryLimit;

// The bytes of a decoded picture of `width` x `height` pixels.
std::uint64_t decodedBytes(std::uint64_t width, std::uint64_t height);

// The reason to refuse a picture of `width` x `height` pixels under `limit`
// ("65535 x 65535 pixels take 16 GiB decoded, above the memory limit of
// 1 GiB"), or none when it fits.
std::optional<std::string> memoryLimitProblem(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t limit);

// "1 GiB", "1.5 MiB", "300 bytes": a size in the largest 1024-based unit it
// fills, to one decimal.
std::string byteSizeText(std::uint64_t bytes);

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
} // namespace pixsmooth::detail
