// SPDX-License-Identifier: MIT
#include "output/output_file.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

} // namespace
