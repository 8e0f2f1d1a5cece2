// SPDX-License-Identifier: MIT
#include "tool/temporary_files.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// The names in plain fixed storage: the signal handler may neither allocate
// nor lock.
class PendingNames final : public pixsmooth::TemporaryNames {
  public:
    // -1 when every slot is taken or the name is too long (the file is then
    // only left behind by a signal).
    int add(const char* path) noexcept override {
        // A thread that would name a file while the process ends waits for
        // its end instead.
        while (ending_.load(std::memory_order_acquire)) {
            ::pause();
        }
        const std::size_t length = std::strlen(path);
        if (length >= nameCapacity) {
            return -1;
        }
        for (int slot = 0; slot < slotCount; ++slot) {
            int expected = free;
            if (slots_[slot].state.compare_exchange_strong(expected, filling)) {
                std::memcpy(slots_[slot].name.data(), path, length + 1);
                slots_[slot].state.store(active, std::memory_order_release);
                return slot;
            }
        }
        return -1;
    }

    void remove(int slot) noexcept override {
        if (slot >= 0 && slot < slotCount) {
            slots_[slot].state.store(free, std::memory_order_release);
        }
    }

    // Async-signal-safe. The other threads go on while the handler runs: a
    // save whose name was listed just before may give it to its file only
    // after the first pass, most likely when two threads that waited for the
    // disk together resume together. No name is listed after the first
    // pass, and the second, once such a save has had time to name its file,
    // removes it.
    void unlinkAllForEnd() noexcept {
        ending_.store(true, std::memory_order_release);
        unlinkActive();
        constexpr timespec secondPassDelay{0, 20'000'000};
        ::nanosleep(&secondPassDelay, nullptr);
        unlinkActive();
    }

  private:
    void unlinkActive() noexcept {
        for (Slot& slot : slots_) {
            if (slot.state.load(std::memory_order_acquire) == active) {
                ::unlink(slot.name.data());
            }
        }
    }

    // As many as the extended interface's most worker threads, each saving
    // one file at a time; slots cost nothing until used.
    static constexpr int slotCount = 1024;
    static constexpr std::size_t nameCapacity = 4096;
    static constexpr int free = 0;
    static constexpr int filling = 1;
    static constexpr int active = 2;
    struct Slot {
        std::atomic<int> state{free};
        std::array<char, nameCapacity> name{};
    };
    std::array<Slot, slotCount> slots_;
    std::atomic<bool> ending_{false};
};

// Static storage rather than a function's static: the handler must not be
// the first to touch it.
PendingNames pendingNames;

void removePendingAndReraise(int signal) {
    pendingNames.unlinkAllForEnd();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

pixsmooth::TemporaryNames& pendingTemporaryFiles() {
    return pendingNames;
}

void installSignalCleanup() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the parent has the process ignore (nohup, a script's
        // background job) must not end it now.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        std::signal(signal, removePendingAndReraise);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
