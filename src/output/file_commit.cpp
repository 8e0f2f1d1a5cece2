// SPDX-License-Identifier: MIT
// How pending files take their names: one alone (commit) or several with one
// wait for the disk (commitTogether).
#include "output/output_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace pixsmooth::detail {

namespace {

int startWritebackOf(int descriptor, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    return ::sync_file_range(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(descriptor);
    static_cast<void>(offset);
    static_cast<void>(length);
    return 0;
#endif
}

int waitForDataOf(int descriptor) {
    return ::fdatasync(descriptor);
}

int renameFile(const char* from, const char* to) {
    return ::rename(from, to);
}

} // namespace

// A temporary name is a string: without memory for it the file fails alone,
// and the files renamed before it stay committed.
bool replaceTargetOf(PendingFile& file) {
    try {
        return file.replaceTarget();
    } catch (const std::bad_alloc&) {
        return file.failAndDiscard(ENOMEM);
    }
}

CommitCalls& commitCalls() {
    static CommitCalls calls{startWritebackOf, waitForDataOf, renameFile};
    return calls;
}

bool PendingFile::commit() {
    PendingFile* const self = this;
    return commitTogether({&self, 1}).front() != 0;
}

// The waits overlap: every file's data are on their way before the first
// wait, and the first wait's journal commit on ext4 covers the other files'
// new blocks as well. A re-run of the 4096 x 4096 picture waited as long
// for one fdatasync after the other as for both on two threads, or for one
// syncfs (which would also wait for every other program's data on the same
// file system).
std::vector<char> commitTogether(std::span<PendingFile* const> files) {
    std::vector<char> committed(files.size(), false);
    std::vector<std::size_t> replacing;
    replacing.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == nullptr) {
            continue;
        }
        const PendingFile::Settled settled = files[i]->settle();
        committed[i] = static_cast<char>(settled == PendingFile::Settled::Named);
        if (settled == PendingFile::Settled::MustReplace) {
            replacing.push_back(i);
        }
    }
    for (const std::size_t i : replacing) {
        files[i]->startWriteback();
    }
    std::vector<std::size_t> onDisk;
    onDisk.reserve(replacing.size());
    for (const std::size_t i : replacing) {
        if (files[i]->waitUntilOnDisk()) {
            onDisk.push_back(i);
        }
    }
    for (const std::size_t i : onDisk) {
        committed[i] = static_cast<char>(replaceTargetOf(*files[i]));
    }
    return committed;
}

} // namespace pixsmooth::detail
