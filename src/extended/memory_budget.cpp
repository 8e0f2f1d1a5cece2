// SPDX-License-Identifier: MIT
#include "extended/memory_budget.hpp"

#include <algorithm>

namespace batch {

MemoryBudget::Lease MemoryBudget::acquire(std::uint64_t bytes) {
    const std::uint64_t taken = std::min(bytes, capacity_);
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == servedTicket_ && held_ + taken <= capacity_; });
    ++servedTicket_;
    held_ += taken;
    lock.unlock();
    // The next request may fit as well.
    changed_.notify_all();
    return {*this, taken};
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}
} // namespace batch
