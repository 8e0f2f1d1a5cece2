// SPDX-License-Identifier: MIT
#include "driver/batch.hpp"

#include "palette/palette.hpp"
#include "state/failure.hpp"
#include "state/parallel.hpp"
#include "tga/output_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pixsmooth::describe;

// Pictures of at least bigPicturePixels are smoothed on all the jobs'
// threads, one such picture at a time; smaller ones take one thread each.
// Enough for the signature of every format.
constexpr std::size_t signatureBytes = 64;

// A file's device and inode, in an order for sets.
using FileId = std::pair<std::uint64_t, std::uint64_t>;

std::optional<FileId> fileIdOf(const fs::path& path) {
    const auto identity = identityOf(path.string());
    if (!identity) {
        return std::nullopt;
    }
    return FileId{identity->device, identity->inode};
}

// The system's words for `error`; unlike strerror, safe on several threads.
std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Wall-clock time, because it is compared with the times of files, which a monotonic clock could
// not be.
timespec currentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// One picture to process, or a problem found before any picture is read.
struct Job {
    std::string shown; // the input in messages
    fs::path source;
    bool fromStandardInput = false;
    fs::path filtered;  // none for standard input, whose picture goes to standard output
    fs::path loaded;    // none unless the picture as loaded is written too
    fs::path subfolder; // below the output folder
    // Stays null for standard input, which nameOutputs() passes over; process() then takes the
    // format of the options, or else the one it finds in the bytes read.
    const PictureFormat* outputFormat = nullptr; // null: the input's own
    // Once this is set, the later planning steps skip the job and process() reports it without
    // reading the input. The job stays in the list, so that its message keeps its place among the
    // others.
    std::string refusal;                         // why the job is not done, when it is not
};

// `written` holds only when every output of the job was saved; it decides the summary's counts and
// the exit code. A job with two outputs can bring two lines.
struct Outcome {
    bool written = false;
    std::string messages; // whole lines for standard error
};

// For example, "a.tga", "cannot read" and "no such file" give "pixsmooth: a.tga: cannot read (no
// such file)" and a newline; without a detail the brackets go too.
std::string messageLine(std::string_view shown, std::string_view reason,
                        std::string_view detail = {}) {
    std::string line = "pixsmooth: " + std::string(shown) + ": " + std::string(reason);
    if (!detail.empty()) {
        line += " (" + std::string(detail) + ")";
    }
    return line + "\n";
}

// The line for an output that could not be written, with the system's reason
// where there is one.
std::string saveFailedLine(std::string_view shown, const fs::path& output, int error) {
    return messageLine(shown, describe(pixsmooth::Failure::SaveNotPossible),
                       output.string() + (error != 0 ? ": " + errorText(error) : ""));
}

// The first bytes of a file, to tell its format; empty when it cannot be read.
std::vector<std::uint8_t> fileStart(const fs::path& path) {
    std::vector<std::uint8_t> bytes(signatureBytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as one of no bytes. No error is told here, since
    // readInput() opens the file again later and reports what it meets.
    const ssize_t count = fd < 0 ? 0 : ::read(fd, bytes.data(), bytes.size());
    if (fd >= 0) {
        ::close(fd);
    }
    bytes.resize(count > 0 ? std::size_t(count) : 0);
    return bytes;
}

// "name_filtered.ext": the input's extension where the output format has it,
// else the format's own.
fs::path outputName(const fs::path& inputName, const PictureFormat& format,
                    std::string_view suffix) {
    // Formats are compared by address, so `format` must be the very object that
    // formatOfExtension() points to, not a copy of it.
    const bool keepsExtension = formatOfExtension(inputName) == &format;
    std::string name = inputName.stem().string() + std::string(suffix);
    // Only the last extension is replaced: "pic.old.tga" has the stem "pic.old". extension()
    // brings its own dot and none is added here, so a format's first extension must carry its dot
    // as well.
    name += keepsExtension ? inputName.extension().string() : std::string(format.extensions[0]);
    return name;
}

// Turns the inputs into jobs: folders walked in name order, output names
// given, outputs that clash or would replace an input refused, and the
// output folders made.
class Planner {
  public:
    // The output folder's identity is taken before any folder is made. It is empty when the folder
    // does not exist yet, and then the walk has nothing to leave out.
    explicit Planner(const BatchOptions& options)
        : options_(options), outputRoot_(options.outputFolder),
          outputRootId_(fileIdOf(outputRoot_)) {}

    // The order of the passes matters. Every input must be known before outputs are named, or a
    // job could be allowed to replace an input listed after it; and folders are made last, so that
    // the walk does not meet folders this run has just created. The jobs are moved out at the end,
    // so a planner can be used once.
    std::vector<Job> plan() {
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

  private:
    void addInput(const std::string& input) {
        if (input == "-") {
            Job job;
            job.shown = noticeText(Notice::StandardInput);
            job.fromStandardInput = true;
            jobs_.push_back(std::move(job));
            return;
        }
        std::error_code error;
        // A path that does not exist is no folder either, so it becomes an ordinary job whose
        // failure is reported when it is read. A file named here is taken whatever its extension,
        // unlike the files found by walk().
        if (fs::is_directory(input, error)) {
            walk(input, {});
            return;
        }
        addFile(input, fs::path(input), {});
    }

    void addFile(std::string shown, fs::path source, fs::path subfolder) {
        Job job;
        job.shown = std::move(shown);
        job.source = std::move(source);
        job.subfolder = std::move(subfolder);
        jobs_.push_back(std::move(job));
    }

    // Goes down from `root` and keeps the way below it, so that the output folder repeats the same
    // tree. With the root "in" and `relative` "a/b", the file "p.tga" is read from "in/a/b/p.tga"
    // and its outputs go to "a/b" below the output folder.
    void walk(const fs::path& root, const fs::path& relative) {
        const fs::path folder = root / relative;
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        // The error-code forms keep an unreadable folder from throwing and ending the whole run.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(*it);
        }
        // A folder that fails partway is refused as a whole: the entries already read are dropped,
        // and one refused job stands for the folder in the messages. The walk of the other folders
        // goes on.
        if (error) {
            Job job;
            job.shown = folder.string();
            job.refusal = noticeText(Notice::CannotReadFolder, {error.message()});
            jobs_.push_back(std::move(job));
            return;
        }
        // The system lists entries in no fixed order. Sorting makes the order of the jobs, and
        // with it the order of the messages and the winner of a clash of names, the same on each
        // run.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.path().filename() < b.path().filename();
        });
        for (const fs::directory_entry& entry : entries) {
            const fs::path name = entry.path().filename();
            std::error_code ignored;
            // Links to folders are not followed, so a link back to a parent cannot make the walk
            // endless. Links to regular files pass the second test and are taken.
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                if (!isOutputRoot(entry.path())) {
                    walk(root, relative / name);
                }
            } else if (entry.is_regular_file(ignored) && formatOfExtension(name) != nullptr) {
                addFile((folder / name).string(), folder / name, relative);
            }
        }
    }

    // A run into a folder inside one it walks leaves the previous outputs alone.
    bool isOutputRoot(const fs::path& folder) const {
        // The first test is needed because two empty optionals compare equal: without it, a folder
        // whose identity cannot be had would pass for an output folder that does not exist yet.
        return outputRootId_ && fileIdOf(folder) == outputRootId_;
    }

    // Inputs are remembered by device and inode rather than by path, so that a file is recognised
    // under another spelling of its path or through a hard link. Inputs without an identity are
    // left out.
    void collectInputIds() {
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

    // The file is opened only when neither the options nor its extension settle the format. This
    // picks the output's format alone: process() decodes by contents, so a file with a misleading
    // extension is still read as what it is and saved as what its name says.
    const PictureFormat& outputFormatOf(const Job& job) const {
        if (options_.format != nullptr) {
            return *options_.format;
        }
        if (const PictureFormat* byName = formatOfExtension(job.source)) {
            return *byName;
        }
        return formatOfContents(fileStart(job.source));
    }

    void nameOutputs(Job& job) {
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
        for (const fs::path& output : {job.loaded, job.filtered}) {
            if (!output.empty() && !claim(job, output)) {
                return;
            }
        }
        // The names are recorded only after both claims have passed, so a refused job keeps no
        // name from a later one.
        for (const fs::path& output : {job.loaded, job.filtered}) {
            if (!output.empty()) {
                outputOwners_.emplace(keyOf(output), job.shown);
            }
        }
    }

    // Whether `job` may write `output`; sets the job's refusal when not.
    bool claim(Job& job, const fs::path& output) {
        // The first job in order keeps a name. If "a/p.tga" and "b/p.tga" are both given as files,
        // they lead to the same output, and the second is refused with the first named as the
        // owner.
        if (const auto owner = outputOwners_.find(keyOf(output)); owner != outputOwners_.end()) {
            job.refusal = noticeText(Notice::OutputTaken, {output.string(), owner->second});
            return false;
        }
        // An output without an identity, as one not yet written, cannot be an input; an existing
        // file that is no input may be replaced.
        if (const auto id = fileIdOf(output); id && inputIds_.contains(*id)) {
            job.refusal = noticeText(Notice::OutputIsInput, {output.string()});
            return false;
        }
        return true;
    }

    // Brings different spellings to one key without needing the file to exist: "out/./p.tga" and
    // "out/x/../p.tga" both end as the absolute path of "out/p.tga". It works on the text alone
    // and does not resolve links.
    static std::string keyOf(const fs::path& output) {
        std::error_code ignored;
        return fs::absolute(output, ignored).lexically_normal().string();
    }

    void makeSubfolder(Job& job) {
        if (job.fromStandardInput || !job.refusal.empty()) {
            return;
        }
        const fs::path folder = job.filtered.parent_path();
        auto made = madeFolders_.find(folder);
        // Each folder is made and cleared of stale files once, however many jobs write to it. The
        // outcome is kept, an empty text meaning success, so that every job of a folder that
        // failed is refused for the same reason.
        if (made == madeFolders_.end()) {
            std::error_code error;
            fs::create_directories(folder, error);
            if (!error) {
                // This happens before any picture is processed, and the time limit keeps newer
                // temporary files from being taken for leftovers.
                removeStaleTemporaryFiles(folder.string(), started_);
            }
            made = madeFolders_.emplace(folder, error ? error.message() : "").first;
        }
        if (!made->second.empty()) {
            job.refusal = std::string(describe(pixsmooth::Failure::SaveNotPossible)) + " (" +
                          folder.string() + ": " + made->second + ")";
        }
    }

    const BatchOptions& options_;
    // Temporary files older than this were left by an earlier run.
    const timespec started_ = currentTime();
    fs::path outputRoot_;
    // Initialised from outputRoot_, so it must stay declared after it.
    std::optional<FileId> outputRootId_;
    std::vector<Job> jobs_;
    std::set<FileId> inputIds_;
    // From the key of an output to the input that owns it, as messages show it.
    std::map<std::string, std::string> outputOwners_;
    std::map<fs::path, std::string> madeFolders_; // folder, and the error of making it
};

pixsmooth::Result<std::vector<std::uint8_t>> readAll(int fd) {
    pixsmooth::Result<std::vector<std::uint8_t>> result;
    struct stat status {};
    // Only a hint for the first buffer: a pipe has no size to ask for and gives 0, and a file may
    // change while it is read. The loop below relies on read() alone to find the end.
    const std::size_t expected =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? std::size_t(status.st_size) : 0;
    std::vector<std::uint8_t>& bytes = result.value;
    // The extra byte leaves room for the read that finds the end. A file of 100000 bytes gets a
    // buffer of 100001, so the last read has one byte free and returns 0 without the buffer being
    // doubled first. Smaller inputs start with 65536 bytes.
    bytes.resize(std::max(expected + 1, std::size_t{1} << 16));
    std::size_t filled = 0;
    for (;;) {
        // A read into no space would return 0 and look like the end of the input, so the buffer
        // must grow before it is full.
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count == 0) {
            break;
        }
        // A read interrupted by a signal is no failure: it adds nothing to `filled` and the loop
        // tries again.
        if (count < 0 && errno != EINTR) {
            result.failure = pixsmooth::Failure::CannotRead;
            result.detail = errorText(errno);
            return result;
        }
        filled += count > 0 ? std::size_t(count) : 0;
    }
    bytes.resize(filled);
    return result;
}

pixsmooth::Result<std::vector<std::uint8_t>> readInput(const Job& job) {
    if (job.fromStandardInput) {
        return readAll(STDIN_FILENO);
    }
    const int fd = ::open(job.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {{}, pixsmooth::Failure::CannotRead, errorText(errno)};
    }
    auto result = readAll(fd);
    ::close(fd);
    return result;
}

// The flush belongs to the test, since fwrite() may only fill the stream's buffer and a full disk
// may show no sooner than here.
bool writeAll(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
           std::fflush(stream) == 0;
}

// Prints each job's messages in the order of the jobs, whatever order they
// finish in, so that the output does not depend on the number of jobs; keeps
// the progress line on a terminal.
class Reporter {
  public:
    Reporter(std::size_t jobCount, bool showProgress)
        : outcomes_(jobCount), showProgress_(showProgress && jobCount > 1),
          width_(std::to_string(jobCount).size()) {}

    // An outcome waits until all jobs before it are in. If jobs 0, 1 and 2 finish in the order 2,
    // 0, 1, then 2 is held back, 0 is printed at once, and the call for 1 prints both 1 and 2.
    // `jobs` must be the list the indices refer to. The lock covers the printing too, so lines of
    // different workers do not mix.
    void finished(std::size_t index, Outcome outcome, const std::vector<Job>& jobs) {
        const std::lock_guard lock(mutex_);
        outcomes_[index] = std::move(outcome);
        while (reported_ < outcomes_.size() && outcomes_[reported_]) {
            report(*outcomes_[reported_], jobs[reported_]);
            outcomes_[reported_].reset();
            ++reported_;
        }
    }

    // Clears the progress line; returns the summary's counts.
    std::pair<std::size_t, std::size_t> end() {
        // Takes no lock, so it may only be called once no worker reports any more.
        clearProgress();
        return {written_, failed_};
    }

  private:
    void report(const Outcome& outcome, const Job& job) {
        (outcome.written ? written_ : failed_) += 1;
        if (!outcome.messages.empty()) {
            // The progress line has no newline at its end, so a message printed without clearing
            // it would start in the middle of that line.
            clearProgress();
            std::fputs(outcome.messages.c_str(), stderr);
        }
        if (showProgress_) {
            drawProgress(job.shown);
        }
    }

    void drawProgress(const std::string& shown) {
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most every 50 milliseconds, except for the last job, whose count must appear,
        // and after a message has cleared the line. reported_ is raised only after report()
        // returns, hence the + 1 here and in the count.
        if (reported_ + 1 < outcomes_.size() && progressVisible_ &&
            now - lastDrawn_ < std::chrono::milliseconds(50)) {
            return;
        }
        lastDrawn_ = now;
        const std::string count = std::to_string(reported_ + 1);
        // The count is padded to the width of the total, as in "[  7/250]", so the names stay in
        // one column. The closing sequence erases what a longer name left behind.
        std::fprintf(stderr, "\r[%*s/%zu] %s\033[K", static_cast<int>(width_), count.c_str(),
                     outcomes_.size(), shown.c_str());
        std::fflush(stderr);
        progressVisible_ = true;
    }

    void clearProgress() {
        if (progressVisible_) {
            std::fputs("\r\033[K", stderr);
            progressVisible_ = false;
        }
    }

    std::mutex mutex_;
    // An empty slot is a job that is unfinished or already reported; reported_ tells which, as the
    // slots before it are done with.
    std::vector<std::optional<Outcome>> outcomes_;
    std::size_t reported_ = 0;
    std::size_t written_ = 0;
    std::size_t failed_ = 0;
    bool showProgress_;
    bool progressVisible_ = false;
    std::size_t width_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

class Runner {
  public:
    // A job count of 0 stands for all usable cores. reporter_ is sized from jobs_, so jobs_ must
    // stay declared before it. Progress is shown only where standard error is a terminal.
    Runner(const BatchOptions& options, std::vector<Job> jobs)
        : options_(options), jobs_(std::move(jobs)),
          threads_(options.jobs != 0 ? options.jobs : usableCores()),
          reporter_(jobs_.size(), !options.quiet && ::isatty(STDERR_FILENO) == 1) {}

    int run() {
        // More workers than jobs would find nothing to do. A single big picture still gets all of
        // threads_, through smooth().
        const std::size_t workers = std::min<std::size_t>(threads_, jobs_.size());
        runInParallel(workers, [this](std::size_t) { work(); });
        const auto [written, failed] = reporter_.end();
        if (!options_.quiet) {
            const std::string summary =
                written == 1 ? noticeText(Notice::SummaryOne, {std::to_string(failed)})
                             : noticeText(Notice::SummaryMany,
                                          {std::to_string(written), std::to_string(failed)});
            std::fprintf(stderr, "pixsmooth: %s\n", summary.c_str());
        }
        // One refused or failed job is enough for exit code 1, even when all others were written.
        return failed == 0 ? 0 : 1;
    }

  private:
    void work() {
        // Each worker takes the next index as soon as it is free, so one slow picture does not
        // hold up the rest. The atomic step gives an index to one worker only; jobs_ itself does
        // not change while the workers run and needs no lock.
        for (std::size_t index; (index = nextJob_.fetch_add(1)) < jobs_.size();) {
            reporter_.finished(index, processWithin(jobs_[index]), jobs_);
        }
    }

    // A picture too big for the memory left fails alone; the others go on.
    Outcome processWithin(const Job& job) {
        try {
            return process(job);
        } catch (const std::bad_alloc&) {
            return failure(job, pixsmooth::Failure::NotEnoughMemory, {});
        }
    }

    Outcome process(const Job& job) {
        if (!job.refusal.empty()) {
            return {false, messageLine(job.shown, job.refusal)};
        }
        const auto bytes = readInput(job);
        if (!bytes) {
            return failure(job, bytes.failure, bytes.detail);
        }
        const PictureFormat& inputFormat = formatOfContents(bytes.value);
        const auto loaded = inputFormat.decode(bytes.value);
        if (!loaded) {
            return failure(job, loaded.failure, loaded.detail);
        }
        const PictureFormat& outputFormat = job.outputFormat  ? *job.outputFormat
                                            : options_.format ? *options_.format
                                                              : inputFormat;
        // Overlapping pays only where encoding is slow, the picture is big and there are two files
        // to encode. Standard input has no `loaded` path, so it never comes this way.
        if (outputFormat.encodesSlowly && !job.loaded.empty() &&
            loaded.value.pixels.size() >= bigPicturePixels) {
            return smoothAndSaveOverlapped(job, outputFormat, loaded.value);
        }
        const auto filtered = smooth(loaded.value);
        if (!filtered) {
            return failure(job, filtered.failure, failureDetail(filtered, loaded.value));
        }
        return job.fromStandardInput ? writeToStandardOutput(job, outputFormat, filtered.value)
                                     : save(job, outputFormat, loaded.value, filtered.value);
    }

    // The picture as loaded is encoded while the filter runs, then the
    // filtered one; both files are written only once both are known, so that
    // a picture the filter refuses leaves nothing behind.
    Outcome smoothAndSaveOverlapped(const Job& job, const PictureFormat& format,
                                    const pixsmooth::Image& loaded) {
        pixsmooth::Result<std::vector<std::uint8_t>> loadedFile;
        pixsmooth::Result<pixsmooth::Image> filtered;
        pixsmooth::Result<std::vector<std::uint8_t>> filteredFile;
        // The parts share nothing but the loaded picture, which both only read. Each catches its
        // own lack of memory and records it in a result of its own.
        runInParallel(2, [&](std::size_t part) {
            try {
                if (part == 0) {
                    loadedFile = format.encode(loaded);
                    return;
                }
                filtered = smooth(loaded);
                if (filtered) {
                    filteredFile = format.encode(filtered.value);
                }
            } catch (const std::bad_alloc&) {
                (part == 0 ? loadedFile.failure : filteredFile.failure) =
                    pixsmooth::Failure::NotEnoughMemory;
            }
        });
        if (!filtered) {
            return failure(job, filtered.failure, failureDetail(filtered, loaded));
        }
        std::string messages;
        for (const auto& [path, file] :
             {std::pair{&job.loaded, &loadedFile}, std::pair{&job.filtered, &filteredFile}}) {
            // Cleared for each file, so that a picture that could not be encoded is not reported
            // with the system error of some earlier call. A failure of the first file does not
            // keep the second from being tried.
            errno = 0;
            if (!*file || !writeWholeFile(path->string(), file->value)) {
                messages += saveFailedLine(job.shown, *path, errno);
            }
        }
        return {messages.empty(), messages};
    }

    pixsmooth::Result<pixsmooth::Image> smooth(const pixsmooth::Image& picture) {
        if (picture.pixels.size() < bigPicturePixels) {
            return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = 1});
        }
        // Held for the smoothing alone: decoding and encoding of other pictures, and the smoothing
        // of small ones, go on beside it.
        const std::lock_guard lock(bigPicture_);
        return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = threads_});
    }

    static std::string failureDetail(const pixsmooth::Result<pixsmooth::Image>& filtered,
                                     const pixsmooth::Image& picture) {
        // The colours are counted only after the filter has refused the picture, so that the
        // others do not pay for it. A detail that came with the failure is kept.
        if (filtered.failure == pixsmooth::Failure::TooManyColors && filtered.detail.empty()) {
            return noticeText(Notice::ColorsFound, {std::to_string(countColors(picture.pixels))});
        }
        return filtered.detail;
    }

    static Outcome failure(const Job& job, pixsmooth::Failure failure, std::string_view detail) {
        return {false, messageLine(job.shown, describe(failure), detail)};
    }

    // An empty answer means there is nothing to report: either the file was saved, or `path` is
    // empty because that output was not asked for.
    static std::string saveOne(const Job& job, const PictureFormat& format, const fs::path& path,
                               const pixsmooth::Image& picture) {
        if (path.empty()) {
            return {};
        }
        errno = 0;
        if (format.save(path.string(), picture)) {
            return {};
        }
        return saveFailedLine(job.shown, path, errno);
    }

    // A big picture's two files are encoded and written at the same time,
    // small ones one after the other on their worker.
    static Outcome save(const Job& job, const PictureFormat& format, const pixsmooth::Image& loaded,
                        const pixsmooth::Image& filtered) {
        // The order here is that of the messages, the picture as loaded first, whichever file is
        // finished first. Each call of saveOutput() writes only its own element, so the two
        // threads need no lock.
        const std::array<std::pair<const fs::path*, const pixsmooth::Image*>, 2> outputs = {
            {{&job.loaded, &loaded}, {&job.filtered, &filtered}}};
        std::array<std::string, 2> messages;
        const auto saveOutput = [&](std::size_t i) {
            try {
                messages[i] = saveOne(job, format, *outputs[i].first, *outputs[i].second);
            } catch (const std::bad_alloc&) {
                messages[i] = saveFailedLine(job.shown, *outputs[i].first, 0);
            }
        };
        if (loaded.pixels.size() >= bigPicturePixels) {
            runInParallel(outputs.size(), saveOutput);
        } else {
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                saveOutput(i);
            }
        }
        return {messages[0].empty() && messages[1].empty(), messages[0] + messages[1]};
    }

    static Outcome writeToStandardOutput(const Job& job, const PictureFormat& format,
                                         const pixsmooth::Image& filtered) {
        // The whole file is encoded before the first byte goes out, so a picture that cannot be
        // encoded leaves standard output empty.
        const pixsmooth::Result<std::vector<std::uint8_t>> encoded = format.encode(filtered);
        if (!encoded) {
            return failure(job, encoded.failure, encoded.detail);
        }
        errno = 0;
        if (writeAll(stdout, encoded.value)) {
            return {true, {}};
        }
        const std::string detail =
            noticeText(Notice::StandardOutput) + (errno != 0 ? ": " + errorText(errno) : "");
        return failure(job, pixsmooth::Failure::SaveNotPossible, detail);
    }

    // Held by reference: the options must outlive the runner.
    const BatchOptions& options_;
    std::vector<Job> jobs_;
    unsigned threads_;
    Reporter reporter_;
    std::atomic<std::size_t> nextJob_{0};
    std::mutex bigPicture_;
};

} // namespace

// Planning is complete, with every clash found and every folder made, before the first picture is
// processed. Returns 0 when all jobs were written and 1 otherwise.
int runBatch(const BatchOptions& options) {
    return Runner(options, Planner(options).plan()).run();
}
