// SPDX-License-Identifier: MIT
// Many small files: a folder of generated sprites filtered by one batch run
// of the tool, against copying the folder (the same files read and written
// once) and against a shell loop running the classic one-argument run on
// each file; and a re-run into the output folder of an earlier run, which
// replaces every file, against copying the folder over an earlier copy.
// Prints the median wall time of each.
#include "bench_pictures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::string tool = PIXSMOOTH_TOOL;
    fs::path folder = PIXSMOOTH_BENCH_FOLDER;
    int runs = 5;
    int count = 2000;
    int size = 64;
};

// Runs `arguments` in `folder`, its output discarded; the wall time in seconds.
double timeCommand(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments.front() + " failed");
    }
    return std::chrono::duration<double>(end - start).count();
}

Settings parseSettings(int argc, char** argv) {
    Settings settings;
    for (const auto& [option, value] : bench::optionPairs(argc, argv)) {
        if (option == "--runs") {
            settings.runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--count") {
            settings.count = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--size") {
            settings.size = std::max(3, std::atoi(value.c_str()));
        } else if (option == "--folder") {
            settings.folder = value;
        } else if (option == "--tool") {
            settings.tool = value;
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    return settings;
}

// Forces every file below `folder` to disk, as the files of an earlier run
// are by the time a later one replaces them: freeing blocks that were never
// allocated costs nothing, so replacing files still in the page cache alone
// would measure when the kernel last wrote back, not the replacing.
void flushFilesBelow(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        const bool flushed = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (!flushed) {
            throw std::runtime_error("cannot flush " + entry.path().string());
        }
    }
}

struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::function<void()> clearOutputs; // before each run, not timed
    std::vector<double> seconds;
};

} // namespace

int main(int argc, char** argv) try {
    const Settings settings = parseSettings(argc, argv);
    const fs::path& work = settings.folder;
    fs::remove_all(work / "sprites");
    fs::create_directories(work / "sprites");
    for (int i = 0; i < settings.count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sprite%04d.tga", i);
        bench::writeTga(work / "sprites" / name,
                        bench::sprite(settings.size, static_cast<std::uint64_t>(i)));
    }
    const auto clear = [&work](const char* folder) {
        return [&work, folder] { fs::remove_all(work / folder); };
    };
    // Run right after the contender that wrote `folder`.
    const auto keep = [&work](const char* folder) {
        return [&work, folder] { flushFilesBelow(work / folder); };
    };
    const std::string loop = "for f in sprites/*.tga; do \"$0\" \"$f\"; done";
    std::vector<Contender> contenders = {
        {"pixsmooth -o OUT FOLDER",
         {settings.tool, "-q", "-o", "out", "sprites"},
         clear("out"),
         {}},
        {"pixsmooth -o OUT FOLDER, OUT kept",
         {settings.tool, "-q", "-o", "out", "sprites"},
         keep("out"),
         {}},
        {"pixsmooth --loaded -o OUT FOLDER",
         {settings.tool, "-q", "--loaded", "-o", "out", "sprites"},
         clear("out"),
         {}},
        {"cp -r FOLDER OUT", {"cp", "-r", "sprites", "out"}, clear("out"), {}},
        {"cp -r FOLDER/. OUT, OUT kept", {"cp", "-r", "sprites/.", "out"}, keep("out"), {}},
        {"shell loop, classic run",
         {"sh", "-c", loop, settings.tool},
         [&work] {
             fs::remove_all(work / "result");
             fs::create_directories(work / "result" / "sprites");
         },
         {}},
    };
    for (int run = 0; run < settings.runs; ++run) {
        for (Contender& contender : contenders) {
            contender.clearOutputs();
            contender.seconds.push_back(timeCommand(contender.command, work));
        }
    }
    for (const char* folder : {"out", "result"}) {
        fs::remove_all(work / folder);
    }

    std::printf("%d sprites of %d x %d pixels, %d runs each, medians\n", settings.count,
                settings.size, settings.size, settings.runs);
    const double batch = bench::median(contenders[0].seconds);
    std::printf("%-34s %9s %14s\n", "command", "seconds", "/ batch run");
    for (const Contender& contender : contenders) {
        const double seconds = bench::median(contender.seconds);
        std::printf("%-34s %9.3f %14.2f\n", contender.name.c_str(), seconds, seconds / batch);
    }
    // The re-run against the copy over an earlier copy, in the order above.
    constexpr std::size_t rerun = 1;
    constexpr std::size_t copyOver = 4;
    std::printf("re-run into OUT / cp -r over OUT: %.2f\n",
                bench::median(contenders[rerun].seconds) /
                    bench::median(contenders[copyOver].seconds));
    return 0;
} catch (const std::exception& error) {
    std::printf("Benchmark failed: %s\n", error.what());
    return 1;
}
