// SPDX-License-Identifier: MIT
#include "extended/memory_budget.hpp"

#include <algorithm>
#include <limits>

namespace batch {

std::uint64_t bytesInProcess(std::uint64_t pixels, std::uint64_t fileBytes, OutputPath path) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t decodedBytesPerPixel = 4;
    // The largest sides and a file of twice the limit stay far below `most`;
    // saturating keeps a caller's mistake from wrapping round to a small
    // request.
    const auto times = [](std::uint64_t count, std::uint64_t each) {
        return count > most / each ? most : count * each;
    };
    // The passes read a band at a time: the index map is all they hold.
    if (path == OutputPath::TgaFilesInPasses) {
        return times(pixels, bytesPerPixelInProcess(path));
    }
    const std::uint64_t decoded = times(pixels, decodedBytesPerPixel);
    const std::uint64_t reading = fileBytes > most - decoded ? most : decoded + fileBytes;
    return std::max(reading, times(pixels, bytesPerPixelInProcess(path)));
}

MemoryBudget::Lease MemoryBudget::acquire(std::uint64_t bytes) {
    const std::uint64_t taken = std::min(bytes, capacity_);
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == servedTicket_ && held_ + taken <= capacity_; });
    ++servedTicket_;
    const bool heldBeside = held_ != 0;
    held_ += taken;
    const std::uint64_t grant = grants_++;
    lock.unlock();
    // The next request may fit as well.
    changed_.notify_all();
    return {*this, taken, heldBeside, grant};
}

bool MemoryBudget::Lease::shared() const {
    const std::lock_guard lock(budget_->mutex_);
    return heldBeside_ || budget_->grants_ != grant_ + 1;
}

std::uint64_t MemoryBudget::held() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}
} // namespace batch
