// SPDX-License-Identifier: MIT
#pragma once

#include "filter/pixel_blend.hpp"
#include "palette/palette.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

namespace pixsmooth {

// How a failed expectation shows a pixel: (red,green,blue,alpha).
void PrintTo(const Pixel& pixel, std::ostream* out);

} // namespace pixsmooth

namespace testing_support {

// Reference implementations, plain and slow, that the tests hold the
// library's fast code to.

// Index of `color` in `palette` by a linear search of its red, green and blue
// (alpha aside), appending it whole when new.
// Returns paletteFull when the colour is new and the palette already holds
// maxPaletteSize colours: what indexPixels gives each opaque pixel.
int findOrAddColor(Palette& palette, Pixel color);

// Every way of blending rows that this build and this processor have.
std::vector<pixsmooth::detail::BlendLanes> blendLanesHere();

// blendPixel as 0x00RRGGBB.
std::uint32_t filterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step,
                          const BlendTables& tables);

// Built with AddressSanitizer, which needs more address space than the tests
// that limit it leave.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizerBuild = true;
#else
inline constexpr bool addressSanitizerBuild = false;
#endif
#else
inline constexpr bool addressSanitizerBuild = false;
#endif

// A TGA file built field by field, so a test can forge any header; 24-bit
// true colour unless told otherwise. The fields stand in the header's order.
struct TgaFile {
    std::uint8_t imageType = 2;
    std::uint8_t colorMapType = 0;
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 24;
    std::uint8_t descriptor = 0;
    std::vector<std::uint8_t> imageId = {};
    std::vector<std::uint8_t> colorMap = {};
    std::vector<std::uint8_t> pixelData = {};

    std::vector<std::uint8_t> bytes() const;
};

// A file holding `pixels` (top row first) as the usual bottom-row-first TGA.
TgaFile tgaOf(int width, int height, const std::vector<Pixel>& pixels);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The pixels of a 32-bit top-row-first TGA file as the tool writes it.
std::vector<Pixel> pixelsOfOutput(const std::vector<std::uint8_t>& file);

// A fresh folder, removed with everything in it at the end of the test.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string output; // standard output
    std::string errors; // standard error
    int exitCode = -1;
    // The signal that ended the tool, 0 when it exited.
    int signal = 0;
    // The tool's peak resident set in KiB (ru_maxrss), counting the test's
    // own at the fork.
    long peakKib = 0;
};

struct RunOptions {
    // Largest file the tool may write, in bytes (RLIMIT_FSIZE).
    std::optional<long long> fileSizeLimit;
    // Largest address space, in bytes (RLIMIT_AS).
    std::optional<long long> addressSpaceLimit;
    // Standard output is a pipe whose reading end is closed.
    bool outputReaderGone = false;
};

// What the tool's standard streams are connected to.
struct ToolStreams {
    // What the tool reads on standard input.
    std::string input;
    // Standard error a pseudo-terminal instead of a pipe.
    bool errorsToTerminal = false;
    // Standard output a pseudo-terminal instead of a pipe.
    bool outputToTerminal = false;
    // The terminal's width in columns; 0 leaves it unset.
    unsigned short terminalColumns = 0;
    // A standard descriptor (0, 1 or 2) the tool starts with closed.
    std::optional<int> closed = std::nullopt;
};

// Runs the built tool with `arguments` in `folder`, feeds it `streams.input`
// and collects its standard output and standard error.
RunResult runTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const RunOptions& options = {}, const ToolStreams& streams = {});

// Runs the built tool like runTool and sends it `signal` after `delayMs`
// milliseconds, unless it has ended by then. With `hideProc` the tool sees an
// empty /proc (which needs root), so that it cannot write unnamed files and
// takes named temporary ones; exit code cannotHideProc when that failed.
inline constexpr int cannotHideProc = 126;
RunResult runToolAndSignal(const std::filesystem::path& folder,
                           const std::vector<std::string>& arguments, int signal, int delayMs,
                           bool hideProc = false);

// A PNG file whose header announces `width` x `height` pixels, with the
// image data of a 1 x 1 picture and a correct checksum: only the header can
// refuse it.
std::vector<std::uint8_t> pngHeaderOf(std::uint32_t width, std::uint32_t height);

// `width` x `height` pixels of diagonal bands of three colours, three pixels
// wide, whose edges all blend.
std::vector<pixsmooth::Pixel> diagonalBands(int width, int height);

// `text` in single quotes, for a shell's command line.
std::string shellQuoted(const std::string& text);

// The standard output of the shell `command`, or nothing when it does not
// exit with 0.
std::optional<std::string> commandOutput(const std::string& command);

} // namespace testing_support
