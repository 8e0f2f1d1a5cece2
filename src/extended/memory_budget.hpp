// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace batch {

// How a picture's outputs are made, which sets what it takes while it is in
// process.
enum class OutputPath {
    TgaFiles,         // written as they are encoded
    TgaFilesInPasses, // a big TGA picture's, in two passes over bands of rows
    PngFiles,         // each encoded in memory, then written
    PngFilesTogether, // a big picture's two, encoded in memory while it is smoothed
    StandardOutput,   // encoded in memory (a TGA file 4 bytes a pixel), then written
};

// The bytes a picture takes a pixel once it is read, by path: the loaded
// picture (4), its index map (1) and the filtered picture (4), and the
// encoded files held in memory; in two passes, the index map alone, which
// is rounded up to 2 for the bands beside it. Measured as the growth of the peak resident
// set (/usr/bin/time -v, one job) from a picture of 2048 x 2048 pixels to one
// of 4096 x 4096, over the pixels added, from TGA and PNG files, with and
// without --loaded, on blocks of 4 colours and on 256 colours at random (what
// PNG compresses worst), and rounded up:
//   TGA files                 8.96 to 9.02 whatever the input and --loaded
//   TGA files in two passes   0.99 to 1.02 (the index map; the bands take
//                             a few MiB whatever the size), with or
//                             without --loaded
//   PNG files                 9.0 (4 colours), 10.5 to 11.8 (256 at random)
//   PNG files together        9.1 (4 colours), 12.6 to 13.9 (256 at random)
//   standard output           9.0 (PNG, 4 colours) to 13.0 (TGA read from a pipe)
// Reading takes less: the file's bytes and the decoded pixels.
constexpr std::uint64_t bytesPerPixelInProcess(OutputPath path) {
    switch (path) {
    case OutputPath::TgaFiles:
        return 9;
    case OutputPath::TgaFilesInPasses:
        return 2;
    case OutputPath::PngFiles:
        return 12;
    case OutputPath::PngFilesTogether:
        return 14;
    case OutputPath::StandardOutput:
        return 13;
    }
    return 14;
}

// The most a picture of `pixels` pixels, read from a file of `fileBytes`
// bytes, takes at once: while it is read, the file's bytes and the decoded
// pixels (4 bytes a pixel); once read, what its path takes. A stream of
// unknown length counts as no more than its header tells: its pixels weigh
// it as a file's do.
std::uint64_t bytesInProcess(std::uint64_t pixels, std::uint64_t fileBytes, OutputPath path);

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
        Lease(MemoryBudget& budget, std::uint64_t bytes, bool heldBeside, std::uint64_t grant)
            : budget_(&budget), bytes_(bytes), heldBeside_(heldBeside), grant_(grant) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { budget_->release(bytes_); }

        // Whether another lease was held at some time since this one was
        // granted: a picture that ran out of memory then may fit alone.
        [[nodiscard]] bool shared() const;

      private:
        MemoryBudget* budget_;
        std::uint64_t bytes_;
        bool heldBeside_;
        std::uint64_t grant_;
    };

    // Waits until `bytes` fit beside what is held.
    [[nodiscard]] Lease acquire(std::uint64_t bytes);
    // Waits until nothing else is held, and holds all of it.
    [[nodiscard]] Lease acquireAlone() { return acquire(capacity_); }

    // What the leases hold now.
    [[nodiscard]] std::uint64_t held() const;

  private:
    void release(std::uint64_t bytes);

    std::uint64_t capacity_;
    std::uint64_t held_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t servedTicket_ = 0;
    // Leases granted so far.
    std::uint64_t grants_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};
} // namespace batch
