/*
 * Runs the tool on a small picture whose results cannot be saved, and checks that both failed
 * saves are reported and the files on disk stay as they were. Each test starts from a temporary
 * folder with the input in it, shapes `result` there, runs the tool and compares output and files.
 * Saves fail through an unusable folder or through a file size limit computed from the output's
 * known size.
 */
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

constexpr int pictureWidth = 32;
constexpr int pictureHeight = 32;
// An 18-byte header and four bytes a pixel: 18 + 4 x 1024 = 4114. The limits below are derived
// from it, so it must follow any change of the picture's size.
constexpr long long outputFileSize = 18 + 4LL * pictureWidth * pictureHeight;

std::vector<std::uint8_t> pictureFile() {
    std::vector<Pixel> pixels;
    for (int i = 0; i < pictureWidth * pictureHeight; ++i) {
        pixels.push_back(i % 7 == 0 ? Pixel(240, 200, 10) : Pixel(20, 30, 90));
    }
    return testing_support::tgaOf(pictureWidth, pictureHeight, pixels).bytes();
}

testing_support::RunOptions withFileSizeLimit(long long bytes) {
    testing_support::RunOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

// Both messages are expected, the plain picture's first: a failed first save must not keep the
// second from being tried.
std::string saveMessages(const std::string& outputBase) {
    return "Error, save not possible (" + outputBase + ")\n" + "Error, save not possible (" +
           outputBase + "_filtered)\n";
}

// Every regular file below `root` with its contents, to compare before and
// after a run.
std::map<std::string, std::vector<std::uint8_t>> filesBelow(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // Keys are relative to `root`, so tests can name files without the temporary path.
            // Directories are left out, so a new empty one would go unnoticed.
            files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

class FailingSave : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder.path() / "images");
        writeFile(folder.path() / "pic.tga", pictureFile());
        writeFile(folder.path() / "images/pic.tga", pictureFile());
    }

    testing_support::TemporaryFolder folder;
};

// `argument` is the input path given to the tool; `outputBase` is the path its messages must name,
// without extension, with the input's subfolder repeated below `result`.
struct UnusableFolder {
    const char* name;
    const char* argument;
    const char* outputBase;
    // Run in the test folder to spoil the output folder.
    void (*prepare)(const fs::path& folder);
};

const UnusableFolder unusableFolders[] = {
    {"ResultMissing", "pic.tga", "result/pic", [](const fs::path&) {}},
    {"ResultIsAFile", "pic.tga", "result/pic",
     [](const fs::path& folder) {
         writeFile(folder / "result", {'n', 'o', 't'});
     }},
    {"SubfolderMissing", "images/pic.tga", "result/images/pic",
     [](const fs::path& folder) { fs::create_directory(folder / "result"); }},
    {"SubfolderIsAFile", "images/pic.tga", "result/images/pic",
     [](const fs::path& folder) {
         fs::create_directory(folder / "result");
         writeFile(folder / "result/images", {'n', 'o', 't'});
     }},
};

TEST_F(FailingSave, UnusableOutputFolderGivesTwoMessagesAndNoFile) {
    for (const UnusableFolder& test : unusableFolders) {
        SCOPED_TRACE(test.name);
        // The cases share one folder: the file `result` left by ResultIsAFile would block the
        // directory that SubfolderMissing creates.
        fs::remove_all(folder.path() / "result");
        test.prepare(folder.path());
        // Taken after `prepare`, so that the files it plants count as already there.
        const auto before = filesBelow(folder.path());

        const auto run = testing_support::runTool(folder.path(), {test.argument});

        EXPECT_EQ(run.output, saveMessages(test.outputBase));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesBelow(folder.path()), before);
    }
}

// The limit cuts each save at a different point: in the header, in the pixel
// data, at the very last byte (left in the stream's buffer until the close).
const std::pair<const char*, long long> cutSaves[] = {
    {"InTheHeader", 10},
    {"InThePixelData", 18 + 1000},
    {"AtTheLastByte", outputFileSize - 1},
};

TEST_F(FailingSave, WriteCutShortLeavesNoFileAndKeepsTheOldOne) {
    const std::vector<std::uint8_t> oldOutput = {'o', 'l', 'd', ' ', 'g', 'o', 'o', 'd'};
    for (const auto& [name, limit] : cutSaves) {
        SCOPED_TRACE(name);
        fs::remove_all(folder.path() / "result");
        fs::create_directory(folder.path() / "result");
        // The filtered picture gets no old file, so one run checks both that an old file survives
        // and that no partial new one stays.
        writeFile(folder.path() / "result/pic.tga", oldOutput);

        const auto run =
            testing_support::runTool(folder.path(), {"pic.tga"}, withFileSizeLimit(limit));

        EXPECT_EQ(run.output, saveMessages("result/pic"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(filesBelow(folder.path() / "result"),
                  (std::map<std::string, std::vector<std::uint8_t>>{{"pic.tga", oldOutput}}));
    }
}

// With AtTheLastByte this pins the boundary: 4113 fails, 4114 passes. Two files of 4114 bytes
// pass, so the limit holds for each file, not their sum.
TEST_F(FailingSave, LimitOfExactlyTheFileSizeLetsBothSavesThrough) {
    fs::create_directory(folder.path() / "result");
    const auto run =
        testing_support::runTool(folder.path(), {"pic.tga"}, withFileSizeLimit(outputFileSize));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fs::file_size(folder.path() / "result/pic.tga"), std::uintmax_t(outputFileSize));
    EXPECT_EQ(fs::file_size(folder.path() / "result/pic_filtered.tga"),
              std::uintmax_t(outputFileSize));
}

} // namespace
