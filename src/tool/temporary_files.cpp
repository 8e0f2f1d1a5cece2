// SPDX-License-Identifier: MIT
#include "tool/temporary_files.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The calling thread's id, from the system call itself: async-signal-safe.
pid_t currentThread() noexcept {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The end of a thread that must not go on while the process ends: the
// signal that ends it comes soon.
[[noreturn]] void waitForTheEnd() noexcept {
    for (;;) {
        ::pause();
    }
}

// Sleeps in steps of `step` until `done()` or `limit` has passed; whether it
// is done. Async-signal-safe.
template <typename Done> bool waitUntil(const Done& done, long limitNs, long stepNs) noexcept {
    const timespec step{0, stepNs};
    for (long waited = 0; !done(); waited += stepNs) {
        if (waited >= limitNs) {
            return false;
        }
        ::nanosleep(&step, nullptr);
    }
    return true;
}

// The names in plain fixed storage: the signal handler may neither allocate
// nor lock.
//
// The handler stops every new temporary file, and then removes each one:
// - add() claims a slot first and reads whether the process ends only then,
//   while the handler says so first and then waits until no slot is being
//   filled (all sequentially consistent): either the thread sees the end and
//   waits for it, or the handler sees its slot.
// - For each listed name, the handler creates a placeholder file of that
//   name. When it can, the save has not taken the name yet, and now cannot
//   (it creates and links with O_EXCL): it gives the name back and asks for
//   another, and add() holds it. When the name exists, the file is the
//   save's and is removed; the save's rename then fails, quietly (see
//   PendingFile::waitIfEnding).
// - The handler waits, for a bounded time, until each placeholder's name is
//   given back, except by the threads that run a handler (this one, and
//   those whose signals wait for it), removes the placeholders and ends the
//   process.
class PendingNames final : public pixsmooth::TemporaryNames {
  public:
    // -1 when every slot is taken or the name is too long (the file is then
    // only left behind by a signal).
    int add(const char* path) noexcept override {
        const std::size_t length = std::strlen(path);
        const int slot = length < nameCapacity ? claimFreeSlot() : -1;
        if (ending_.load()) {
            if (slot >= 0) {
                slots_[slot].state.store(free);
            }
            waitForTheEnd();
        }
        if (slot >= 0) {
            std::memcpy(slots_[slot].name.data(), path, length + 1);
            slots_[slot].state.store(active);
        }
        return slot;
    }

    void remove(int slot) noexcept override {
        if (slot >= 0 && slot < slotCount) {
            slots_[slot].state.store(free);
        }
    }

    // Async-signal-safe: a thread whose handler waits for another's cleanup
    // to end the process. It gives back no name, so none is waited for.
    void stopThisThread() noexcept {
        const int index = stoppedCount_.fetch_add(1);
        if (index < stoppedCapacity) {
            stopped_[index].store(currentThread());
        }
    }

    // Async-signal-safe; for one handler at a time.
    void removeAllForEnd() noexcept {
        stopThisThread();
        ending_.store(true);
        constexpr long fillingLimitNs = 100'000'000;
        waitUntil([this] { return !anySlotFilling(); }, fillingLimitNs, 100'000);
        const int placeholderCount = takeListedNames();
        // A save whose name the handler took gives it back in microseconds;
        // one that never does is stopped, or waits on a slow disk.
        constexpr long giveBackLimitNs = 1'500'000'000;
        waitUntil([this, placeholderCount] { return allGivenBack(placeholderCount); },
                  giveBackLimitNs, 1'000'000);
        for (int index = 0; index < placeholderCount; ++index) {
            ::unlink(slots_[placeholders_[index]].name.data());
        }
    }

  private:
    int claimFreeSlot() noexcept {
        for (int slot = 0; slot < slotCount; ++slot) {
            int expected = free;
            if (slots_[slot].state.compare_exchange_strong(expected, filling)) {
                // Before the end is read: a handler that comes later sees it.
                slots_[slot].owner.store(currentThread());
                return slot;
            }
        }
        return -1;
    }

    // Not counting the slots of the threads that run a handler, which are
    // never filled.
    bool anySlotFilling() const noexcept {
        for (const Slot& slot : slots_) {
            if (slot.state.load() == filling && !isStopped(slot.owner.load())) {
                return true;
            }
        }
        return false;
    }

    // Removes each listed save's file, or puts a placeholder where it would
    // come; the count of placeholders whose names a save must give back,
    // listed in placeholders_.
    int takeListedNames() noexcept {
        int count = 0;
        for (int slot = 0; slot < slotCount; ++slot) {
            if (slots_[slot].state.load() != active) {
                continue;
            }
            const char* name = slots_[slot].name.data();
            const int placeholder =
                ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, placeholderMode);
            if (placeholder < 0) {
                if (errno == EEXIST) {
                    ::unlink(name);
                }
                continue;
            }
            ::close(placeholder);
            placeholders_[count++] = slot;
        }
        return count;
    }

    // Whether `thread` runs a handler, this one or one waiting for it: it is
    // stopped wherever its save was.
    bool isStopped(pid_t thread) const noexcept {
        const int count = stoppedCount_.load();
        for (int index = 0; index < count && index < stoppedCapacity; ++index) {
            if (stopped_[index].load() == thread) {
                return true;
            }
        }
        return false;
    }

    bool allGivenBack(int placeholderCount) const noexcept {
        for (int index = 0; index < placeholderCount; ++index) {
            const Slot& slot = slots_[placeholders_[index]];
            if (slot.state.load() != free && !isStopped(slot.owner.load())) {
                return false;
            }
        }
        return true;
    }

    // As many as the extended interface's most worker threads, each saving
    // one file at a time; slots cost nothing until used.
    static constexpr int slotCount = 1024;
    static constexpr std::size_t nameCapacity = 4096;
    static constexpr mode_t placeholderMode = 0600;
    static constexpr int free = 0;
    static constexpr int filling = 1;
    static constexpr int active = 2;
    struct Slot {
        std::atomic<int> state{free};
        // The thread that listed the name.
        std::atomic<pid_t> owner{0};
        std::array<char, nameCapacity> name{};
    };
    static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free);
    std::array<Slot, slotCount> slots_;
    std::atomic<bool> ending_{false};
    // The handler's own storage, as no two handlers clean at once.
    std::array<int, slotCount> placeholders_{};
    // The threads that run a handler; beyond the capacity, the bounded wait
    // covers them.
    static constexpr int stoppedCapacity = 64;
    std::array<std::atomic<pid_t>, stoppedCapacity> stopped_{};
    std::atomic<int> stoppedCount_{0};
};

// Static storage rather than a function's static: the handler must not be
// the first to touch it.
PendingNames pendingNames;
std::atomic<bool> cleaning{false};

// A second signal, on another thread, while the first cleans, waits for the
// first to end the process; the same thread gets none (the handler masks all
// three).
void removePendingAndReraise(int signal) {
    if (cleaning.exchange(true)) {
        pendingNames.stopThisThread();
        waitForTheEnd();
    }
    pendingNames.removeAllForEnd();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr std::array endingSignals = {SIGINT, SIGTERM, SIGHUP};

void installCleanupFor(int signal) {
    struct sigaction action {};
    action.sa_handler = removePendingAndReraise;
    sigemptyset(&action.sa_mask);
    for (const int masked : endingSignals) {
        sigaddset(&action.sa_mask, masked);
    }
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

pixsmooth::TemporaryNames& pendingTemporaryFiles() {
    return pendingNames;
}

void installSignalCleanup() {
    for (const int signal : endingSignals) {
        // A signal the parent has the process ignore (nohup, a script's
        // background job) must not end it now.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        installCleanupFor(signal);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
