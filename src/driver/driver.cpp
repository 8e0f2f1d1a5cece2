/*
 * Runs the command-line tool for one picture: checks the argument, loads the picture, processes it
 * and saves it twice, as loaded and filtered. The steps hand the picture on through program-wide
 * variables such as imageWidth, sourcePixels and resultPixels, so their order matters. A failure
 * seen here goes to endRun, which ends the process.
 */
#include "driver/driver.hpp"

#include "driver/pipeline.hpp"
#include "filter/filter_pass.hpp"
#include "state/state.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

bool canOpenForReading(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

} // namespace

void endRun(Failure failure, std::string_view path) {
    std::fputs(failureMessage(failure, path).c_str(), stdout);
    std::exit(0);
}

std::string baseNameOf(std::string_view argument) {
    const auto lastSlash = argument.rfind('/');
    const auto componentStart = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    const auto lastDot = argument.rfind('.');
    if (lastDot == std::string_view::npos || lastDot < componentStart) {
        return std::string(argument);
    }
    // Folders stay in the name: "a/b.tga" gives "a/b", so runDriver builds "result/a/b" from it.
    return std::string(argument.substr(0, lastDot));
}

int runDriver(int argc, char** argv) {
    if (argc != 2) {
        endRun(Failure::Usage);
    }
    if (!canOpenForReading(argv[1])) {
        endRun(Failure::CannotRead, argv[1]);
    }
    baseName = baseNameOf(argv[1]);

    loadTga();
    // The thread count depends on the picture's size, so it is worked out only after loading.
    if (const Failure failure = processLoadedPicture(filterThreadCount(imageWidth, imageHeight));
        failure != Failure::None) {
        endRun(failure);
    }

    const std::string fullname = "result/" + baseName;
    const std::array<SaveRequest, 2> saves = {SaveRequest{fullname, sourcePixels},
                                              SaveRequest{fullname + "_filtered", resultPixels}};
    saveTga(imageWidth, imageHeight, saves);
    return 0;
}
