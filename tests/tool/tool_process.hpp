// SPDX-License-Identifier: MIT
#pragma once

#include "test_support.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// A run of the tool that goes on beside the test, and beside other runs,
// until the test waits for it; its standard streams lead to /dev/null, or
// its standard error to the file `errors` when given. With
// `hideProc` it sees an empty /proc, as under runToolAndSignal, and so writes
// named temporary files; it then exits with cannotHideProc where that needs
// what the test lacks.
class ToolProcess {
  public:
    ToolProcess(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                bool hideProc, const std::filesystem::path& errors = {})
        : folder_(folder.string()), program_(PIXSMOOTH_EXECUTABLE), arguments_(arguments),
          errors_(errors.string()) {
        // Everything the child needs is made before the fork, after which it
        // makes only system calls.
        argv_.push_back(program_.data());
        for (std::string& argument : arguments_) {
            argv_.push_back(argument.data());
        }
        argv_.push_back(nullptr);
        process_ = fork();
        if (process_ == 0) {
            runChild(hideProc);
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess() {
        if (!waited_) {
            wait();
        }
    }

    void signal(int signal) const { kill(process_, signal); }

    RunResult wait() {
        int status = 0;
        waitpid(process_, &status, 0);
        waited_ = true;
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return result;
    }

  private:
    [[noreturn]] void runChild(bool hideProc) {
        if (hideProc && (unshare(CLONE_NEWNS) != 0 ||
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
            _exit(cannotHideProc);
        }
        const int devNull = open("/dev/null", O_RDWR);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            dup2(devNull, stream);
        }
        if (!errors_.empty()) {
            dup2(open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        }
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
            std::signal(signal, SIG_DFL);
        }
        if (chdir(folder_.c_str()) != 0) {
            _exit(127);
        }
        execv(program_.c_str(), argv_.data());
        _exit(127);
    }

    std::string folder_;
    std::string program_;
    std::vector<std::string> arguments_;
    std::string errors_;
    std::vector<char*> argv_;
    pid_t process_ = -1;
    bool waited_ = false;
};

// Why a run with /proc hidden cannot be tested here, or nothing: the address
// sanitizer reads its options and, at the end, the process's threads from
// /proc, and fails every run that does not see it.
inline const char* whyProcCannotBeHidden(bool hideProc) {
    return hideProc && addressSanitizerBuild
               ? "SKIPPED: the address sanitizer needs the /proc these runs hide"
               : nullptr;
}

// "p7.tga" for ('p', 7); built step by step, as a concatenation sets off a
// false warning of GCC 12 here.
inline std::string pictureName(char letter, int index) {
    std::string name(1, letter);
    name += std::to_string(index);
    name += ".tga";
    return name;
}

// The temporary files left in `folder`.
inline std::vector<std::string> temporaryFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (const std::string name = entry.path().filename().string(); name.starts_with(".pxs-")) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace testing_support
