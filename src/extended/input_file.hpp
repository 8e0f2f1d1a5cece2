// SPDX-License-Identifier: MIT
#pragma once

#include "formats/picture_formats.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

using namespace pixsmooth::detail;

namespace batch {

// An input opened once: the first bytes, read to tell its format, stay the
// start of what is decoded, since a pipe or FIFO cannot be read again.
class InputFile {
  public:
    static InputFile open(const std::filesystem::path& path);
    static InputFile standardInput();

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Reads until the bytes hold the signature of every format, or the file
    // ends; false when it cannot be read (see error()).
    bool readStart();

    enum class Outcome { Read, CannotRead, TooLong };

    // Reads the rest of what `format` decodes, and no more, keeping at most
    // `cap` bytes: a file's header may announce far more than the file
    // holds, and a stream may never end.
    Outcome readRest(const PictureFormat& format, std::uint64_t cap);

    // What the file will likely take in memory, for the budget: a regular
    // file's size, else what its first bytes announce; at most `cap`.
    std::uint64_t expectedBytes(const PictureFormat& format, std::uint64_t cap) const;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    int error() const { return error_; }

  private:
    InputFile(int fd, bool owned) : fd_(fd), owned_(owned) {}

    // 0 for anything but a regular file.
    std::uint64_t regularFileSize() const;

    // Appends what one read gives of the next `count` bytes.
    bool readSome(std::uint64_t count);

    int fd_ = -1;
    bool owned_ = false;
    int error_ = 0;
    bool ended_ = false;
    std::vector<std::uint8_t> bytes_;
};
} // namespace batch
