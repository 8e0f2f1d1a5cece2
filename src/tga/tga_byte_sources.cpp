// SPDX-License-Identifier: MIT
#include "tga/tga_byte_sources.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pixsmooth::detail {

namespace tga {

// Moves on through take rather than by seeking, so pipes work too: 10000 bytes go as pieces of
// 4096, 4096 and 1808.
bool ByteSource::skip(std::uint64_t count) {
    constexpr std::uint64_t piece = 4096;
    while (count > 0) {
        const auto part = static_cast<std::size_t>(std::min(count, piece));
        if (!take(part)) {
            return false;
        }
        count -= part;
    }
    return true;
}

std::optional<std::uint64_t> MemorySource::remaining() const {
    return bytes_.size() - position_;
}

std::optional<std::span<const std::uint8_t>> MemorySource::take(std::size_t count) {
    // Comparing with the bytes left, not adding to position_, cannot wrap for a huge count; a
    // refused take leaves the position unmoved.
    if (count > bytes_.size() - position_) {
        return std::nullopt;
    }
    return takeUpTo(count);
}

std::span<const std::uint8_t> MemorySource::takeUpTo(std::size_t count) {
    const auto part = bytes_.subspan(position_, std::min(count, bytes_.size() - position_));
    position_ += part.size();
    return part;
}

std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, error);
    // The file may vanish between the two calls; the error code reports that without an exception.
    if (error) {
        return std::nullopt;
    }
    return size;
}

std::optional<std::uint64_t> FileSource::remaining() const {
    if (!size_) {
        return std::nullopt;
    }
    // A file that grew after it was measured can put position_ past size_: 120 of 100 gives 0, not
    // a wrapped number.
    return *size_ - std::min(*size_, position_);
}

std::optional<std::span<const std::uint8_t>> FileSource::take(std::size_t count) {
    const auto part = takeUpTo(count);
    // Unlike in MemorySource, a take that falls short has already used up the bytes it got.
    if (part.size() < count) {
        return std::nullopt;
    }
    return part;
}

// Grows the buffer a chunk at a time, so that a header announcing much more
// than a short file holds does not allocate it all.
std::span<const std::uint8_t> FileSource::takeUpTo(std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t part = std::min(count - done, chunkBytes);
        buffer_.resize(done + part);
        const std::size_t got = std::fread(buffer_.data() + done, 1, part, file_);
        done += got;
        // A short count means the end or an error, which failed() tells apart.
        if (got < part) {
            break;
        }
    }
    position_ += done;
    // After a short read the buffer is longer than what was read.
    return std::span<const std::uint8_t>(buffer_).first(done);
}

std::optional<int> FileSource::bandDescriptor() const {
    return size_ ? std::optional<int>(fileno(file_)) : std::nullopt;
}

bool FileSource::failed() const {
    return std::ferror(file_) != 0;
}

} // namespace tga
} // namespace pixsmooth::detail
