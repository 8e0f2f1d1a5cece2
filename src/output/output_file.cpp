// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <new>
#include <random>
#include <sys/file.h>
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

bool isSameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether the file `name` in the folder is a regular file, last modified
// before `runStart`. Only regular files: a folder or a link of that name is
// not a save's, and a device is never opened.
bool isOldRegularFile(int folder, const char* name, const timespec& runStart, struct stat& status) {
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           modifiedBefore(status, runStart);
}

// Removes the temporary file `name` from the folder when no save holds it:
// its writer holds a lock on it from its creation until after its rename,
// so a cleaner that takes the lock, without waiting, knows the writer gone
// (or, for an instant, not locking yet: it then finds the lock taken or the
// name gone, and gives the file up; see openNamed). The name must still lead to the file locked,
// and the file must be older than the run: a second guard. Where the file system has no locks,
// nothing is removed.
bool removedIfDead(int folder, const char* name, const timespec& runStart) {
    struct stat listed {};
    if (!isOldRegularFile(folder, name, runStart, listed)) {
        return false;
    }
    // Without waiting, should a fifo have taken the name since.
    const int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat opened {};
    struct stat named {};
    const bool dead = ::fstat(descriptor, &opened) == 0 && isSameFile(opened, listed) &&
                      ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      isSameFile(named, opened);
    const bool removed = dead && ::unlinkat(folder, name, 0) == 0;
    ::close(descriptor);
    return removed;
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

// Takes the lock a save holds on its file for the file's whole life, which
// tells a cleaner of another run that the file is alive. False only when
// someone else holds it; true as well where the file system has no locks
// (the cleaners then remove nothing, see removedIfDead).
bool lockedForLife(int descriptor) {
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
    return true;
}

// Whether the file behind `descriptor` has lost its last name.
bool isUnnamedNow(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && status.st_nlink == 0;
}

// A new file `name`, locked; -1 when it cannot be made. A cleaner may come
// in the instant between the open and the lock: when it holds the lock, it
// may be about to remove the file, and when it is gone already, it may have
// removed it. Either way the file is given up with EEXIST, so that the
// caller tries another name, as for a name that was taken.
int openNamed(const std::string& name) {
    const int descriptor =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (descriptor < 0) {
        return -1;
    }
    const bool locked = lockedForLife(descriptor);
    if (locked && !isUnnamedNow(descriptor)) {
        return descriptor;
    }
    if (!locked) {
        ::unlink(name.c_str());
    }
    ::close(descriptor);
    errno = EEXIST;
    return -1;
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

// Whether `target` names a file now (a link counts, whatever it leads to).
bool exists(const std::string& target) {
    struct stat status {};
    return ::fstatat(AT_FDCWD, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The replaced file, held open by its path only (opening a device or a fifo
// would do something), so that the rename does not free its blocks; -1 when
// it cannot be held.
int holdReplaced(const std::string& target) {
#ifdef O_PATH
    return ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    static_cast<void>(target);
    return -1;
#endif
}

// A file that replaces another sends its data to the disk in strides of this
// many bytes while it is written, so that the disk works while the program
// does and the commit has little left to wait for; each stride is also the
// largest single write of such a file. A re-run of the 4096 x 4096 picture
// on one core waited 2 x 20 ms at the commit without this, 2 x 4 with it.
constexpr std::uint64_t writebackStride = std::uint64_t{8} << 20;

} // namespace

std::optional<PendingFile> PendingFile::create(const std::string& target, TemporaryNames* names) {
    std::error_code error;
    return create(target, names, error);
}

std::optional<PendingFile> PendingFile::create(const std::string& target, TemporaryNames* names,
                                               std::error_code& error, UnnamedFiles unnamed) {
    error.clear();
    const std::string folder = folderOf(target);
    if (unnamed == UnnamedFiles::WherePossible) {
        if (const int descriptor = openUnnamed(folder); descriptor >= 0) {
            // Nobody else can open the file yet, so the lock is never refused;
            // it goes with the file when the file takes a temporary name.
            static_cast<void>(lockedForLife(descriptor));
            PendingFile file(target, names, descriptor);
            file.replacing_ = exists(target);
            return file;
        }
    }
    PendingFile file(target, names, -1);
    file.replacing_ = exists(target);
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
      descriptor_(other.descriptor_), error_(other.error_.load()), replacing_(other.replacing_),
      writeEnd_(other.writeEnd_), written_(std::move(other.written_)) {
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
        error_.store(other.error_.load());
        replacing_ = other.replacing_;
        writeEnd_ = other.writeEnd_;
        written_ = std::move(other.written_);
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

// Only the first of failures that come at once from several threads stays.
bool PendingFile::fail(int error) {
    int none = 0;
    error_.compare_exchange_strong(none, error != 0 ? error : EIO);
    waitIfEnding();
    return false;
}

// A signal's cleanup removes the temporary files of the saves under way,
// whose renames then fail: while the process ends, such a failure must not
// be reported. Asking the list for a name is where a saving thread waits
// for the end (see TemporaryNames); the name is a fresh temporary one, which
// no file has.
void PendingFile::waitIfEnding() {
    if (names_ == nullptr) {
        return;
    }
    const int error = errno;
    const std::string name = temporaryNameIn(folderOf(target_));
    if (const int slot = names_->add(name.c_str()); slot >= 0) {
        names_->remove(slot);
    }
    errno = error;
}

// The name goes before the lock, which the close gives up, so that no
// cleaner removes the name in between.
void PendingFile::discard() {
    if (!temporaryName_.empty()) {
        ::unlink(temporaryName_.c_str());
        forgetTemporaryName();
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool PendingFile::reserve(std::uint64_t bytes) {
    if (bytes == 0 || failed()) {
        return !failed();
    }
    if (::fallocate(descriptor_, 0, 0, static_cast<off_t>(bytes)) == 0 || isMissingSupport(errno)) {
        return true;
    }
    return fail(errno);
}

bool PendingFile::write(std::span<const std::uint8_t> bytes) {
    const bool written = writeAt(writeEnd_, bytes);
    writeEnd_ += bytes.size();
    return written;
}

// A file that replaces another is written a stride at a time, so that its
// data go to the disk while the rest is written.
bool PendingFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!failed() && !bytes.empty()) {
        const std::size_t piece =
            replacing_ ? std::min<std::size_t>(bytes.size(), writebackStride) : bytes.size();
        const ssize_t written =
            ::pwrite(descriptor_, bytes.data(), piece, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return fail(written < 0 ? errno : EIO);
        }
        recordWritten(offset, static_cast<std::uint64_t>(written));
        offset += static_cast<std::uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return !failed();
}

// A failure here is no failure of the save: the wait at the commit writes
// whatever has not gone yet, and reports what goes wrong.
void PendingFile::recordWritten(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t stride =
        replacing_ ? writebackStride : std::numeric_limits<std::uint64_t>::max();
    if (const WrittenExtent::Range range = written_->add(offset, length, stride);
        range.length != 0) {
        static_cast<void>(commitCalls().startWriteback(descriptor_, range.offset, range.length));
    }
}

PendingFile::Settled PendingFile::settle() {
    if (failed()) {
        discard();
        return Settled::Failed;
    }
    // The file is as long as what was written, whatever was set aside.
    if (::ftruncate(descriptor_, static_cast<off_t>(written_->end())) != 0) {
        failAndDiscard(errno);
        return Settled::Failed;
    }
    // Named straight away when the target does not exist; otherwise under a
    // temporary name first, which then replaces the target.
    if (!temporaryName_.empty() || !nameUnnamed(descriptor_, target_)) {
        return Settled::MustReplace;
    }
    // The name is new, so a failed close takes back only what this save
    // made.
    const bool closed = ::close(descriptor_) == 0;
    const int error = errno;
    descriptor_ = -1;
    if (!closed) {
        ::unlink(target_.c_str());
        fail(error);
        return Settled::Failed;
    }
    return Settled::Named;
}

// A rename may reach the disk before the data do: a power cut would then
// leave the name without the old file and with a new one that holds
// nothing. A file under a new name replaces nothing and is left to the file
// system, as a copy's would be: forcing each to disk makes a first run into
// an empty folder several times slower.
void PendingFile::startWriteback() {
    static_cast<void>(commitCalls().startWriteback(descriptor_, written_->takeRest(), 0));
}

// True as well where the file cannot be forced to disk (EINVAL): there is
// nothing to wait for.
bool PendingFile::waitUntilOnDisk() {
    while (commitCalls().waitUntilOnDisk(descriptor_) != 0) {
        if (errno != EINTR) {
            return errno == EINVAL || failAndDiscard(errno);
        }
    }
    return true;
}

// The rename comes before the close, which gives up the lock: until the file
// has the target's name, no cleaner may take its temporary name. A rename
// that replaces a file frees its blocks with the folder locked against every
// other rename in it, and a file held open is freed at its close instead:
// 10,000 sprites re-run into a kept folder took 4.7 s with the frees in the
// renames, 2.1 s with them after.
bool PendingFile::replaceTarget() {
    if (temporaryName_.empty() && !nameTemporarily()) {
        return failAndDiscard(errno);
    }
    const int replaced = holdReplaced(target_);
    const bool renamed = commitCalls().rename(temporaryName_.c_str(), target_.c_str()) == 0;
    const int error = errno;
    if (replaced >= 0) {
        ::close(replaced);
    }
    if (!renamed) {
        return failAndDiscard(error);
    }
    forgetTemporaryName();
    // A close that fails now is no failure of the save: the file has
    // replaced the target, which a failure would claim untouched, and its
    // data are on the disk already, so a close has nothing left to lose.
    static_cast<void>(::close(descriptor_));
    descriptor_ = -1;
    return true;
}

// The reason of the step that failed, read before cleaning up changes it.
bool PendingFile::failAndDiscard(int error) {
    discard();
    return fail(error);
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

// A part that cannot be listed only holds the writeback back until the
// commit, which sends whatever has not gone.
WrittenExtent::Range WrittenExtent::add(std::uint64_t offset, std::uint64_t length,
                                        std::uint64_t stride) {
    const std::lock_guard lock(mutex_);
    end_ = std::max(end_, offset + length);
    if (offset > gapFreeEnd_) {
        try {
            beyondGap_.push_back({offset, length});
        } catch (const std::bad_alloc&) {
        }
        return {};
    }
    gapFreeEnd_ = std::max(gapFreeEnd_, offset + length);
    for (bool grown = true; grown;) {
        grown = false;
        for (auto part = beyondGap_.begin(); part != beyondGap_.end();) {
            if (part->offset <= gapFreeEnd_) {
                gapFreeEnd_ = std::max(gapFreeEnd_, part->offset + part->length);
                part = beyondGap_.erase(part);
                grown = true;
            } else {
                ++part;
            }
        }
    }
    if (gapFreeEnd_ - returnedEnd_ < stride) {
        return {};
    }
    const Range range{returnedEnd_, gapFreeEnd_ - returnedEnd_};
    returnedEnd_ = gapFreeEnd_;
    return range;
}

std::uint64_t WrittenExtent::takeRest() {
    const std::lock_guard lock(mutex_);
    const std::uint64_t rest = returnedEnd_;
    returnedEnd_ = std::max(returnedEnd_, end_);
    return rest;
}

std::uint64_t WrittenExtent::end() const {
    const std::lock_guard lock(mutex_);
    return end_;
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
        if (isTemporaryName(entry->d_name) &&
            removedIfDead(folderDescriptor, entry->d_name, runStart)) {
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
