// SPDX-License-Identifier: MIT
#include "test_support.hpp"

#include "png/png_codec.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pixsmooth::detail;

// Builds TGA and PNG bytes for the tests, runs the tool as a child process, and offers plain
// versions of library work to compare with. A run starts in runTool, which makes the pipes or
// terminals, forks, and lets the child become the tool in execTool. The parent must then close its
// copies of the child's ends, feed the input on a second thread and drain both outputs before it
// collects the exit status. TGA files are laid out field by field, while the PNG is a real encoded
// picture with its header patched.
void pixsmooth::PrintTo(const Pixel& pixel, std::ostream* out) {
    *out << '(' << int{pixel.red} << ',' << int{pixel.green} << ',' << int{pixel.blue} << ','
         << int{pixel.alpha} << ')';
}

namespace testing_support {

namespace {

// Low byte first, the order of a TGA header: 0x0102 becomes 02 01.
void append16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Sets the soft and the hard limit alike. It is called in the child after the fork, so the test's
// own limits stay as they were.
void limitResource(int resource, long long limit) {
    const rlimit value{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(resource, &value);
}

// The descriptors the tool gets as its standard input, output and error.
struct ChildStreams {
    int input;
    int output;
    int errors;
    std::optional<int> closed = std::nullopt; // the one it gets closed instead
};

// Runs in the child and does not come back: either execv replaces the process or _exit ends it,
// without flushing stdio buffers or running exit handlers inherited from the test.
[[noreturn]] void execTool(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, const RunOptions& options,
                           const ChildStreams& streams) {
    // Copies made by dup2 onto another number lose the close-on-exec flag, so the standard
    // descriptors survive execv while the originals from makePipe and makeTerminal go.
    dup2(streams.input, STDIN_FILENO);
    dup2(streams.output, STDOUT_FILENO);
    dup2(streams.errors, STDERR_FILENO);
    // Must follow the dup2 calls, which would open the descriptor again.
    if (streams.closed) {
        close(*streams.closed);
    }
    if (chdir(folder.c_str()) != 0) {
        _exit(127);
    }
    // The tool's own handling of these signals is under test: start it with
    // their default actions whatever the test runner had.
    std::signal(SIGXFSZ, SIG_DFL);
    // runTool ignores SIGPIPE in the test process, and an ignored signal stays ignored across
    // exec.
    std::signal(SIGPIPE, SIG_DFL);
    // Resource limits outlive execv, so setting them here binds the tool itself.
    if (options.fileSizeLimit) {
        limitResource(RLIMIT_FSIZE, *options.fileSizeLimit);
    }
    if (options.addressSpaceLimit) {
        limitResource(RLIMIT_AS, *options.addressSpaceLimit);
    }
    std::vector<char*> argv;
    std::string program = PIXSMOOTH_EXECUTABLE;
    argv.push_back(program.data());
    // execv takes pointers to writable characters, so the constant arguments are copied; the
    // copies must not be resized once their pointers are taken.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv has failed; the test then sees exit code 127.
    _exit(127);
}

// A pipe whose descriptors are closed on exec, so that the tool holds only
// the ends it was given.
std::array<int, 2> makePipe() {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    return fds;
}

// A pseudo-terminal: the master to read from and the slave for the tool, of
// `columns` columns (0: unset).
std::array<int, 2> makeTerminal(unsigned short columns) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt, in this order.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    if (columns != 0) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &size);
    }
    return {master, slave};
}

// Reads each of `fds` that is open (not -1) until it ends (a terminal's
// master ends with EIO once the tool has closed it), appending to `texts`.
void readAll(std::array<int, 2> fds, std::array<std::string*, 2> texts) {
    // poll skips negative descriptors, so a finished stream keeps its slot as -1 and index i still
    // matches texts[i].
    std::array<pollfd, 2> polls = {pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0}};
    char buffer[4096];
    // Both streams are drained together: a tool blocked on a full error pipe would otherwise never
    // finish its output.
    while (polls[0].fd >= 0 || polls[1].fd >= 0) {
        if (poll(polls.data(), polls.size(), -1) < 0) {
            // After a failed poll, as when a signal interrupts it, revents says nothing useful, so
            // wait again.
            continue;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            // Any event leads to a read, a hang-up too: that is how the end of a stream is
            // noticed.
            if (polls[i].fd < 0 || polls[i].revents == 0) {
                continue;
            }
            const ssize_t count = read(polls[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                close(polls[i].fd);
                polls[i].fd = -1;
            }
        }
    }
}

// Writes `input` into `fd` on a thread of its own, so that a tool that
// writes before it has read everything cannot block the test; closes `fd`.
std::thread feed(int fd, const std::string& input) {
    // Holds `input` by reference, so the caller must keep the string alive until it has joined the
    // thread.
    return std::thread([fd, &input] {
        for (std::size_t written = 0; written < input.size();) {
            const ssize_t count = write(fd, input.data() + written, input.size() - written);
            // With SIGPIPE ignored by runTool, writing to a tool that closed its input returns -1
            // here and ends the feeding.
            if (count <= 0) {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        // Gives the tool its end of input; without it a tool reading to the end would wait for
        // ever.
        close(fd);
    });
}

} // namespace

// Writes an 18-byte header, then the image ID, colour map and pixel data. Lengths in the header
// are not matched against the vectors, which lets a test claim more than it supplies.
std::vector<std::uint8_t> TgaFile::bytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(imageId.size()));
    bytes.push_back(colorMapType);
    bytes.push_back(imageType);
    append16(bytes, colorMapFirst);
    append16(bytes, colorMapLength);
    bytes.push_back(colorMapEntrySize);
    // The two origin coordinates, always zero here.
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

// Needs at least width x height pixels and drops their alpha. For 2 x 2 the pixels are written in
// the order 2, 3, 0, 1, each as blue, green, red.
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
    // Pixels start right after the 18-byte header, so the file must have no image ID or colour
    // map. A 26-byte file gives two pixels, at 18 and 22; an incomplete last one is left out.
    for (std::size_t offset = 18; offset + 3 < file.size(); offset += 4) {
        pixels.emplace_back(file[offset + 2], file[offset + 1], file[offset], file[offset + 3]);
    }
    return pixels;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pixsmooth-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the pattern is the folder's name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error-code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RunResult runTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const RunOptions& options, const ToolStreams& streams) {
    // A tool that stops reading its input must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const auto input = makePipe();
    auto output = streams.outputToTerminal ? makeTerminal(0) : makePipe();
    const auto errors =
        streams.errorsToTerminal ? makeTerminal(streams.terminalColumns) : makePipe();
    // Closed before the fork, so no process holds the reading end when the tool writes. The -1
    // makes readAll pass over this stream.
    if (options.outputReaderGone) {
        close(output[0]);
        output[0] = -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        execTool(folder, arguments, options, {input[0], output[1], errors[1], streams.closed});
    }
    // While the test still held the writing ends, readAll would not see the streams end.
    for (const int fd : {input[0], output[1], errors[1]}) {
        close(fd);
    }
    std::thread feeder = feed(input[1], streams.input);
    RunResult result;
    // Returns once both streams have ended, while the feeder thread keeps supplying input.
    readAll({output[0], errors[0]}, {&result.output, &result.errors});
    feeder.join();
    int status = 0;
    rusage usage{};
    // wait4 gives the resource use of this one child along with its status.
    wait4(child, &status, 0, &usage);
    result.peakKib = usage.ru_maxrss;
    // A tool killed by a signal has exit code -1 and the signal's number; one that exited has
    // signal 0.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Captures nothing: input and output are /dev/null and errors go to the test's own standard error,
// so the result holds just the exit code and signal.
RunResult runToolAndSignal(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, int signal, int delayMs,
                           bool hideProc) {
    const pid_t child = fork();
    if (child == 0) {
        // An empty /proc, in a mount namespace of the child's own.
        if (hideProc && (unshare(CLONE_NEWNS) != 0 ||
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                         mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
            // Mounts were made private before /proc was covered, so that the change does not
            // spread to the test's own namespace.
            _exit(cannotHideProc);
        }
        const int devNull = open("/dev/null", O_RDWR);
        execTool(folder, arguments, {}, {devNull, devNull, STDERR_FILENO});
    }
    // The delay counts from the fork, so it includes the tool's start-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // A child that has already ended keeps its process number until waitpid, so the signal cannot
    // hit an unrelated process.
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

int findOrAddColor(Palette& palette, Pixel color) {
    for (int i = 0; i < palette.count; ++i) {
        if (packedRgb(color) == packedRgb(palette.colors[i])) {
            return i;
        }
    }
    // Tested after the search, so a full palette still finds the colours it has.
    if (palette.count == maxPaletteSize) {
        return paletteFull;
    }
    // The whole colour, so that the palette also knows its alpha.
    palette.colors[palette.count] = color;
    return palette.count++;
}

std::uint32_t filterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                          const BlendTables& tables) {
    return packedRgb(blendPixel(p, rowStride, step, tables));
}

namespace {

// The CRC-32 of PNG chunks, bit by bit, starting from all ones and inverted at the end.
std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied just for set bits.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

} // namespace

// A PNG file whose header announces `width` x `height` pixels, with the
// image data of a 1 x 1 picture: the header alone must refuse it.
std::vector<std::uint8_t> pngHeaderOf(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> file = png::encodePng(Image{1, 1, {Pixel(1, 2, 3)}}).value;
    // Eight signature bytes and four length bytes put the chunk type at 12, width at 16 and height
    // at 20; type and 13 data bytes end at 29, where the checksum stands.
    constexpr std::size_t typeAt = 12;
    constexpr std::size_t crcAt = 29;
    for (int i = 0; i < 4; ++i) {
        // High byte first: a width of 300 is stored as 00 00 01 2C.
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // Covers the 4-byte type and 13 data bytes, and must follow the patching of both sizes.
    const auto crc = crcOf(file.data() + typeAt, 17);
    for (int i = 0; i < 4; ++i) {
        file[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

std::vector<pixsmooth::Pixel> diagonalBands(int width, int height) {
    const std::array colors = {pixsmooth::Pixel(250, 240, 200), pixsmooth::Pixel(40, 60, 160),
                               pixsmooth::Pixel(200, 30, 30)};
    std::vector<pixsmooth::Pixel> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // In row 0, x = 0 to 2 take colour 0, 3 to 5 colour 1 and 6 to 8 colour 2; each row
            // down moves the bands two pixels left.
            pixels.push_back(colors[std::size_t((x + 2 * y) / 3 % 3)]);
        }
    }
    return pixels;
}

std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

std::optional<std::string> commandOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), count);
    }
    // pclose returns the wait status, so a command ended by a signal gives nothing too, and the
    // text read so far is dropped.
    return pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

std::vector<pixsmooth::detail::BlendLanes> blendLanesHere() {
    using pixsmooth::detail::BlendLanes;
    std::vector<BlendLanes> lanes;
    // The order of this list is the order of the result, with unsupported kinds left out.
    for (const BlendLanes kind : {BlendLanes::portable, BlendLanes::sse2, BlendLanes::avx2}) {
        if (pixsmooth::detail::canBlendWith(kind)) {
            lanes.push_back(kind);
        }
    }
    return lanes;
}

} // namespace testing_support
