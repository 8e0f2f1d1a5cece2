// SPDX-License-Identifier: MIT
#include "extended/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace batch {
namespace {

// Enough for the signature of every format.
constexpr std::size_t signatureBytes = 64;

// What is read at a time: few system calls for a big file, and little read
// past the end of a picture when its length is not known in advance.
constexpr std::size_t readBlockBytes = std::size_t{1} << 16;

} // namespace

InputFile InputFile::open(const std::filesystem::path& path) {
    InputFile input(::open(path.c_str(), O_RDONLY | O_CLOEXEC), true);
    input.error_ = input.fd_ < 0 ? errno : 0;
    return input;
}

InputFile InputFile::standardInput() {
    return {STDIN_FILENO, false};
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_), error_(other.error_),
      ended_(other.ended_), bytes_(std::move(other.bytes_)) {}

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool InputFile::readStart() {
    if (fd_ < 0) {
        return false;
    }
    while (bytes_.size() < signatureBytes && !ended_) {
        if (!readSome(signatureBytes - bytes_.size())) {
            return false;
        }
    }
    return true;
}

InputFile::Outcome InputFile::readRest(const PictureFormat& format, std::uint64_t cap) {
    if (const std::uint64_t size = regularFileSize(); size > bytes_.size()) {
        bytes_.reserve(std::min({size, format.fileExtent(bytes_), cap + 1}));
    }
    for (;;) {
        const std::uint64_t extent = format.fileExtent(bytes_);
        if (bytes_.size() >= extent) {
            bytes_.resize(extent);
            return Outcome::Read;
        }
        if (ended_) {
            return Outcome::Read;
        }
        if (bytes_.size() > cap) {
            return Outcome::TooLong;
        }
        // At most doubling what is held, so that a stream which ends
        // early has not made the buffer much bigger than its bytes.
        const std::uint64_t room = cap + 1 - bytes_.size();
        const std::uint64_t step = std::max<std::uint64_t>(bytes_.size(), readBlockBytes);
        const std::uint64_t missing = extent - bytes_.size();
        if (!readSome(std::min({room, step, std::max<std::uint64_t>(missing, readBlockBytes)}))) {
            return Outcome::CannotRead;
        }
    }
}

std::uint64_t InputFile::expectedBytes(const PictureFormat& format, std::uint64_t cap) const {
    const std::uint64_t size = regularFileSize();
    return std::min(size != 0 ? size : format.fileExtent(bytes_), cap);
}

std::uint64_t InputFile::regularFileSize() const {
    struct stat status {};
    return ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::uint64_t>(status.st_size)
               : 0;
}

bool InputFile::readSome(std::uint64_t count) {
    const std::size_t filled = bytes_.size();
    bytes_.resize(filled + count);
    ssize_t got = 0;
    do {
        got = ::read(fd_, bytes_.data() + filled, count);
    } while (got < 0 && errno == EINTR);
    bytes_.resize(filled + (got > 0 ? std::size_t(got) : 0));
    if (got < 0) {
        error_ = errno;
        return false;
    }
    ended_ = got == 0;
    return true;
}
} // namespace batch
