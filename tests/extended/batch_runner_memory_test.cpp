// SPDX-License-Identifier: MIT
// How the runner shares the memory limit among the pictures in process, and
// what it does with a picture that runs out of memory: the outputs are made
// by stand-ins for the library's save() and encode() that run out of memory
// on demand and see what the picture holds.
#include "extended/batch_runner.hpp"
#include "test_support.hpp"

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <mutex>
#include <pixsmooth/pixsmooth.hpp>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using batch::Job;
using batch::OutputWriters;
using testing_support::TemporaryFolder;

// 10 x 10 pixels: 400 bytes decoded.
pixsmooth::Image sprite() {
    return {10, 10, testing_support::diagonalBands(10, 10)};
}

std::vector<std::uint8_t> fileOf(pixsmooth::Format format) {
    return pixsmooth::encode(sprite(), format).value;
}

pixsmooth::Result<std::uint64_t> outOfMemory() {
    return {0, pixsmooth::Failure::NotEnoughMemory};
}

// Stands in for the library's save() and encode(), and counts their calls
// by output (the standard output's name is empty). The first output of each
// of the first `together` pictures waits until all of them have come to
// theirs, so that they are in process at the same time whatever the threads'
// timing; the outputs in `failing` run out of memory the first time only, so
// that a picture tried again is written.
class Outputs {
  public:
    Outputs(std::set<fs::path> failing, std::ptrdiff_t together)
        : failing_(std::move(failing)), together_(together), waiting_(together) {}

    OutputWriters writers() {
        return {.save =
                    [this](const std::string& path, pixsmooth::ImageView image,
                           pixsmooth::Format format, const pixsmooth::SaveOptions& options) {
                        if (arrive(path) && failing_.contains(path)) {
                            return outOfMemory();
                        }
                        return pixsmooth::save(path, image, format, options);
                    },
                .encode =
                    [this](pixsmooth::ImageView image, pixsmooth::Format format,
                           const pixsmooth::EncodeOptions& options) {
                        if (arrive({}) && failing_.contains(fs::path())) {
                            return pixsmooth::Result<std::vector<std::uint8_t>>{
                                {}, pixsmooth::Failure::NotEnoughMemory};
                        }
                        return pixsmooth::encode(image, format, options);
                    }};
    }

    int calls(const fs::path& output) {
        const std::lock_guard lock(mutex_);
        return calls_[output];
    }

  private:
    // Whether this is the output's first call; the first output of a picture
    // (a folder of its own, or standard output) waits for the others.
    bool arrive(const fs::path& output) {
        std::unique_lock lock(mutex_);
        const bool first = calls_[output]++ == 0;
        const bool waits = pictures_.insert(output.parent_path()).second &&
                           std::ptrdiff_t(pictures_.size()) <= together_;
        lock.unlock();
        if (waits) {
            waiting_.arrive_and_wait();
        }
        return first;
    }

    std::set<fs::path> failing_;
    std::ptrdiff_t together_;
    std::latch waiting_;
    std::mutex mutex_;
    std::map<fs::path, int> calls_;
    std::set<fs::path> pictures_;
};

// A job for the TGA file `name` in `folder`, whose picture as loaded and
// filtered picture are written to a folder of its own.
Job fileJob(const fs::path& folder, const std::string& name) {
    testing_support::writeFile(folder / name, fileOf(pixsmooth::Format::Tga));
    const fs::path out = folder / fs::path(name).stem();
    fs::create_directory(out);
    Job job;
    job.shown = name;
    job.source = folder / name;
    job.loaded = out / "loaded.tga";
    job.filtered = out / "filtered.tga";
    return job;
}

// As the planner makes it: no file, and no output but standard output.
Job standardInputJob() {
    Job job;
    job.shown = "standard input";
    job.fromStandardInput = true;
    return job;
}

// The process's standard input reads `bytes`, then ends, until the object
// goes: a job reading standard input reads it as the tool's would.
class StandardInputHolding {
  public:
    explicit StandardInputHolding(const std::vector<std::uint8_t>& bytes) {
        std::array<int, 2> ends{};
        EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        // A small picture fits in the pipe's buffer: nothing need read it yet.
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(ends[1]);
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    StandardInputHolding(const StandardInputHolding&) = delete;
    StandardInputHolding& operator=(const StandardInputHolding&) = delete;
    ~StandardInputHolding() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

  private:
    int saved_ = -1;
};

struct RunResult {
    int status = -1;
    std::string errors;
    std::string output;
};

RunResult run(const BatchOptions& options, std::vector<Job> jobs, OutputWriters writers) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult result;
    result.status = batch::Runner(options, std::move(jobs), std::move(writers)).run();
    result.errors = testing::internal::GetCapturedStderr();
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

BatchOptions withJobs(unsigned jobs) {
    BatchOptions options;
    options.jobs = jobs;
    return options;
}

// Whichever of a picture's two files ran out of memory while another picture
// was in process, the picture is tried again alone, once, and both its files
// are written without a message; the other picture is written once.
TEST(RunnerOutOfMemory, ASaveThatRanOutBesideAnotherIsTriedAgainAlone) {
    for (const std::set<std::string>& failing :
         {std::set<std::string>{"loaded.tga"}, {"filtered.tga"}, {"loaded.tga", "filtered.tga"}}) {
        const TemporaryFolder folder;
        std::vector<Job> jobs;
        jobs.push_back(fileJob(folder.path(), "a.tga"));
        jobs.push_back(fileJob(folder.path(), "b.tga"));
        const fs::path a = folder.path() / "a";
        const fs::path b = folder.path() / "b";
        std::set<fs::path> failingPaths;
        for (const std::string& name : failing) {
            failingPaths.insert(a / name);
        }
        SCOPED_TRACE("out of memory: " + *failing.begin() +
                     (failing.size() > 1 ? " and more" : ""));
        Outputs outputs(failingPaths, 2);

        const RunResult result = run(withJobs(2), std::move(jobs), outputs.writers());
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, 0);
        for (const char* name : {"loaded.tga", "filtered.tga"}) {
            EXPECT_EQ(outputs.calls(a / name), 2) << name;
            EXPECT_EQ(outputs.calls(b / name), 1) << name;
        }
        EXPECT_EQ(testing_support::readFile(a / "loaded.tga"), fileOf(pixsmooth::Format::Tga));
        EXPECT_EQ(
            testing_support::readFile(a / "filtered.tga"),
            pixsmooth::encode(pixsmooth::smooth(sprite()).value, pixsmooth::Format::Tga).value);
    }
}

// A picture that ran out of memory with no other in process would run out
// again alone: it fails at once, each of its outputs tried once, whether it
// is the only one or the others came before or after it on one thread.
TEST(RunnerOutOfMemory, ASaveThatRanOutAloneFailsWithoutAnotherAttempt) {
    for (const char* const second : {"", "b.tga"}) {
        SCOPED_TRACE(*second == '\0' ? "one picture" : "two pictures on one thread");
        const TemporaryFolder folder;
        std::vector<Job> jobs;
        jobs.push_back(fileJob(folder.path(), "a.tga"));
        if (*second != '\0') {
            jobs.push_back(fileJob(folder.path(), second));
        }
        const fs::path filtered = folder.path() / "a/filtered.tga";
        Outputs outputs({filtered}, 1);

        const RunResult result = run(withJobs(1), std::move(jobs), outputs.writers());
        EXPECT_EQ(result.errors,
                  "pixsmooth: a.tga: save not possible (" + filtered.string() + ")\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(outputs.calls(folder.path() / "a/loaded.tga"), 1);
        EXPECT_EQ(outputs.calls(filtered), 1);
        EXPECT_FALSE(fs::exists(filtered));
    }
}

// Standard input has given its bytes: a picture read from it that ran out of
// memory beside another is not read again, but fails with its first
// attempt's message; the other is written.
TEST(RunnerOutOfMemory, APictureFromStandardInputIsNotTriedAgain) {
    const TemporaryFolder folder;
    const StandardInputHolding input(fileOf(pixsmooth::Format::Tga));
    std::vector<Job> jobs;
    jobs.push_back(standardInputJob());
    jobs.push_back(fileJob(folder.path(), "b.tga"));
    Outputs outputs({fs::path()}, 2);

    const RunResult result = run(withJobs(2), std::move(jobs), outputs.writers());
    EXPECT_EQ(result.errors, "pixsmooth: standard input: Not enough memory\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(outputs.calls(fs::path()), 1);
    EXPECT_TRUE(fs::exists(folder.path() / "b/filtered.tga"));
}

// What a 10 x 10 picture holds of the budget while its outputs are made, by
// where they go: 9 bytes a pixel for TGA files, 12 for PNG files, 13 for
// standard output whatever its format; reading takes less (400 bytes
// decoded and a file of a few hundred).
TEST(RunnerOutOfMemory, APictureHoldsWhatItsOutputsTake) {
    struct Case {
        const char* name;
        bool fromStandardInput;
        pixsmooth::Format format;
        std::uint64_t held;
    };
    const std::vector<Case> cases = {
        {"TGA files", false, pixsmooth::Format::Tga, 900},
        {"PNG files", false, pixsmooth::Format::Png, 1200},
        {"TGA to standard output", true, pixsmooth::Format::Tga, 1300},
        {"PNG to standard output", true, pixsmooth::Format::Png, 1300},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TemporaryFolder folder;
        const std::vector<std::uint8_t> file = fileOf(test.format);
        const StandardInputHolding input(file);
        Job job = standardInputJob();
        if (!test.fromStandardInput) {
            job.fromStandardInput = false;
            job.shown = "sprite";
            job.source = folder.path() / "sprite";
            job.filtered = folder.path() / "filtered";
            testing_support::writeFile(job.source, file);
        }
        std::vector<Job> jobs;
        jobs.push_back(std::move(job));
        const BatchOptions options;
        const batch::Runner* runner = nullptr;
        std::vector<std::uint64_t> held;
        OutputWriters writers;
        writers.save = [&, save = writers.save](const std::string& path, pixsmooth::ImageView image,
                                                pixsmooth::Format format,
                                                const pixsmooth::SaveOptions& saveOptions) {
            held.push_back(runner->budget().held());
            return save(path, image, format, saveOptions);
        };
        writers.encode = [&, encode = writers.encode](pixsmooth::ImageView image,
                                                      pixsmooth::Format format,
                                                      const pixsmooth::EncodeOptions& encoding) {
            held.push_back(runner->budget().held());
            return encode(image, format, encoding);
        };
        batch::Runner batchRunner(options, std::move(jobs), writers);
        runner = &batchRunner;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(batchRunner.run(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout().empty(), !test.fromStandardInput);
        EXPECT_EQ(held, std::vector<std::uint64_t>{test.held});
        EXPECT_EQ(batchRunner.budget().held(), 0u);
    }
}
} // namespace
