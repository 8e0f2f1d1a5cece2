// SPDX-License-Identifier: MIT
#include "io/picture_input.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pixsmooth::detail {

namespace {

// What is read at a time: few system calls for a big file, and little read
// past the end of a picture when its length is not known in advance.
constexpr std::size_t readBlockBytes = std::size_t{1} << 16;

} // namespace

// Clamping the limit first keeps the doubling from overflowing, and leaves room for the `cap + 1`
// that readRest computes even when the limit is UINT64_MAX.
std::uint64_t fileCapOf(std::uint64_t memoryLimit) {
    return 2 * std::min(memoryLimit, UINT64_MAX / 4);
}

PictureInput::PictureInput(int descriptor, bool owned, int error)
    : descriptor_(descriptor), owned_(owned), error_(error) {}

PictureInput PictureInput::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return {descriptor, true, descriptor < 0 ? errno : 0};
}

PictureInput PictureInput::fromDescriptor(int descriptor) {
    return {descriptor, false, descriptor < 0 ? EBADF : 0};
}

// The source is left with descriptor -1, so that its destructor closes nothing and the descriptor
// is closed at most once.
PictureInput::PictureInput(PictureInput&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), owned_(other.owned_), error_(other.error_),
      ended_(other.ended_), bytes_(std::move(other.bytes_)) {}

PictureInput::~PictureInput() {
    if (owned_ && descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool PictureInput::readStart() {
    if (descriptor_ < 0) {
        return false;
    }
    // One read of a pipe may give fewer bytes than asked for, hence the loop. A file shorter than
    // signatureBytes ends it through ended_ and still counts as success.
    while (bytes_.size() < signatureBytes && !ended_) {
        if (!readSome(signatureBytes - bytes_.size())) {
            return false;
        }
    }
    return true;
}

PictureInput::Outcome PictureInput::readRest(FileExtent extent, std::uint64_t cap) {
    if (descriptor_ < 0) {
        return Outcome::CannotRead;
    }
    // The smallest of the three bounds is reserved, so a header announcing a huge picture in a
    // small file reserves no more than the file's size.
    if (const std::uint64_t size = regularFileSize(); size > bytes_.size()) {
        bytes_.reserve(std::min({size, extent(bytes_), cap + 1}));
    }
    for (;;) {
        // Asked again after every read, since more bytes may let `extent` tell more.
        const std::uint64_t wanted = extent(bytes_);
        if (bytes_.size() >= wanted) {
            // Blocks may reach past the picture's end; the surplus is cut off here.
            bytes_.resize(wanted);
            return Outcome::Read;
        }
        // The file ended before `extent` was satisfied: the short bytes still count as Read, and
        // are left for the decoder to judge.
        if (ended_) {
            return Outcome::Read;
        }
        if (bytes_.size() > cap) {
            return Outcome::TooLong;
        }
        // At most doubling what is held, so that a stream which ends early
        // has not made the buffer much bigger than its bytes.
        const std::uint64_t room = cap + 1 - bytes_.size();
        // With 64 bytes held the next read asks for at most 65536, with 131200 held for at most
        // 131200.
        const std::uint64_t step = std::max<std::uint64_t>(bytes_.size(), readBlockBytes);
        const std::uint64_t missing = wanted - bytes_.size();
        if (!readSome(std::min({room, step, std::max<std::uint64_t>(missing, readBlockBytes)}))) {
            return Outcome::CannotRead;
        }
    }
}

std::uint64_t PictureInput::expectedBytes(FileExtent extent, std::uint64_t cap) const {
    const std::uint64_t size = regularFileSize();
    return std::min(size != 0 ? size : extent(bytes_), cap);
}

void PictureInput::releaseBytes() {
    bytes_ = {};
}

std::uint64_t PictureInput::regularFileSize() const {
    struct stat status {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::uint64_t>(status.st_size)
               : 0;
}

// `count` must be above 0, because a read of nothing is taken as the end of the file. The buffer
// grows before the read and shrinks to what arrived, so a failure keeps the earlier bytes.
bool PictureInput::readSome(std::uint64_t count) {
    const std::size_t filled = bytes_.size();
    bytes_.resize(filled + count);
    ssize_t got = 0;
    do {
        got = ::read(descriptor_, bytes_.data() + filled, count);
    } while (got < 0 && errno == EINTR);
    bytes_.resize(filled + (got > 0 ? std::size_t(got) : 0));
    if (got < 0) {
        error_ = errno;
        return false;
    }
    ended_ = got == 0;
    return true;
}

} // namespace pixsmooth::detail
