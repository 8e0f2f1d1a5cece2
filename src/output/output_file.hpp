// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pixsmooth::detail {

using pixsmooth::TemporaryNames;

// What of a file has been written, by writes that may come in any order and
// from several threads at once: the furthest byte, which is the file's
// length, and the part written from the start without a gap, whose data may
// go to the disk while the rest is still being written.
class WrittenExtent {
  public:
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // Records that `length` bytes from `offset` are written. Returns the
    // gap-free part that no call has returned yet once it holds at least
    // `stride` bytes, and takes it as returned; else an empty range.
    Range add(std::uint64_t offset, std::uint64_t length, std::uint64_t stride);
    // Takes the rest as returned, and gives where it begins.
    std::uint64_t takeRest();
    std::uint64_t end() const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t end_ = 0;
    std::uint64_t gapFreeEnd_ = 0;
    std::uint64_t returnedEnd_ = 0;
    // The parts written beyond the first gap, in no order.
    std::vector<Range> beyondGap_;
};

// A file written all or nothing: the data go to a file without a name in the
// target's folder where the file system offers one, so that a crash leaves
// nothing behind, or else to a temporary file of a short name in that folder.
// Only commit() gives it the target's name, replacing a file of that name;
// until then an existing target stays as it was, and a pending file that is
// dropped leaves nothing. Replacing a file goes through a temporary name too,
// which a kill between naming and renaming leaves behind (see
// removeStaleTemporaryFiles); a file is on the disk before it is renamed.
// The file holds a lock from its opening until after its rename, which tells
// the cleaners of other runs that it is alive. commitTogether names several
// files with one wait for the disk.
class PendingFile {
  public:
    // Whether the file may be one without a name; the tests take the path of
    // the file systems that have none.
    enum class UnnamedFiles { WherePossible, Avoided };

    // Opens the pending file for `target`; nullopt when the folder cannot take
    // it (missing, not a folder, not writable). Each temporary name the file
    // takes is listed in `names` while it exists (null: in no list).
    static std::optional<PendingFile> create(const std::string& target, TemporaryNames* names);
    // As above, with the system's reason in `error` when it cannot.
    static std::optional<PendingFile> create(const std::string& target, TemporaryNames* names,
                                             std::error_code& error,
                                             UnnamedFiles unnamed = UnnamedFiles::WherePossible);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // Sets aside `bytes` of disk space for the file, so that a full disk is
    // found before anything is written. False when the space is not there;
    // true as well where the file system cannot set space aside.
    bool reserve(std::uint64_t bytes);

    // Writes `bytes` after those the last write() wrote.
    bool write(std::span<const std::uint8_t> bytes);
    // Writes `bytes` at `offset` from the start, over whatever is there.
    // Several threads may write so at once, at offsets of their own, while
    // no thread calls write(); the first failure of any is the file's, and
    // the others' writes then stop. The file is as long as the furthest byte
    // written.
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    // Gives the file the target's name and closes it. False when any write
    // or this failed; the file is then gone and the target untouched. A file
    // that replaces another is renamed before it is closed, and a close that
    // fails then is no failure: the file is on the disk and has replaced the
    // target already.
    bool commit();

    // The system's reason for the first step that failed; none while all went well.
    std::error_code error() const { return {error_.load(), std::generic_category()}; }

  private:
    friend std::vector<char> commitTogether(std::span<PendingFile* const> files);
    friend bool replaceTargetOf(PendingFile& file);

    // The steps of a commit, which commitTogether takes for all its files
    // one step at a time. Each failure discards the file.
    enum class Settled { Named, MustReplace, Failed };
    // Truncates the file to what was written and gives it the target's name
    // when there is no file of that name yet.
    Settled settle();
    // Sends what the disk does not have yet on its way, without waiting.
    void startWriteback();
    bool waitUntilOnDisk();
    // Renames the file over the target and closes it.
    bool replaceTarget();

    PendingFile(std::string target, TemporaryNames* names, int descriptor);
    // Gives the unnamed file a temporary name beside the target.
    bool nameTemporarily();
    // Lists `name` before a file takes it, so that no moment is left in which
    // a signal would leave the file behind.
    void listTemporaryName(const std::string& name);
    void discard();
    void forgetTemporaryName();
    // Records the first failure, with `error` (an errno value, or EIO when
    // the system gave none); always false.
    bool fail(int error);
    // As fail(), the file discarded first; `error` is read before the cleanup
    // changes errno.
    bool failAndDiscard(int error);
    bool failed() const { return error_.load() != 0; }
    void waitIfEnding();
    // Records `length` bytes written at `offset`, and sends what is written
    // without a gap since the last such call on its way to the disk, once
    // there is enough of it, when the file is to replace another.
    void recordWritten(std::uint64_t offset, std::uint64_t length);

    std::string target_;
    TemporaryNames* names_ = nullptr;
    // Empty while the file has no name.
    std::string temporaryName_;
    // Where the temporary name is listed in names_; -1 when it is not.
    int slot_ = -1;
    int descriptor_ = -1;
    // The first failure's errno value; 0 while all went well.
    std::atomic<int> error_{0};
    // Whether the target existed when the file was opened: its data then go
    // to the disk while it is written, since the commit must wait for them.
    bool replacing_ = false;
    // Where write() has got to.
    std::uint64_t writeEnd_ = 0;
    // On the heap, so that the file moves while its lock does not.
    std::unique_ptr<WrittenExtent> written_ = std::make_unique<WrittenExtent>();
};

// Commits `files` (see commit()) with one wait for the disk: the data of all
// the files that replace others go on their way to the disk at once, then
// each is waited for, and only then is each renamed, in order, so that a
// crash or a power cut leaves each name with its old file or its new one,
// complete. A null entry is skipped. Returns, for each, whether it was
// committed; a file that fails leaves its target as it was and nothing
// else, and the others go on.
std::vector<char> commitTogether(std::span<PendingFile* const> files);

// The system calls by which a commit sends a file to the disk, waits for it
// and renames it, in one place so that the tests can record their order or
// make one fail. Each returns 0 or -1 with errno, as the system's.
struct CommitCalls {
    // Starts the writing of `length` bytes from `offset` (0: to the end).
    int (*startWriteback)(int descriptor, std::uint64_t offset, std::uint64_t length);
    int (*waitUntilOnDisk)(int descriptor);
    int (*rename)(const char* from, const char* to);
};

// The calls in use; a test replaces them while no save runs.
CommitCalls& commitCalls();

// Removes from `folder` the temporary files an earlier run left there when it
// was killed in the instant between naming one and renaming it, or without
// unnamed files, while writing one: regular files of exactly the temporary
// names of PendingFile that no PendingFile holds (by its lock), last modified
// before `runStart`, so that a file another run is writing now stays. None
// when the folder could be read, else the system's reason; the count of
// files removed goes to `removed` when given.
std::error_code removeStaleTemporaryFiles(const std::string& folder, const timespec& runStart,
                                          std::size_t* removed = nullptr);

// Writes `bytes` as `target`, all or nothing, listing its temporary names in
// `names` (see PendingFile): none when it was written, else the system's
// reason.
std::error_code writeWholeFile(const std::string& target, std::span<const std::uint8_t> bytes,
                               TemporaryNames* names);

// Whether the folders of the relative `path`, read component by component as
// it is written, climb above where it starts: "../x" and "a/../../x" do,
// "a/../b" does not. The last component, the file's own name, is not a folder.
bool climbsAboveStart(std::string_view path);

// The device and inode of a file, which tell whether two names lead to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// nullopt when there is no such file.
std::optional<FileIdentity> identityOf(const std::string& path);
} // namespace pixsmooth::detail
