// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pixsmooth::detail {

namespace {

thread_local std::mt19937_64 nameGenerator{std::random_device{}()};

std::string folderOf(const std::string& target) {
    const auto slash = target.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : target.substr(0, slash);
}

// Temporary names are the prefix and this many hexadecimal digits: short,
// so that one fits wherever the target's name fits.
constexpr std::string_view temporaryPrefix = ".pxs-";
constexpr std::size_t temporaryDigits = 10;
constexpr std::string_view hexDigits = "0123456789abcdef";

std::string temporaryNameIn(const std::string& folder) {
    std::string name = folder + "/" + std::string(temporaryPrefix);
    auto bits = nameGenerator();
    for (std::size_t digit = 0; digit < temporaryDigits; ++digit, bits >>= 4) {
        name += hexDigits[bits & 0xF];
    }
    return name;
}

bool isTemporaryName(std::string_view name) {
    return name.size() == temporaryPrefix.size() + temporaryDigits &&
           name.starts_with(temporaryPrefix) &&
           name.find_first_not_of(hexDigits, temporaryPrefix.size()) == std::string_view::npos;
}

bool modifiedBefore(const struct stat& status, const timespec& time) {
    return status.st_mtim.tv_sec < time.tv_sec ||
           (status.st_mtim.tv_sec == time.tv_sec && status.st_mtim.tv_nsec < time.tv_nsec);
}

constexpr int temporaryNameAttempts = 8;
constexpr mode_t newFileMode = 0666; // less the umask, as for any new file

// An unnamed file in `folder`, which a crash cannot leave behind; -1 where
// the file system or the kernel has none, or where it could not be named
// later through /proc.
int openUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) != 0) {
        return -1;
    }
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
#else
    (void)folder;
    return -1;
#endif
}

int openNamed(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
}

// Gives the unnamed file behind `descriptor` the name `name`, which must not
// exist yet.
bool nameUnnamed(int descriptor, const std::string& name) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
    return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool isMissingSupport(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// True as well where the file cannot be forced to disk (EINVAL): there is
// nothing to wait for.
bool forcedToDisk(int descriptor) {
    while (::fdatasync(descriptor) != 0) {
        if (errno != EINTR) {
            return errno == EINVAL;
        }
    }
    return true;
}

} // namespace

std::optional<PendingFile> PendingFile::create(const std::string& target, TemporaryNames* names) {
    std::error_code error;
    return create(target, names, error);
}

std::optional<PendingFile> PendingFile::create(const std::string& target, TemporaryNames* names,
                                               std::error_code& error) {
    error.clear();
    const std::string folder = folderOf(target);
    if (const int descriptor = openUnnamed(folder); descriptor >= 0) {
        return PendingFile(target, names, descriptor);
    }
    PendingFile file(target, names, -1);
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        const std::string name = temporaryNameIn(folder);
        file.listTemporaryName(name);
        file.descriptor_ = openNamed(name);
        if (file.descriptor_ >= 0) {
            file.temporaryName_ = name;
            return file;
        }
        error = {errno, std::generic_category()};
        file.forgetTemporaryName();
        if (error != std::errc::file_exists) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

PendingFile::PendingFile(std::string target, TemporaryNames* names, int descriptor)
    : target_(std::move(target)), names_(names), descriptor_(descriptor) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), names_(other.names_),
      temporaryName_(std::move(other.temporaryName_)), slot_(other.slot_),
      descriptor_(other.descriptor_), failed_(other.failed_), error_(other.error_) {
    other.descriptor_ = -1;
    other.slot_ = -1;
    other.temporaryName_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        names_ = other.names_;
        temporaryName_ = std::move(other.temporaryName_);
        slot_ = other.slot_;
        descriptor_ = other.descriptor_;
        failed_ = other.failed_;
        error_ = other.error_;
        other.descriptor_ = -1;
        other.slot_ = -1;
        other.temporaryName_.clear();
    }
    return *this;
}

PendingFile::~PendingFile() {
    discard();
}

// The list is the caller's code: errno stays that of the step that failed.
void PendingFile::listTemporaryName(const std::string& name) {
    const int error = errno;
    slot_ = names_ != nullptr ? names_->add(name.c_str()) : -1;
    errno = error;
}

void PendingFile::forgetTemporaryName() {
    temporaryName_.clear();
    if (slot_ >= 0) {
        const int error = errno;
        names_->remove(slot_);
        errno = error;
    }
    slot_ = -1;
}

bool PendingFile::fail(int error) {
    if (!failed_) {
        error_ = error != 0 ? error : EIO;
    }
    failed_ = true;
    return false;
}

void PendingFile::discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryName_.empty()) {
        ::unlink(temporaryName_.c_str());
        forgetTemporaryName();
    }
}

bool PendingFile::reserve(std::uint64_t bytes) {
    if (bytes == 0 || failed_) {
        return !failed_;
    }
    if (::fallocate(descriptor_, 0, 0, static_cast<off_t>(bytes)) == 0 || isMissingSupport(errno)) {
        return true;
    }
    return fail(errno);
}

bool PendingFile::write(std::span<const std::uint8_t> bytes) {
    while (!failed_ && !bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail(written < 0 ? errno : EIO);
            break;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return !failed_;
}

bool PendingFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (failed_) {
        return false;
    }
    const ssize_t written =
        ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written != static_cast<ssize_t>(bytes.size())) {
        return fail(written < 0 ? errno : ENOSPC);
    }
    return true;
}

bool PendingFile::commit() {
    if (failed_) {
        discard();
        return false;
    }
    // The reason of the step that failed, read before cleaning up changes it.
    const auto failNow = [this] {
        const int error = errno;
        discard();
        return fail(error);
    };
    // The file is as long as what was written, whatever was set aside.
    const off_t length = ::lseek(descriptor_, 0, SEEK_CUR);
    if (length < 0 || ::ftruncate(descriptor_, length) != 0) {
        return failNow();
    }
    // Named straight away when the target does not exist; otherwise under a
    // temporary name first, which then replaces the target.
    if (temporaryName_.empty() && nameUnnamed(descriptor_, target_)) {
        // The name is new, so a failed close takes back only what this save
        // made.
        const bool closed = ::close(descriptor_) == 0;
        const int error = errno;
        descriptor_ = -1;
        if (!closed) {
            ::unlink(target_.c_str());
            return fail(error);
        }
        return true;
    }
    // A rename may reach the disk before the data do: a power cut would then
    // leave the name without the old file and with a new one that holds
    // nothing. A file under a new name replaces nothing and is left to the
    // file system, as a copy's would be: forcing each to disk makes a first
    // run into an empty folder several times slower.
    if (!forcedToDisk(descriptor_) || (temporaryName_.empty() && !nameTemporarily())) {
        return failNow();
    }
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    if (!closed || ::rename(temporaryName_.c_str(), target_.c_str()) != 0) {
        return failNow();
    }
    forgetTemporaryName();
    return true;
}

bool PendingFile::nameTemporarily() {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::string name = temporaryNameIn(folderOf(target_));
        listTemporaryName(name);
        if (nameUnnamed(descriptor_, name)) {
            temporaryName_ = std::move(name);
            return true;
        }
        forgetTemporaryName();
    }
    return false;
}

std::error_code writeWholeFile(const std::string& target, std::span<const std::uint8_t> bytes,
                               TemporaryNames* names) {
    std::error_code error;
    std::optional<PendingFile> file = PendingFile::create(target, names, error);
    if (!file) {
        return error ? error : std::make_error_code(std::errc::io_error);
    }
    if (file->reserve(bytes.size()) && file->write(bytes) && file->commit()) {
        return {};
    }
    return file->error();
}

std::error_code removeStaleTemporaryFiles(const std::string& folder, const timespec& runStart,
                                          std::size_t* removed) {
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return {errno, std::generic_category()};
    }
    const int folderDescriptor = ::dirfd(listing);
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        // Only regular files: a folder or a link of that name is not a save's.
        if (isTemporaryName(entry->d_name) &&
            ::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && modifiedBefore(status, runStart) &&
            ::unlinkat(folderDescriptor, entry->d_name, 0) == 0) {
            ++count;
        }
    }
    ::closedir(listing);
    if (removed != nullptr) {
        *removed = count;
    }
    return {};
}

bool climbsAboveStart(std::string_view path) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = path.find('/', start)) {
        const std::string_view folder = path.substr(start, slash - start);
        if (folder == "..") {
            if (--depth < 0) {
                return true;
            }
        } else if (!folder.empty() && folder != ".") {
            ++depth;
        }
    }
    return false;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}
} // namespace pixsmooth::detail
