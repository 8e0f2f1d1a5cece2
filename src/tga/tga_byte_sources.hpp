// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixsmooth::detail {

namespace tga {

// The most bytes read from a file at once, and the most a serial read of
// uncompressed rows takes at once.
inline constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// Where the decoder takes its bytes from: a buffer holding the whole file,
// or an open file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The bytes left, where known.
    virtual std::optional<std::uint64_t> remaining() const = 0;
    // The next `count` bytes, valid until the next call; none when the data
    // end first.
    virtual std::optional<std::span<const std::uint8_t>> take(std::size_t count) = 0;
    // The next `count` bytes, or fewer when the data end first.
    virtual std::span<const std::uint8_t> takeUpTo(std::size_t count) = 0;
    // A regular file's descriptor, whose rows can be read at known offsets
    // from several threads; none for a buffer, a pipe or a device.
    virtual std::optional<int> bandDescriptor() const { return std::nullopt; }
    // The offset of the next byte in the file.
    virtual std::uint64_t position() const = 0;

    // Passes over `count` bytes: false when the data end first.
    bool skip(std::uint64_t count);
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> remaining() const override;
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) override;
    std::span<const std::uint8_t> takeUpTo(std::size_t count) override;
    std::uint64_t position() const override { return position_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The size of the regular file at `path`; none for anything else. Only a
// regular file has a size to check the header against; a pipe or a device
// is checked as it is read.
std::optional<std::uint64_t> regularFileSize(const std::string& path);

// An open file, of `size` bytes where that is known.
class FileSource final : public ByteSource {
  public:
    FileSource(std::FILE* file, std::optional<std::uint64_t> size) : file_(file), size_(size) {}
    std::optional<std::uint64_t> remaining() const override;
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) override;
    std::span<const std::uint8_t> takeUpTo(std::size_t count) override;
    std::optional<int> bandDescriptor() const override;
    std::uint64_t position() const override { return position_; }
    // A read that failed, as opposed to the file's end: a folder, or an
    // error of the device.
    bool failed() const;

  private:
    std::FILE* file_;
    std::optional<std::uint64_t> size_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
};

} // namespace tga
} // namespace pixsmooth::detail
