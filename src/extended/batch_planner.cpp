// SPDX-License-Identifier: MIT
#include "extended/batch_planner.hpp"

#include "extended/notices.hpp"
#include "extended/shown_text.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace batch {
namespace {

namespace fs = std::filesystem;

// Following symbolic links: a link and the file it leads to are one file.
std::optional<FileId> fileIdOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
}

// The format a file's header tells, when it tells one: a header the library
// refuses names its format in the cause, if it has one; a file of none is
// taken for TGA, which has no signature, as the library takes it.
const pixsmooth::FormatInfo&
formatOfHeader(const pixsmooth::Result<pixsmooth::PictureInfo>& header) {
    if (header) {
        return infoOf(header.value.format);
    }
    const pixsmooth::FormatInfo* named = pixsmooth::formatNamed(header.cause.format);
    return named != nullptr ? *named : pixsmooth::formats().front();
}

// Inputs whose format is told from their contents stay open from the
// planning until they are processed: more of them than the usual soft limit
// of 1024 open files need the hard limit.
void allowAllOpenFiles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// "name_filtered.ext": the input's extension where the output format has it,
// else the format's own.
fs::path outputName(const fs::path& inputName, const pixsmooth::FormatInfo& format,
                    std::string_view suffix) {
    const bool keepsExtension = pixsmooth::formatOfPath(inputName.string()) == &format;
    std::string name = inputName.stem().string() + std::string(suffix);
    name += keepsExtension ? inputName.extension().string() : std::string(format.extensions[0]);
    return name;
}

} // namespace

Planner::Planner(const BatchOptions& options, const ClosedStreams& closed)
    : options_(options), started_(std::chrono::system_clock::now()), closed_(closed),
      outputRoot_(options.outputFolder), outputRootId_(fileIdOf(outputRoot_)) {}

std::vector<Job> Planner::plan() {
    for (const std::string& input : options_.inputs) {
        addInput(input);
    }
    collectInputIds();
    for (Job& job : jobs_) {
        nameOutputs(job);
    }
    for (Job& job : jobs_) {
        makeSubfolder(job);
    }
    return std::move(jobs_);
}

void Planner::addInput(const std::string& input) {
    if (input == "-") {
        Job job;
        job.shown = noticeText(Notice::StandardInput);
        job.fromStandardInput = true;
        job.refusal = closedStreamRefusal();
        // As compressors do: a picture's bytes would only garble the terminal.
        if (job.refusal.empty() && ::isatty(STDOUT_FILENO) == 1) {
            job.refusal = noticeText(Notice::TerminalOutput);
        }
        jobs_.push_back(std::move(job));
        return;
    }
    std::error_code error;
    if (fs::is_directory(input, error)) {
        walkInput(input);
        return;
    }
    addFile(input, fs::path(input), {});
}

// Why a picture of "-" cannot be done: the stream that was closed at the
// start, which now holds /dev/null, told as reading or writing it would.
std::string Planner::closedStreamRefusal() const {
    const std::string closedReason = errorText(EBADF);
    if (closed_.input) {
        return messageText(pixsmooth::Failure::CannotRead, closedReason);
    }
    if (closed_.output) {
        return messageText(pixsmooth::Failure::CannotWrite,
                           noticeText(Notice::StandardOutput) + ": " + closedReason);
    }
    return {};
}

void Planner::addFile(std::string_view shown, fs::path source, fs::path subfolder) {
    Job job;
    job.shown = shownName(shown);
    job.source = std::move(source);
    job.subfolder = std::move(subfolder);
    jobs_.push_back(std::move(job));
}

// A folder given that holds no picture is said, with what its tree holds
// instead; it is no picture that failed.
void Planner::walkInput(const std::string& folder) {
    const std::size_t jobsBefore = jobs_.size();
    skipped_ = {};
    walk(folder, {});
    if (jobs_.size() == jobsBefore) {
        notices_.push_back("pixsmooth: " + shownName(folder) + ": " + skipped_.noPictureText() +
                           "\n");
    }
}

void Planner::walk(const fs::path& root, const fs::path& relative) {
    const fs::path folder = root / relative;
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        Job job;
        job.shown = shownName(folder.string());
        job.refusal = noticeText(Notice::CannotReadFolder, {error.message()});
        jobs_.push_back(std::move(job));
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        std::error_code ignored;
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            if (!isOutputRoot(entry.path())) {
                walk(root, relative / name);
            }
        } else if (entry.is_regular_file(ignored) &&
                   pixsmooth::formatOfPath(name.string()) != nullptr) {
            addFile((folder / name).string(), folder / name, relative);
        } else if (!entry.is_directory(ignored)) {
            skipped_.add(name.string(), entry.is_regular_file(ignored));
        }
    }
}

// A run into a folder inside one it walks leaves the previous outputs alone.
bool Planner::isOutputRoot(const fs::path& folder) const {
    return outputRootId_ && fileIdOf(folder) == outputRootId_;
}

void Planner::collectInputIds() {
    for (const Job& job : jobs_) {
        if (!job.fromStandardInput && job.refusal.empty()) {
            if (const auto id = fileIdOf(job.source)) {
                inputIds_.insert(*id);
            }
        }
    }
    // Standard input may be redirected from a file of the run's outputs.
    if (const auto id = fileIdOf("/dev/stdin")) {
        inputIds_.insert(*id);
    }
}

// An input whose name does not tell its format is opened here, once:
// its header tells the format, and the job reads on from it. One that
// cannot be opened is opened again when processed, and fails then.
const pixsmooth::FormatInfo& Planner::outputFormatOf(Job& job) {
    if (options_.format != nullptr) {
        return *options_.format;
    }
    if (const pixsmooth::FormatInfo* byName = pixsmooth::formatOfPath(job.source.string())) {
        return *byName;
    }
    if (!openFilesAllowed_) {
        allowAllOpenFiles();
        openFilesAllowed_ = true;
    }
    pixsmooth::Result<pixsmooth::PictureFile> file = pixsmooth::PictureFile::open(job.source);
    if (!file) {
        return pixsmooth::formats().front();
    }
    job.input.emplace(std::move(file.value));
    // Without a limit: the header tells the format whatever the size, which
    // the runner weighs.
    return formatOfHeader(
        job.input->readHeader({.memoryLimit = std::numeric_limits<std::uint64_t>::max()}));
}

void Planner::nameOutputs(Job& job) {
    if (job.fromStandardInput || !job.refusal.empty()) {
        return;
    }
    job.outputFormat = &outputFormatOf(job);
    const fs::path folder = outputRoot_ / job.subfolder;
    const fs::path name = job.source.filename();
    job.filtered = folder / outputName(name, *job.outputFormat, "_filtered");
    if (options_.writeLoaded) {
        job.loaded = folder / outputName(name, *job.outputFormat, "");
    }
    // Each output's key once: resolving its folder is the costly part.
    std::vector<std::string> keys;
    for (const fs::path& output : {std::cref(job.loaded), std::cref(job.filtered)}) {
        if (output.empty()) {
            continue;
        }
        keys.push_back(keyOf(output));
        if (!claim(job, output, keys.back())) {
            return;
        }
    }
    for (std::string& key : keys) {
        outputOwners_.emplace(std::move(key), job.shown);
    }
}

// Whether `job` may write `output`, known by `key`; sets the job's
// refusal when not.
bool Planner::claim(Job& job, const fs::path& output, const std::string& key) {
    if (const auto owner = outputOwners_.find(key); owner != outputOwners_.end()) {
        job.refusal = noticeText(Notice::OutputTaken, {shownName(output.string()), owner->second});
        return false;
    }
    if (const auto id = fileIdOf(output); id && inputIds_.contains(*id)) {
        job.refusal = noticeText(Notice::OutputIsInput, {shownName(output.string())});
        return false;
    }
    return true;
}

// The output by the folder it really lands in: a symbolic link among the
// folders (out/a -> .) gives two names to one file. The file's own name
// is not followed, since writing replaces a link of that name. Each
// folder is resolved once, as outputs mostly share a few folders.
std::string Planner::keyOf(const fs::path& output) {
    std::error_code error;
    const fs::path folder = fs::absolute(output, error).lexically_normal().parent_path();
    auto real = realFolders_.find(folder);
    if (real == realFolders_.end()) {
        const fs::path resolved = fs::weakly_canonical(folder, error);
        real = realFolders_.emplace(folder, error ? folder : resolved).first;
    }
    return (real->second / output.filename()).string();
}

void Planner::makeSubfolder(Job& job) {
    if (job.fromStandardInput || !job.refusal.empty()) {
        return;
    }
    const fs::path folder = job.filtered.parent_path();
    auto made = madeFolders_.find(folder);
    if (made == madeFolders_.end()) {
        const std::vector<fs::path> missing = missingSubfolders(job.subfolder);
        std::error_code error;
        fs::create_directories(folder, error);
        made = madeFolders_.emplace(folder, error ? error.message() : "").first;
        if (!error) {
            createdSubfolders_.insert(createdSubfolders_.end(), missing.begin(), missing.end());
            // Nothing is lost when they stay: they only take room.
            static_cast<void>(pixsmooth::removeLeftoverTemporaries(folder.string(), started_));
        }
    }
    if (!made->second.empty()) {
        job.refusal = messageText(pixsmooth::Failure::CannotWrite,
                                  shownName(folder.string()) + ": " + made->second);
    }
}

// The folders from the output folder down to `subfolder` that do not
// exist yet, the outer ones first.
std::vector<fs::path> Planner::missingSubfolders(const fs::path& subfolder) const {
    std::vector<fs::path> missing;
    fs::path folder = outputRoot_;
    for (const fs::path& name : subfolder) {
        folder /= name;
        std::error_code ignored;
        if (!fs::exists(folder, ignored)) {
            missing.push_back(folder);
        }
    }
    return missing;
}
} // namespace batch
