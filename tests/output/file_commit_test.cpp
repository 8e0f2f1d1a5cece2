// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;

// The temporary names a save lists, as the signal handler's list holds them.
class ListedNames final : public pixsmooth::TemporaryNames {
  public:
    int add(const char* path) noexcept override {
        names_.emplace_back(path);
        return static_cast<int>(names_.size() - 1);
    }
    void remove(int slot) noexcept override { names_[static_cast<std::size_t>(slot)].clear(); }
    bool listed(const std::string& path) const {
        return std::find(names_.begin(), names_.end(), path) != names_.end();
    }
    bool empty() const {
        return std::all_of(names_.begin(), names_.end(), [](const auto& n) { return n.empty(); });
    }

  private:
    std::vector<std::string> names_;
};

ino_t inodeOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_ino : 0;
}

// Records the commit's system calls, in order, and runs the real ones, but
// for the calls it is told to fail: each step as "start", "wait" or
// "rename NAME" (the target's file name), with what it saw of the files.
struct Recorder {
    std::vector<std::string> steps;
    std::vector<std::uint64_t> startOffsets;
    std::vector<std::uint64_t> startLengths;
    std::set<ino_t> waited;
    const ListedNames* names = nullptr;
    // Renames whose file had not been waited for, or whose temporary name
    // was not listed.
    std::vector<std::string> renamedTooSoon;
    std::vector<std::string> renamedUnlisted;
    // The number (from 0) of the wait or the rename that fails, with EIO.
    int failingWait = -1;
    int failingRename = -1;
    int waits = 0;
    int renames = 0;
};

Recorder* recorder = nullptr;

int recordStart(int descriptor, std::uint64_t offset, std::uint64_t length) {
    recorder->steps.emplace_back("start");
    recorder->startOffsets.push_back(offset);
    recorder->startLengths.push_back(length);
    return ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
}

int recordWait(int descriptor) {
    recorder->steps.emplace_back("wait");
    if (recorder->waits++ == recorder->failingWait) {
        errno = EIO;
        return -1;
    }
    recorder->waited.insert(inodeOf(descriptor));
    return ::fdatasync(descriptor);
}

int recordRename(const char* from, const char* to) {
    const std::string name = fs::path(to).filename().string();
    recorder->steps.push_back("rename " + name);
    struct stat status {};
    if (::stat(from, &status) != 0 || recorder->waited.count(status.st_ino) == 0) {
        recorder->renamedTooSoon.push_back(name);
    }
    if (recorder->names != nullptr && !recorder->names->listed(from)) {
        recorder->renamedUnlisted.push_back(name);
    }
    if (recorder->renames++ == recorder->failingRename) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

// Puts the recorder in the place of the system calls for one test.
class RecordedCalls {
  public:
    explicit RecordedCalls(Recorder& record) : saved_(commitCalls()) {
        recorder = &record;
        commitCalls() = {recordStart, recordWait, recordRename};
    }
    ~RecordedCalls() {
        commitCalls() = saved_;
        recorder = nullptr;
    }
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;

  private:
    CommitCalls saved_;
};

std::vector<fs::path> temporaryFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".pxs-")) {
            files.push_back(entry.path());
        }
    }
    return files;
}

const std::vector<std::uint8_t> oldBytes = {1, 1, 1};
const std::vector<std::uint8_t> newBytes = {2, 2, 2, 2};

// A group of pending files in one folder: each named target exists
// beforehand, holding oldBytes, unless its name begins with "new"; each
// pending file holds newBytes.
struct Group {
    testing_support::TemporaryFolder folder;
    ListedNames names;
    std::vector<std::optional<PendingFile>> files;

    Group(std::initializer_list<const char*> targets,
          PendingFile::UnnamedFiles unnamed = PendingFile::UnnamedFiles::WherePossible) {
        for (const char* target : targets) {
            if (!std::string_view(target).starts_with("new")) {
                testing_support::writeFile(folder.path() / target, oldBytes);
            }
            std::error_code error;
            files.push_back(
                PendingFile::create((folder.path() / target).string(), &names, error, unnamed));
            EXPECT_TRUE(files.back()) << error.message();
            EXPECT_TRUE(files.back()->write(newBytes));
        }
    }

    std::vector<char> commit() {
        std::vector<PendingFile*> pending;
        for (auto& file : files) {
            pending.push_back(&*file);
        }
        return commitTogether(pending);
    }

    std::vector<std::uint8_t> bytesOf(const char* target) const {
        return testing_support::readFile(folder.path() / target);
    }
};

// Every file that replaces another is on the disk before any is renamed:
// all are sent on their way first, so that the waits overlap, then waited
// for, then renamed in order, each under a name the signal handler's list
// holds. A file without a name that takes a new name is neither waited for
// nor renamed; one under a temporary name is renamed, after its wait, like
// any other.
TEST(CommitTogether, DataReachTheDiskBeforeAnyNameChanges) {
    using Steps = std::vector<std::string>;
    const std::pair<PendingFile::UnnamedFiles, Steps> cases[] = {
        {PendingFile::UnnamedFiles::WherePossible,
         {"start", "start", "wait", "wait", "rename a.tga", "rename b.tga"}},
        {PendingFile::UnnamedFiles::Avoided,
         {"start", "start", "start", "wait", "wait", "wait", "rename a.tga", "rename new.tga",
          "rename b.tga"}},
    };
    for (const auto& [unnamed, steps] : cases) {
        SCOPED_TRACE(unnamed == PendingFile::UnnamedFiles::Avoided ? "named" : "unnamed");
        Recorder record;
        const RecordedCalls calls(record);
        Group group({"a.tga", "new.tga", "b.tga"}, unnamed);
        record.names = &group.names;

        EXPECT_EQ(group.commit(), (std::vector<char>{1, 1, 1}));
        EXPECT_EQ(record.steps, steps);
        EXPECT_TRUE(record.renamedTooSoon.empty());
        EXPECT_TRUE(record.renamedUnlisted.empty());
        for (const char* target : {"a.tga", "new.tga", "b.tga"}) {
            EXPECT_EQ(group.bytesOf(target), newBytes) << target;
        }
        EXPECT_TRUE(temporaryFilesIn(group.folder.path()).empty());
        EXPECT_TRUE(group.names.empty());
    }
}

// A step that fails for one file of a group leaves that file's target as it
// was, and the others are committed; nothing is left behind, and no
// temporary name stays listed.
TEST(CommitTogether, AFailureInTheMiddleLeavesEveryOtherNameAsItShould) {
    struct Case {
        const char* name;
        int failingWait;
        int failingRename;
        bool failingWrite;
    };
    for (const Case& failing :
         {Case{"wait", 1, -1, false}, Case{"rename", -1, 1, false}, Case{"write", -1, -1, true}}) {
        SCOPED_TRACE(failing.name);
        Recorder record;
        record.failingWait = failing.failingWait;
        record.failingRename = failing.failingRename;
        const RecordedCalls calls(record);
        Group group({"a.tga", "b.tga", "c.tga"});
        if (failing.failingWrite) {
            // More than any file may hold: the file has failed before its commit.
            EXPECT_FALSE(group.files[1]->reserve(std::uint64_t{1} << 62));
        }

        EXPECT_EQ(group.commit(), (std::vector<char>{1, 0, 1}));
        EXPECT_EQ(group.bytesOf("a.tga"), newBytes);
        EXPECT_EQ(group.bytesOf("b.tga"), oldBytes);
        EXPECT_EQ(group.bytesOf("c.tga"), newBytes);
        EXPECT_TRUE(group.files[1]->error());
        EXPECT_TRUE(temporaryFilesIn(group.folder.path()).empty());
        EXPECT_TRUE(group.names.empty());
        EXPECT_TRUE(record.renamedTooSoon.empty());
        // The failed file is never renamed: only one rename can fail, the
        // others go on.
        const auto renamed = std::count(record.steps.begin(), record.steps.end(), "rename b.tga");
        EXPECT_EQ(renamed, failing.failingRename == 1 ? 1 : 0);
    }
}

// A file that replaces another sends its data on their way in strides while
// it is written, and the commit sends only the rest; a file under a new
// name is left to the file system.
TEST(CommitTogether, AReplacingFileGoesToTheDiskWhileItIsWritten) {
    constexpr std::uint64_t stride = std::uint64_t{8} << 20;
    const std::vector<std::uint8_t> bytes(2 * stride + 5, 7);
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        Recorder record;
        const RecordedCalls calls(record);
        testing_support::TemporaryFolder folder;
        const fs::path target = folder.path() / "big.tga";
        if (replacing) {
            testing_support::writeFile(target, oldBytes);
        }
        EXPECT_FALSE(writeWholeFile(target.string(), bytes, nullptr));
        EXPECT_EQ(record.startOffsets, replacing
                                           ? (std::vector<std::uint64_t>{0, stride, 2 * stride})
                                           : std::vector<std::uint64_t>{});
        EXPECT_EQ(fs::file_size(target), bytes.size());
    }
}

// Bands written at their offsets out of order: the part after a gap goes
// to the disk only once the gap is written, and the file ends at its
// furthest byte, not at the descriptor's offset nor at the last write's
// end, and not at the space set aside.
TEST(CommitTogether, BandsWrittenOutOfOrderGoToTheDiskOnceTheGapIsWritten) {
    constexpr std::uint64_t stride = std::uint64_t{8} << 20;
    std::vector<std::uint8_t> bytes(3 * stride + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    const auto band = [&](std::uint64_t from, std::uint64_t to) {
        return std::span(bytes).subspan(std::size_t(from), std::size_t(to - from));
    };
    Recorder record;
    const RecordedCalls calls(record);
    testing_support::TemporaryFolder folder;
    const fs::path target = folder.path() / "big.tga";
    testing_support::writeFile(target, oldBytes);
    std::optional<PendingFile> file = PendingFile::create(target.string(), nullptr);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->reserve(bytes.size() + stride));
    ASSERT_TRUE(file->writeAt(2 * stride, band(2 * stride, bytes.size())));
    ASSERT_TRUE(file->writeAt(stride / 2, band(stride / 2, 2 * stride)));
    EXPECT_EQ(record.startOffsets, std::vector<std::uint64_t>{});
    ASSERT_TRUE(file->writeAt(0, band(0, stride / 2)));
    EXPECT_EQ(record.startOffsets, std::vector<std::uint64_t>{0});
    EXPECT_EQ(record.startLengths, std::vector<std::uint64_t>{bytes.size()});
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(record.startOffsets, (std::vector<std::uint64_t>{0, bytes.size()}));
    EXPECT_EQ(fs::file_size(target), bytes.size());
    EXPECT_TRUE(testing_support::readFile(target) == bytes);
}

// What a child process tells of a file whose bands several threads wrote.
enum BandOutcome { Committed = 0, FailedAsItShould = 10, Refused, WroteBeyondTheLimit, NoError };

// Eight threads write a band each, at once, to a file that replaces
// another; past the file size limit the writes fail. The child process
// holds the limit, so that no other test meets it.
BandOutcome writeBandsInChild(const fs::path& target, std::uint64_t sizeLimit) {
    constexpr std::size_t bandBytes = std::size_t{1} << 16;
    constexpr int bandCount = 8;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{sizeLimit, sizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return Refused;
    }
    std::optional<PendingFile> file = PendingFile::create(target.string(), nullptr);
    if (!file) {
        return Refused;
    }
    std::vector<std::uint8_t> bytes(bandBytes * bandCount);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i / bandBytes + 1);
    }
    std::vector<char> written(bandCount, 0);
    {
        std::vector<std::jthread> threads;
        for (int band = bandCount - 1; band >= 0; --band) {
            threads.emplace_back([&, band] {
                const std::uint64_t offset = std::uint64_t(band) * bandBytes;
                written[std::size_t(band)] = static_cast<char>(
                    file->writeAt(offset, std::span(bytes).subspan(offset, bandBytes)));
            });
        }
    }
    const bool allWritten = std::all_of(written.begin(), written.end(), [](char w) { return w; });
    if (allWritten != (sizeLimit >= bytes.size())) {
        return WroteBeyondTheLimit;
    }
    if (!allWritten && file->error() != std::errc::file_too_large) {
        return NoError;
    }
    return file->commit() ? Committed : FailedAsItShould;
}

// A write that fails in one thread fails the file for all: the commit on
// another thread refuses it, the old file stays, and nothing is left
// beside it. Within the limit, the same writes replace the file.
TEST(CommitTogether, AFailedBandOnOneThreadFailsTheWholeFile) {
    constexpr std::uint64_t whole = std::uint64_t{8} << 16;
    for (const std::uint64_t limit : {whole, whole / 2 + 100}) {
        SCOPED_TRACE(limit);
        testing_support::TemporaryFolder folder;
        const fs::path target = folder.path() / "pic.tga";
        testing_support::writeFile(target, oldBytes);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            ::_exit(writeBandsInChild(target, limit));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), limit == whole ? Committed : FailedAsItShould);
        EXPECT_EQ(testing_support::readFile(target).size(), limit == whole ? whole : 3);
        EXPECT_EQ(temporaryFilesIn(folder.path()), std::vector<fs::path>{});
    }
}

// The file replaced is held open across the rename by its path only: a
// fifo of the target's name is replaced without anyone opening it, which
// would wait for a writer. The save runs in a child process, which an alarm
// ends should it hang, long after a save takes microseconds.
TEST(CommitTogether, ReplacesAFifoWithoutOpeningIt) {
    testing_support::TemporaryFolder folder;
    const fs::path target = folder.path() / "pic.tga";
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        ::_exit(writeWholeFile(target.string(), newBytes, nullptr) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Reading a fifo would wait, too.
    ASSERT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(testing_support::readFile(target), newBytes);
}

} // namespace
