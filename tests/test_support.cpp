// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

void append16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void limitResource(int resource, long long limit) {
    const rlimit value{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(resource, &value);
}

[[noreturn]] void execTool(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, const RunOptions& options,
                           int outputFd) {
    dup2(outputFd, STDOUT_FILENO);
    if (chdir(folder.c_str()) != 0) {
        _exit(127);
    }
    // The tool's own handling of these signals is under test: start it with
    // their default actions whatever the test runner had.
    std::signal(SIGXFSZ, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    if (options.fileSizeLimit) {
        limitResource(RLIMIT_FSIZE, *options.fileSizeLimit);
    }
    if (options.addressSpaceLimit) {
        limitResource(RLIMIT_AS, *options.addressSpaceLimit);
    }
    std::vector<char*> argv;
    std::string program = PIXSMOOTH_EXECUTABLE;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

} // namespace

std::vector<std::uint8_t> TgaFile::bytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(imageId.size()));
    bytes.push_back(colorMapType);
    bytes.push_back(imageType);
    append16(bytes, 0);
    append16(bytes, colorMapLength);
    bytes.push_back(colorMapEntrySize);
    append16(bytes, 0);
    append16(bytes, 0);
    append16(bytes, width);
    append16(bytes, height);
    bytes.push_back(pixelDepth);
    bytes.push_back(descriptor);
    bytes.insert(bytes.end(), imageId.begin(), imageId.end());
    bytes.insert(bytes.end(), colorMap.begin(), colorMap.end());
    bytes.insert(bytes.end(), pixelData.begin(), pixelData.end());
    return bytes;
}

TgaFile tgaOf(int width, int height, const std::vector<Pixel>& pixels) {
    TgaFile file;
    file.width = static_cast<std::uint16_t>(width);
    file.height = static_cast<std::uint16_t>(height);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Pixel& color = pixels[std::size_t(y) * width + x];
            file.pixelData.insert(file.pixelData.end(), {color.blue, color.green, color.red});
        }
    }
    return file;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

std::vector<Pixel> pixelsOfOutput(const std::vector<std::uint8_t>& file) {
    std::vector<Pixel> pixels;
    for (std::size_t offset = 18; offset + 3 < file.size(); offset += 4) {
        pixels.emplace_back(file[offset + 2], file[offset + 1], file[offset], file[offset + 3]);
    }
    return pixels;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pixsmooth-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RunResult runTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const RunOptions& options) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.outputReaderGone) {
        close(pipeFds[0]);
    }
    const pid_t child = fork();
    if (child == 0) {
        if (!options.outputReaderGone) {
            close(pipeFds[0]);
        }
        execTool(folder, arguments, options, pipeFds[1]);
    }
    close(pipeFds[1]);
    RunResult result;
    if (options.outputReaderGone) {
        int status = 0;
        waitpid(child, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return result;
    }
    char buffer[4096];
    for (ssize_t count; (count = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

RunResult runToolAndSignal(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, int signal, int delayMs) {
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        execTool(folder, arguments, {}, devNull);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace testing_support
