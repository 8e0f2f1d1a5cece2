// SPDX-License-Identifier: MIT
#include "extended/batch.hpp"

#include "extended/shown_text.hpp"
#include "messages/notices.hpp"
#include "output/output_file.hpp"
#include "util/failure.hpp"
#include "util/memory_limit.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

using namespace pixsmooth::detail;

namespace {

namespace fs = std::filesystem;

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

timespec currentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

struct Outcome {
    bool written = false;
    std::string messages; // whole lines for standard error
};

// "reason (detail)" for a failure the program meets itself.
std::string messageText(pixsmooth::Failure failure, std::string_view detail) {
    return pixsmooth::failureText(failure, {}, detail);
}

std::string messageLine(std::string_view shown, std::string_view reason) {
    return "pixsmooth: " + std::string(shown) + ": " + std::string(reason) + "\n";
}

// The line for an output that could not be written, with the reason where
// there is one.
std::string saveFailedLine(std::string_view shown, const fs::path& output,
                           std::string_view reason) {
    return messageLine(shown, messageText(pixsmooth::Failure::CannotWrite,
                                          shownName(output.string()) +
                                              (reason.empty() ? "" : ": " + std::string(reason))));
}

std::string saveFailedLine(std::string_view shown, const fs::path& output,
                           const std::error_code& error) {
    return saveFailedLine(shown, output, error ? error.message() : std::string());
}

// What is read at a time: few system calls for a big file, and little read
// past the end of a picture when its length is not known in advance.
constexpr std::size_t readBlockBytes = std::size_t{1} << 16;

// A picture in process holds its pixels as loaded (4 bytes a pixel), its
// index map (1) and the filtered picture (4); its file's bytes go once it is
// decoded, but count as well, to stay on the safe side.
constexpr std::uint64_t workingBytesPerPixel = 9;

// An input opened once: the first bytes, read to tell its format, stay the
// start of what is decoded, since a pipe or FIFO cannot be read again.
class InputFile {
  public:
    static InputFile open(const fs::path& path) {
        InputFile input(::open(path.c_str(), O_RDONLY | O_CLOEXEC), true);
        input.error_ = input.fd_ < 0 ? errno : 0;
        return input;
    }
    static InputFile standardInput() { return {STDIN_FILENO, false}; }

    InputFile(InputFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_), error_(other.error_),
          ended_(other.ended_), bytes_(std::move(other.bytes_)) {}
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (owned_ && fd_ >= 0) {
            ::close(fd_);
        }
    }

    // Reads until the bytes hold the signature of every format, or the file
    // ends; false when it cannot be read (see error()).
    bool readStart() {
        if (fd_ < 0) {
            return false;
        }
        while (bytes_.size() < signatureBytes && !ended_) {
            if (!readSome(signatureBytes - bytes_.size())) {
                return false;
            }
        }
        return true;
    }

    enum class Outcome { Read, CannotRead, TooLong };

    // Reads the rest of what `format` decodes, and no more, keeping at most
    // `cap` bytes: a file's header may announce far more than the file
    // holds, and a stream may never end.
    Outcome readRest(const PictureFormat& format, std::uint64_t cap) {
        if (const std::uint64_t size = regularFileSize(); size > bytes_.size()) {
            bytes_.reserve(std::min({size, format.fileExtent(bytes_), cap + 1}));
        }
        for (;;) {
            const std::uint64_t extent = format.fileExtent(bytes_);
            if (bytes_.size() >= extent) {
                bytes_.resize(extent);
                return Outcome::Read;
            }
            if (ended_) {
                return Outcome::Read;
            }
            if (bytes_.size() > cap) {
                return Outcome::TooLong;
            }
            // At most doubling what is held, so that a stream which ends
            // early has not made the buffer much bigger than its bytes.
            const std::uint64_t room = cap + 1 - bytes_.size();
            const std::uint64_t step = std::max<std::uint64_t>(bytes_.size(), readBlockBytes);
            const std::uint64_t missing = extent - bytes_.size();
            if (!readSome(
                    std::min({room, step, std::max<std::uint64_t>(missing, readBlockBytes)}))) {
                return Outcome::CannotRead;
            }
        }
    }

    // What the file will likely take in memory, for the budget: a regular
    // file's size, else what its first bytes announce; at most `cap`.
    std::uint64_t expectedBytes(const PictureFormat& format, std::uint64_t cap) const {
        const std::uint64_t size = regularFileSize();
        return std::min(size != 0 ? size : format.fileExtent(bytes_), cap);
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    int error() const { return error_; }

  private:
    InputFile(int fd, bool owned) : fd_(fd), owned_(owned) {}

    // 0 for anything but a regular file.
    std::uint64_t regularFileSize() const {
        struct stat status {};
        return ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)
                   ? static_cast<std::uint64_t>(status.st_size)
                   : 0;
    }

    // Appends what one read gives of the next `count` bytes.
    bool readSome(std::uint64_t count) {
        const std::size_t filled = bytes_.size();
        bytes_.resize(filled + count);
        ssize_t got = 0;
        do {
            got = ::read(fd_, bytes_.data() + filled, count);
        } while (got < 0 && errno == EINTR);
        bytes_.resize(filled + (got > 0 ? std::size_t(got) : 0));
        if (got < 0) {
            error_ = errno;
            return false;
        }
        ended_ = got == 0;
        return true;
    }

    int fd_ = -1;
    bool owned_ = false;
    int error_ = 0;
    bool ended_ = false;
    std::vector<std::uint8_t> bytes_;
};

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

// One picture to process, or a problem found before any picture is read.
struct Job {
    std::string shown; // the input in messages
    fs::path source;
    bool fromStandardInput = false;
    fs::path filtered;  // none for standard input, whose picture goes to standard output
    fs::path loaded;    // none unless the picture as loaded is written too
    fs::path subfolder; // below the output folder
    const PictureFormat* outputFormat = nullptr; // null: the input's own
    std::string refusal;                         // why the job is not done, when it is not
    // Opened early when its format had to be told from its contents.
    std::optional<InputFile> input;
};

// "name_filtered.ext": the input's extension where the output format has it,
// else the format's own.
fs::path outputName(const fs::path& inputName, const PictureFormat& format,
                    std::string_view suffix) {
    const bool keepsExtension = formatOfExtension(inputName) == &format;
    std::string name = inputName.stem().string() + std::string(suffix);
    name += keepsExtension ? inputName.extension().string() : std::string(format.extensions[0]);
    return name;
}

// Turns the inputs into jobs: folders walked in name order, output names
// given, outputs that clash or would replace an input refused, and the
// output folders made.
class Planner {
  public:
    Planner(const BatchOptions& options, const ClosedStreams& closed)
        : options_(options), closed_(closed), outputRoot_(options.outputFolder),
          outputRootId_(fileIdOf(outputRoot_)) {}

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

    // The folders below the output folder that the plan made, outer ones
    // first.
    const std::vector<fs::path>& createdSubfolders() const { return createdSubfolders_; }

  private:
    void addInput(const std::string& input) {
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
            walk(input, {});
            return;
        }
        addFile(input, fs::path(input), {});
    }

    // Why a picture of "-" cannot be done: the stream that was closed at the
    // start, which now holds /dev/null, told as reading or writing it would.
    std::string closedStreamRefusal() const {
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

    void addFile(std::string_view shown, fs::path source, fs::path subfolder) {
        Job job;
        job.shown = shownName(shown);
        job.source = std::move(source);
        job.subfolder = std::move(subfolder);
        jobs_.push_back(std::move(job));
    }

    void walk(const fs::path& root, const fs::path& relative) {
        const fs::path folder = root / relative;
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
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
            } else if (entry.is_regular_file(ignored) && formatOfExtension(name) != nullptr) {
                addFile((folder / name).string(), folder / name, relative);
            }
        }
    }

    // A run into a folder inside one it walks leaves the previous outputs alone.
    bool isOutputRoot(const fs::path& folder) const {
        return outputRootId_ && fileIdOf(folder) == outputRootId_;
    }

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

    // An input whose name does not tell its format is opened here, once:
    // its first bytes tell the format, and the job reads on from them.
    const PictureFormat& outputFormatOf(Job& job) {
        if (options_.format != nullptr) {
            return *options_.format;
        }
        if (const PictureFormat* byName = formatOfExtension(job.source)) {
            return *byName;
        }
        if (!openFilesAllowed_) {
            allowAllOpenFiles();
            openFilesAllowed_ = true;
        }
        job.input.emplace(InputFile::open(job.source));
        job.input->readStart();
        return formatOfContents(job.input->bytes());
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
    bool claim(Job& job, const fs::path& output, const std::string& key) {
        if (const auto owner = outputOwners_.find(key); owner != outputOwners_.end()) {
            job.refusal =
                noticeText(Notice::OutputTaken, {shownName(output.string()), owner->second});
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
    std::string keyOf(const fs::path& output) {
        std::error_code error;
        const fs::path folder = fs::absolute(output, error).lexically_normal().parent_path();
        auto real = realFolders_.find(folder);
        if (real == realFolders_.end()) {
            const fs::path resolved = fs::weakly_canonical(folder, error);
            real = realFolders_.emplace(folder, error ? folder : resolved).first;
        }
        return (real->second / output.filename()).string();
    }

    void makeSubfolder(Job& job) {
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
                removeStaleTemporaryFiles(folder.string(), started_);
            }
        }
        if (!made->second.empty()) {
            job.refusal = messageText(pixsmooth::Failure::CannotWrite,
                                      shownName(folder.string()) + ": " + made->second);
        }
    }

    // The folders from the output folder down to `subfolder` that do not
    // exist yet, the outer ones first.
    std::vector<fs::path> missingSubfolders(const fs::path& subfolder) const {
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

    const BatchOptions& options_;
    // Temporary files older than this were left by an earlier run.
    const timespec started_ = currentTime();
    ClosedStreams closed_;
    fs::path outputRoot_;
    std::optional<FileId> outputRootId_;
    std::vector<Job> jobs_;
    std::set<FileId> inputIds_;
    std::map<std::string, std::string> outputOwners_;
    std::map<fs::path, fs::path> realFolders_;    // folder, and where it really is
    std::map<fs::path, std::string> madeFolders_; // folder, and the error of making it
    std::vector<fs::path> createdSubfolders_;
    bool openFilesAllowed_ = false;
};

// Writes all of `bytes` to `stream`: none when they got there, else the
// system's reason, which is unknown (none either, but the call failed) only
// where the C library gave none.
std::optional<std::error_code> writeAll(std::FILE* stream, std::span<const std::uint8_t> bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
        std::fflush(stream) == 0) {
        return std::nullopt;
    }
    return std::error_code(errno, std::generic_category());
}

// Prints each job's messages in the order of the jobs, whatever order they
// finish in, so that the output does not depend on the number of jobs; keeps
// the progress line on a terminal.
class Reporter {
  public:
    Reporter(std::size_t jobCount, bool showProgress)
        : outcomes_(jobCount), showProgress_(showProgress && jobCount > 1),
          width_(std::to_string(jobCount).size()) {}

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
        clearProgress();
        return {written_, failed_};
    }

  private:
    void report(const Outcome& outcome, const Job& job) {
        (outcome.written ? written_ : failed_) += 1;
        if (!outcome.messages.empty()) {
            clearProgress();
            std::fputs(outcome.messages.c_str(), stderr);
        }
        if (showProgress_) {
            drawProgress(job.shown);
        }
    }

    void drawProgress(const std::string& shown) {
        const auto now = std::chrono::steady_clock::now();
        if (reported_ + 1 < outcomes_.size() && progressVisible_ &&
            now - lastDrawn_ < std::chrono::milliseconds(50)) {
            return;
        }
        lastDrawn_ = now;
        std::string count = std::to_string(reported_ + 1);
        count.insert(0, width_ - count.size(), ' ');
        const std::string counter = "[" + count + "/" + std::to_string(outcomes_.size()) + "] ";
        const std::string line = fitted(counter, shown);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        progressVisible_ = true;
    }

    // The line within the terminal's width, so that it never wraps and each
    // update overwrites the last. One column stays free: a line that fills
    // the last column leaves the cursor there, where clearing to the end of
    // the line would take its last character.
    static std::string fitted(const std::string& counter, const std::string& shown) {
        const std::size_t columns = terminalColumns();
        if (columns == 0) {
            return counter + shown;
        }
        const std::size_t room = columns - 1;
        if (counter.size() >= room) {
            return counter.substr(0, room);
        }
        return counter + lastColumns(shown, room - counter.size());
    }

    // Asked at each update, so that the line follows a resized window; 0
    // when unknown.
    static std::size_t terminalColumns() {
        winsize size{};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }

    void clearProgress() {
        if (progressVisible_) {
            std::fputs("\r\033[K", stderr);
            progressVisible_ = false;
        }
    }

    std::mutex mutex_;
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
    Runner(const BatchOptions& options, std::vector<Job> jobs)
        : options_(options), jobs_(std::move(jobs)),
          threads_(options.jobs != 0 ? options.jobs : usableCores()), budget_(options.memoryLimit),
          reporter_(jobs_.size(), !options.quiet && ::isatty(STDERR_FILENO) == 1),
          printsSummary_(summaryWanted(options)) {}

    int run() {
        const std::size_t workers = std::min<std::size_t>(threads_, jobs_.size());
        runInParallel(workers, [this](std::size_t) { work(); });
        const auto [written, failed] = reporter_.end();
        if (printsSummary_) {
            const std::string summary =
                written == 1 ? noticeText(Notice::SummaryOne, {std::to_string(failed)})
                             : noticeText(Notice::SummaryMany,
                                          {std::to_string(written), std::to_string(failed)});
            std::fprintf(stderr, "pixsmooth: %s\n", summary.c_str());
        }
        return failed == 0 ? 0 : 1;
    }

  private:
    // The summary is for someone watching a terminal; a script has the exit
    // status and the messages, and a run that reads standard input is a
    // stage of a pipeline, which like any filter keeps quiet when all went well.
    static bool summaryWanted(const BatchOptions& options) {
        return !options.quiet && ::isatty(STDERR_FILENO) == 1 &&
               std::find(options.inputs.begin(), options.inputs.end(), "-") == options.inputs.end();
    }

    void work() {
        for (std::size_t index; (index = nextJob_.fetch_add(1)) < jobs_.size();) {
            reporter_.finished(index, processWithin(jobs_[index]), jobs_);
        }
    }

    // A picture too big for the memory left fails alone; the others go on.
    Outcome processWithin(Job& job) {
        try {
            return process(job);
        } catch (const std::bad_alloc&) {
            return failure(job, pixsmooth::Failure::NotEnoughMemory, {});
        }
    }

    Outcome process(Job& job) {
        if (!job.refusal.empty()) {
            return {false, messageLine(job.shown, job.refusal)};
        }
        InputFile input = job.input               ? std::move(*job.input)
                          : job.fromStandardInput ? InputFile::standardInput()
                                                  : InputFile::open(job.source);
        job.input.reset();
        if (!input.readStart()) {
            return failure(job, pixsmooth::Failure::CannotRead, errorText(input.error()));
        }
        if (const std::string_view other = unreadFormatOf(input.bytes()); !other.empty()) {
            return failure(job, pixsmooth::Failure::NotAPicture, {}, {other, {}, 0});
        }
        const PictureFormat& inputFormat = formatOfContents(input.bytes());
        std::uint64_t pixels = 0;
        if (const auto size = inputFormat.announcedSize(input.bytes())) {
            const auto [width, height] = *size;
            if (auto problem = memoryLimitProblem(width, height, options_.memoryLimit)) {
                return failure(job, pixsmooth::Failure::PictureTooLarge, *problem);
            }
            pixels = std::uint64_t{width} * height;
        }
        // Held until the outputs are written.
        const MemoryBudget::Lease lease = budget_.acquire(
            pixels * workingBytesPerPixel + input.expectedBytes(inputFormat, fileCap()));
        const auto loaded = readAndDecode(std::move(input), inputFormat);
        if (!loaded) {
            return failure(job, loaded);
        }
        const PictureFormat& outputFormat = job.outputFormat  ? *job.outputFormat
                                            : options_.format ? *options_.format
                                                              : inputFormat;
        if (outputFormat.encodesSlowly && !job.loaded.empty() &&
            loaded.value.pixels.size() >= bigPicturePixels) {
            return smoothAndSaveOverlapped(job, outputFormat, loaded.value);
        }
        const auto filtered = smooth(loaded.value);
        if (!filtered) {
            return failure(job, filtered);
        }
        return job.fromStandardInput ? writeToStandardOutput(job, outputFormat, filtered.value)
                                     : save(job, outputFormat, loaded.value, filtered.value);
    }

    // A picture's file may be bigger than its decoded pixels (run-length
    // packets of single pixels, metadata), but not by much.
    std::uint64_t fileCap() const { return 2 * std::min(options_.memoryLimit, UINT64_MAX / 4); }

    // The input's bytes are freed once decoded.
    pixsmooth::Result<pixsmooth::Image> readAndDecode(InputFile input,
                                                      const PictureFormat& format) const {
        switch (input.readRest(format, fileCap())) {
        case InputFile::Outcome::CannotRead:
            return {{}, pixsmooth::Failure::CannotRead, errorText(input.error())};
        case InputFile::Outcome::TooLong:
            return {{},
                    pixsmooth::Failure::PictureTooLarge,
                    noticeText(Notice::FileAboveMemoryLimit, {byteSizeText(fileCap())})};
        case InputFile::Outcome::Read:
            break;
        }
        return format.decode(input.bytes(), options_.memoryLimit);
    }

    // The picture as loaded is encoded while the filter runs, then the
    // filtered one; both files are written only once both are known, so that
    // a picture the filter refuses leaves nothing behind.
    Outcome smoothAndSaveOverlapped(const Job& job, const PictureFormat& format,
                                    const pixsmooth::Image& loaded) {
        pixsmooth::Result<std::vector<std::uint8_t>> loadedFile;
        pixsmooth::Result<pixsmooth::Image> filtered;
        pixsmooth::Result<std::vector<std::uint8_t>> filteredFile;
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
            return failure(job, filtered);
        }
        std::string messages;
        for (const auto& [path, file] :
             {std::pair{&job.loaded, &loadedFile}, std::pair{&job.filtered, &filteredFile}}) {
            if (!*file) {
                messages += saveFailedLine(job.shown, *path, file->detail);
            } else if (const std::error_code error = writeWholeFile(path->string(), file->value)) {
                messages += saveFailedLine(job.shown, *path, error);
            }
        }
        return {messages.empty(), messages};
    }

    pixsmooth::Result<pixsmooth::Image> smooth(const pixsmooth::Image& picture) {
        if (picture.pixels.size() < bigPicturePixels) {
            return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = 1});
        }
        const std::lock_guard lock(bigPicture_);
        return pixsmooth::smooth(picture, {.preset = options_.preset, .threads = threads_});
    }

    static Outcome failure(const Job& job, pixsmooth::Failure failure, std::string_view detail,
                           const pixsmooth::FailureCause& cause = {}) {
        return {false, messageLine(job.shown, pixsmooth::failureText(failure, cause, detail))};
    }

    template <typename T>
    static Outcome failure(const Job& job, const pixsmooth::Result<T>& result) {
        return {false, messageLine(job.shown, pixsmooth::failureText(result))};
    }

    static std::string saveOne(const Job& job, const PictureFormat& format, const fs::path& path,
                               const pixsmooth::Image& picture) {
        if (path.empty()) {
            return {};
        }
        if (const auto reason = format.save(path.string(), picture)) {
            return saveFailedLine(job.shown, path, *reason);
        }
        return {};
    }

    // A big picture's two files are encoded and written at the same time,
    // small ones one after the other on their worker.
    static Outcome save(const Job& job, const PictureFormat& format, const pixsmooth::Image& loaded,
                        const pixsmooth::Image& filtered) {
        const std::array<std::pair<const fs::path*, const pixsmooth::Image*>, 2> outputs = {
            {{&job.loaded, &loaded}, {&job.filtered, &filtered}}};
        std::array<std::string, 2> messages;
        const auto saveOutput = [&](std::size_t i) {
            try {
                messages[i] = saveOne(job, format, *outputs[i].first, *outputs[i].second);
            } catch (const std::bad_alloc&) {
                messages[i] = saveFailedLine(job.shown, *outputs[i].first, std::error_code());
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
        const pixsmooth::Result<std::vector<std::uint8_t>> encoded = format.encode(filtered);
        if (!encoded) {
            return failure(job, encoded);
        }
        const std::optional<std::error_code> error = writeAll(stdout, encoded.value);
        if (!error) {
            return {true, {}};
        }
        const std::string detail =
            noticeText(Notice::StandardOutput) + (*error ? ": " + error->message() : "");
        return failure(job, pixsmooth::Failure::CannotWrite, detail);
    }

    const BatchOptions& options_;
    std::vector<Job> jobs_;
    unsigned threads_;
    MemoryBudget budget_;
    Reporter reporter_;
    bool printsSummary_;
    std::atomic<std::size_t> nextJob_{0};
    std::mutex bigPicture_;
};

// Removes those of the run's `created` folders that stayed empty, every
// picture of theirs having failed: inner ones first, so that a folder whose
// subfolders all go goes too. Only empty folders can be removed, and a
// folder something else put a file in stays.
void removeEmptyFolders(const std::vector<fs::path>& created) {
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
        ::rmdir(folder->c_str());
    }
}

} // namespace

int runBatch(const BatchOptions& options, const ClosedStreams& closed) {
    Planner planner(options, closed);
    const int status = Runner(options, planner.plan()).run();
    removeEmptyFolders(planner.createdSubfolders());
    return status;
}
