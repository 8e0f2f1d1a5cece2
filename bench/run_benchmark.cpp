// SPDX-License-Identifier: MIT
// Runs the tool and the I/O floor program on the benchmark pictures, in
// alternation, and prints median times, their ratio and the tool's peak
// resident memory per pixel. With --before, an earlier build of the tool
// takes its turns too, so that before and after are paired in one run; with
// --rerun, every run finds the outputs of the one before it, as a re-run
// over a kept result does.
#include "bench_pictures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Settings {
    std::string tool = PIXSMOOTH_TOOL;
    std::string floor = PIXSMOOTH_IO_FLOOR;
    std::string before; // empty: no earlier build
    std::string only;   // empty: every picture
    bool rerun = false;
    std::filesystem::path folder = PIXSMOOTH_BENCH_FOLDER;
    int runs = 7;
    int scale = 1;
    int cores = 0; // 0: every core this process may use
};

struct Measurement {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // user + system, all threads
    long peakBytes = 0;    // peak resident set
};

struct Samples {
    std::vector<Measurement> tool;
    std::vector<Measurement> floor;
    std::vector<Measurement> before;
};

double secondsOf(const timeval& time) {
    return time.tv_sec + time.tv_usec / 1e6;
}

// The first `count` of the cores this process may run on (all of them for
// 0), so that the tool and the floor get the same ones.
cpu_set_t firstAllowedCores(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        throw std::runtime_error("cannot read the allowed cores");
    }
    if (count <= 0) {
        return allowed;
    }
    if (count > CPU_COUNT(&allowed)) {
        throw std::runtime_error("only " + std::to_string(CPU_COUNT(&allowed)) +
                                 " cores are allowed");
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
        }
    }
    return chosen;
}

// Runs `program picture` in `folder` on `cores`, with its output discarded.
// wait4 gives the resources of this child alone.
Measurement runOnce(const std::string& program, const std::filesystem::path& folder,
                    const std::string& picture, const cpu_set_t& cores) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (chdir(folder.c_str()) != 0 || sched_setaffinity(0, sizeof cores, &cores) != 0) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), picture.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed on " + picture);
    }
    return {std::chrono::duration<double>(end - start).count(),
            secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), usage.ru_maxrss * 1024L};
}

// A run must not find the previous run's files: replacing them costs the
// kernel more than writing new ones, and would favour whichever ran first.
void removeOutputs(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::remove(folder / "result" / (name + ".tga"));
    std::filesystem::remove(folder / "result" / (name + "_filtered.tga"));
}

template <typename Field> double median(const std::vector<Measurement>& samples, Field field) {
    std::vector<double> values;
    for (const Measurement& sample : samples) {
        values.push_back(static_cast<double>(sample.*field));
    }
    return bench::median(std::move(values));
}

Settings parseSettings(int argc, char** argv) {
    Settings settings;
    for (const auto& [option, value] : bench::optionPairs(argc, argv)) {
        if (option == "--runs") {
            settings.runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--scale") {
            settings.scale = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--cores") {
            settings.cores = std::max(0, std::atoi(value.c_str()));
        } else if (option == "--folder") {
            settings.folder = value;
        } else if (option == "--tool") {
            settings.tool = value;
        } else if (option == "--floor") {
            settings.floor = value;
        } else if (option == "--before") {
            settings.before = value;
        } else if (option == "--only") {
            settings.only = value;
        } else if (option == "--rerun") {
            settings.rerun = value != "0";
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    return settings;
}

} // namespace

int main(int argc, char** argv) try {
    const Settings settings = parseSettings(argc, argv);
    const cpu_set_t cores = firstAllowedCores(settings.cores);
    std::filesystem::create_directories(settings.folder / "result");
    std::vector<std::string> names;
    std::map<std::string, long long> pixelCounts;
    std::map<std::string, std::string> sizes;
    for (const auto& [name, picture] : bench::benchPictures(settings.scale)) {
        if (!settings.only.empty() && name.find(settings.only) == std::string::npos) {
            continue;
        }
        bench::writeTga(settings.folder / (name + ".tga"), picture);
        names.push_back(name);
        pixelCounts[name] = static_cast<long long>(picture.width) * picture.height;
        sizes[name] = std::to_string(picture.width) + "x" + std::to_string(picture.height);
    }

    std::map<std::string, Samples> samples;
    for (int run = 0; run < settings.runs; ++run) {
        for (const std::string& name : names) {
            const std::string picture = name + ".tga";
            // Rotate which program goes first, so none always finds the
            // caches as another left them.
            std::vector<std::pair<const std::string*, std::vector<Measurement>*>> programs = {
                {&settings.tool, &samples[name].tool}, {&settings.floor, &samples[name].floor}};
            if (!settings.before.empty()) {
                programs.emplace_back(&settings.before, &samples[name].before);
            }
            std::rotate(programs.begin(),
                        programs.begin() + static_cast<std::ptrdiff_t>(
                                               static_cast<std::size_t>(run) % programs.size()),
                        programs.end());
            for (const auto& [program, target] : programs) {
                if (!settings.rerun) {
                    removeOutputs(settings.folder, name);
                }
                target->push_back(runOnce(*program, settings.folder, picture, cores));
            }
        }
    }
    for (const std::string& name : names) {
        removeOutputs(settings.folder, name);
    }

    std::printf("%d runs each on %d cores, medians\n", settings.runs, CPU_COUNT(&cores));
    std::printf("%-16s %-10s %8s %8s %6s %11s %11s %10s %10s\n", "picture", "size", "tool s",
                "floor s", "ratio", "tool cpu s", "floor cpu s", "tool B/px", "floor B/px");
    for (const std::string& name : names) {
        const Samples& s = samples[name];
        const double toolSeconds = median(s.tool, &Measurement::seconds);
        const double floorSeconds = median(s.floor, &Measurement::seconds);
        const double pixels = static_cast<double>(pixelCounts[name]);
        std::printf("%-16s %-10s %8.3f %8.3f %6.2f %11.3f %11.3f %10.2f %10.2f\n", name.c_str(),
                    sizes[name].c_str(), toolSeconds, floorSeconds, toolSeconds / floorSeconds,
                    median(s.tool, &Measurement::cpuSeconds),
                    median(s.floor, &Measurement::cpuSeconds),
                    median(s.tool, &Measurement::peakBytes) / pixels,
                    median(s.floor, &Measurement::peakBytes) / pixels);
    }
    if (!settings.before.empty()) {
        std::printf("\nthe earlier build, in the same runs\n");
        std::printf("%-16s %8s %6s %10s %12s\n", "picture", "before s", "ratio", "before B/px",
                    "after/before");
        for (const std::string& name : names) {
            const Samples& s = samples[name];
            const double beforeSeconds = median(s.before, &Measurement::seconds);
            std::printf("%-16s %8.3f %6.2f %10.2f %12.2f\n", name.c_str(), beforeSeconds,
                        beforeSeconds / median(s.floor, &Measurement::seconds),
                        median(s.before, &Measurement::peakBytes) /
                            static_cast<double>(pixelCounts[name]),
                        median(s.tool, &Measurement::seconds) / beforeSeconds);
        }
    }
    if (samples.count("random2048_256") && samples.count("random2048_2")) {
        std::printf("random pixels, tool 256 colours / 2 colours: %.2f\n",
                    median(samples["random2048_256"].tool, &Measurement::seconds) /
                        median(samples["random2048_2"].tool, &Measurement::seconds));
    }
    return 0;
} catch (const std::exception& error) {
    std::printf("Benchmark failed: %s\n", error.what());
    return 1;
}
