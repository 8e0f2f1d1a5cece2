// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"
#include "test_support.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;

void setModified(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Only this program's own temporary names, of regular files modified before
// the run, are stale; everything else in the folder is someone's data.
TEST(StaleTemporaryFiles, OnlyOldFilesOfThisProgramsNamesGo) {
    testing_support::TemporaryFolder folder;
    const fs::path& dir = folder.path();
    constexpr std::time_t runStart = 1'700'000'000;
    struct Entry {
        const char* name;
        enum { File, Folder, Link } kind;
        std::time_t modified;
        bool removed;
    };
    const Entry entries[] = {
        {".pxs-0123456789", Entry::File, runStart - 60, true},
        {".pxs-abcdef0123", Entry::File, runStart - 1, true},
        {".pxs-fedcba9876", Entry::File, runStart, false}, // written since the run began
        {".pxs-9876543210", Entry::File, runStart + 60, false},
        {".pxs-012345678", Entry::File, runStart - 60, false},
        {".pxs-01234567890", Entry::File, runStart - 60, false},
        {".pxs-ABCDEF0123", Entry::File, runStart - 60, false},
        {".pxs-01234567zz", Entry::File, runStart - 60, false},
        {"x.pxs-0123456789", Entry::File, runStart - 60, false},
        {"pxs-0123456789", Entry::File, runStart - 60, false},
        {".pxs-1111111111", Entry::Folder, runStart - 60, false},
        {".pxs-2222222222", Entry::Link, runStart - 60, false},
    };
    for (const Entry& entry : entries) {
        const fs::path path = dir / entry.name;
        if (entry.kind == Entry::File) {
            testing_support::writeFile(path, {1, 2, 3});
        } else if (entry.kind == Entry::Folder) {
            fs::create_directory(path);
        } else {
            fs::create_symlink("x.pxs-0123456789", path);
        }
        setModified(path, entry.modified);
    }
    removeStaleTemporaryFiles(dir.string(), {runStart, 0});
    for (const Entry& entry : entries) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir / entry.name)), entry.removed) << entry.name;
    }
}

// The folders of a path are read one by one as written: "." and empty
// components stay where they are, ".." goes up one, and the last component,
// the file's name, is no folder.
TEST(ClimbsAboveStart, OnlyFoldersThatGoAboveTheStartClimb) {
    const std::pair<const char*, bool> paths[] = {
        {"pic.tga", false},
        {"a/b/pic.tga", false},
        {"../pic.tga", true},
        {"a/../pic.tga", false},
        {"a/../../pic.tga", true},
        {"./../pic.tga", true},
        {"././../pic.tga", true},
        {"a/./../../pic.tga", true},
        {"./a/../pic.tga", false},
        {"a//../../pic.tga", true},
        {"a/b/../../pic.tga", false},
        {"..", false},
        {"../..", true},
    };
    for (const auto& [path, climbs] : paths) {
        EXPECT_EQ(climbsAboveStart(path), climbs) << path;
    }
}

std::vector<fs::path> temporaryFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".pxs-")) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// The descriptor of this process's file without a name in `folder`, as the
// system shows it; -1 when there is none.
int unnamedFileIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder.string() + "/#") &&
            target.ends_with(" (deleted)")) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// A temporary name for the pending file in `folder`: its own when it has one,
// else one given to its unnamed file here, as a save gives one for the
// instant before its rename.
fs::path temporaryNameOfPending(const fs::path& folder) {
    if (const auto named = temporaryFilesIn(folder); !named.empty()) {
        return named.front();
    }
    const fs::path name = folder / ".pxs-aaaaaaaaaa";
    const std::string procPath = "/proc/self/fd/" + std::to_string(unnamedFileIn(folder));
    EXPECT_EQ(linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW), 0);
    return name;
}

// A run's cleanup must tell a temporary file that a save still writes from
// one a killed run left, whatever their age: it takes the save's lock, held
// from the file's opening until after its rename, the unnamed file's too.
TEST(StaleTemporaryFiles, FilesOfLiveSavesStayWhateverTheirAge) {
    for (const auto unnamed :
         {PendingFile::UnnamedFiles::WherePossible, PendingFile::UnnamedFiles::Avoided}) {
        SCOPED_TRACE(unnamed == PendingFile::UnnamedFiles::Avoided ? "named" : "unnamed");
        testing_support::TemporaryFolder folder;
        const fs::path target = folder.path() / "pic.tga";
        testing_support::writeFile(target, {9});
        std::error_code error;
        std::optional<PendingFile> file =
            PendingFile::create(target.string(), nullptr, error, unnamed);
        ASSERT_TRUE(file) << error.message();
        ASSERT_TRUE(file->write(std::vector<std::uint8_t>{1, 2, 3}));
        const fs::path live = temporaryNameOfPending(folder.path());
        const fs::path dead = folder.path() / ".pxs-0000000000";
        testing_support::writeFile(dead, {4});
        const std::time_t now = std::time(nullptr);
        for (const fs::path& path : {live, dead}) {
            setModified(path, now - 60);
        }

        std::size_t removed = 0;
        EXPECT_FALSE(removeStaleTemporaryFiles(folder.path().string(), {now, 0}, &removed));
        EXPECT_EQ(removed, 1u);
        EXPECT_TRUE(fs::exists(live));
        EXPECT_FALSE(fs::exists(dead));

        EXPECT_TRUE(file->commit());
        EXPECT_EQ(testing_support::readFile(target), (std::vector<std::uint8_t>{1, 2, 3}));
        // The name the test gave the unnamed file stays: the save knows it not.
        if (unnamed == PendingFile::UnnamedFiles::WherePossible) {
            fs::remove(live);
        }
        EXPECT_TRUE(temporaryFilesIn(folder.path()).empty());
    }
}

} // namespace
