// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pixsmooth::detail {

// Enough for the signature of every format, and for every header that tells
// a picture's size.
inline constexpr std::size_t signatureBytes = 64;

// How many bytes of a file a decoder uses, as far as the file's first
// `bytes` tell: more than their count while it needs more (the fileExtent
// of a FormatCodec).
using FileExtent = std::uint64_t (*)(std::span<const std::uint8_t> bytes);

// The most bytes of a picture's file read under `memoryLimit`: a file may be
// bigger than its decoded pixels (run-length packets of single pixels,
// metadata), but not by much.
std::uint64_t fileCapOf(std::uint64_t memoryLimit);

// A picture file opened once: the first bytes, read to tell its format, stay
// the start of what is decoded, since a pipe or FIFO cannot be read again.
// Only what the decoder uses is read, so that a file whose header announces
// more than it holds, or a stream that never ends, costs no more than the
// picture.
class PictureInput {
  public:
    // An input that cannot be read (EBADF).
    PictureInput() = default;
    // error() tells why when the file cannot be opened.
    static PictureInput open(const std::string& path);
    // Reads `descriptor`, which stays the caller's: it is not closed.
    static PictureInput fromDescriptor(int descriptor);

    PictureInput(PictureInput&& other) noexcept;
    PictureInput& operator=(PictureInput&&) = delete;
    PictureInput(const PictureInput&) = delete;
    PictureInput& operator=(const PictureInput&) = delete;
    ~PictureInput();

    // Reads until the bytes hold signatureBytes, or the file ends; false when
    // it cannot be read (see error()).
    bool readStart();

    enum class Outcome { Read, CannotRead, TooLong };

    // Reads the rest of what `extent` tells the decoder uses, and no more,
    // keeping at most `cap` bytes. Regular files are read into a buffer of
    // their size, other files in growing blocks.
    Outcome readRest(FileExtent extent, std::uint64_t cap);

    // What the file will likely take in memory: a regular file's size, else
    // what its first bytes announce; at most `cap`.
    std::uint64_t expectedBytes(FileExtent extent, std::uint64_t cap) const;

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // Frees the bytes, once they are decoded.
    void releaseBytes();
    // The errno value of the step that failed.
    int error() const { return error_; }

  private:
    PictureInput(int descriptor, bool owned, int error);

    // 0 for anything but a regular file.
    std::uint64_t regularFileSize() const;
    // Appends what one read gives of the next `count` bytes.
    bool readSome(std::uint64_t count);

    int descriptor_ = -1;
    bool owned_ = false;
    int error_ = EBADF;
    bool ended_ = false;
    std::vector<std::uint8_t> bytes_;
};

} // namespace pixsmooth::detail
