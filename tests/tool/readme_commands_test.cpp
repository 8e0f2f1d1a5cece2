// SPDX-License-Identifier: MIT
// The README's commands, run as a reader would run them: every sh block but
// one after a "<!-- not run: ... -->" comment, its commands one after the
// other in a folder of its own, with the built tool as `pixsmooth`. A command
// followed by "# writes A, B and C" must write those files, as pictures.
#include "test_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pixsmooth/pixsmooth.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path sourceDir = PIXSMOOTH_SOURCE_DIR;

std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream stream(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct Line {
    int number = 0; // counted from 1
    std::string text;
};

struct Block {
    int firstLine = 0; // the opening fence's
    std::string language;
    bool run = true; // false after a "not run" comment
    std::vector<Line> lines;
};

// The fenced blocks of a Markdown text, each with the language its fence
// names.
std::vector<Block> fencedBlocks(const std::vector<std::string>& lines) {
    std::vector<Block> blocks;
    bool inside = false;
    std::string previous; // the last line before a fence that is not blank
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("```")) {
            if (!inside) {
                blocks.push_back(
                    {int(i) + 1, line.substr(3), !previous.starts_with("<!-- not run:"), {}});
            }
            inside = !inside;
            previous = line;
        } else if (inside) {
            blocks.back().lines.push_back({int(i) + 1, line});
        } else if (!line.empty()) {
            previous = line;
        }
    }
    return blocks;
}

struct Command {
    int line = 0;
    std::string text;
    std::vector<std::string> writes;
};

// The files after "writes" in a comment "writes A, B and C".
std::vector<std::string> writtenFiles(const std::string& comment) {
    constexpr std::string_view word = "writes ";
    if (!comment.starts_with(word)) {
        return {};
    }
    std::string list = comment.substr(word.size());
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    std::vector<std::string> files;
    for (std::string file; words >> file;) {
        if (file != "and") {
            files.push_back(file);
        }
    }
    return files;
}

// A block's commands, its comment lines and blank lines left out; what follows
// " # " on a line is the command's comment.
std::vector<Command> commandsOf(const Block& block) {
    std::vector<Command> commands;
    for (const auto& [number, line] : block.lines) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const auto comment = line.find(" # ");
        std::string text = line.substr(0, comment);
        text.erase(text.find_last_not_of(' ') + 1);
        const std::string remark =
            comment == std::string::npos ? "" : line.substr(line.find_first_not_of("# ", comment));
        commands.push_back({number, text, writtenFiles(remark)});
    }
    return commands;
}

// sheet.png: a sprite sheet of 2 x 2 ghosts of 16 x 16 pixels.
void prepareSheet(const fs::path& ghost, const fs::path& sheetPath) {
    const pixsmooth::Result<pixsmooth::Image> sprite = pixsmooth::load(ghost.string());
    ASSERT_TRUE(sprite.ok()) << pixsmooth::failureText(sprite);
    const int side = sprite.value.width;
    pixsmooth::Image sheet{2 * side, 2 * side, {}};
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            sheet.pixels.push_back(sprite.value.pixels[std::size_t((y % side) * side + x % side)]);
        }
    }
    ASSERT_TRUE(pixsmooth::save(sheetPath.string(), sheet, pixsmooth::Format::Png).ok());
}

// The pictures the README's commands name, from the examples of the
// repository.
void preparePictures(const fs::path& folder) {
    const fs::path ghost = sourceDir / "examples/ghost.png";
    const fs::path mushroom = sourceDir / "examples/mushroom.tga";
    const std::vector<std::pair<fs::path, fs::path>> copies = {
        {ghost, "sprite.png"},
        {mushroom, "hero.tga"},
        {mushroom, "sprites/hero.tga"},
        {ghost, "sprites/npc/ghost.png"},
        {ghost, "examples/ghost.png"},
        {mushroom, "examples/mushroom.tga"},
        {sourceDir / "examples/orb.png", "examples/orb.png"},
    };
    for (const auto& [from, to] : copies) {
        fs::create_directories((folder / to).parent_path());
        fs::copy_file(from, folder / to);
    }
    prepareSheet(ghost, folder / "sheet.png");
}

struct ShellRun {
    int exitCode = -1;
    std::string errors;
};

// Runs `command` with sh in `folder`, the built tool first on the PATH and
// standard input empty, so that a command waiting for input ends at once.
ShellRun runInShell(const fs::path& folder, const std::string& command) {
    const fs::path script = folder.parent_path() / "command.sh";
    const fs::path errors = folder.parent_path() / "errors";
    std::ofstream(script) << command << "\n";
    const std::string toolFolder = fs::path(PIXSMOOTH_EXECUTABLE).parent_path().string();
    const std::string line = "cd '" + folder.string() + "' && PATH='" + toolFolder +
                             "':\"$PATH\" sh '" + script.string() + "' </dev/null 2>'" +
                             errors.string() + "'";
    const int status = std::system(line.c_str());
    const auto text = testing_support::readFile(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

void expectWrittenPicture(const fs::path& folder, const std::string& file,
                          const std::string& where) {
    ASSERT_TRUE(fs::is_regular_file(folder / file)) << where << ": no " << file;
    const auto loaded = pixsmooth::load((folder / file).string());
    EXPECT_TRUE(loaded) << where << ": " << file << ": " << pixsmooth::failureText(loaded);
}

void runBlock(const Block& block) {
    testing_support::TemporaryFolder scratch;
    const fs::path folder = scratch.path() / "work";
    preparePictures(folder);
    for (const Command& command : commandsOf(block)) {
        const std::string where = "README.md:" + std::to_string(command.line) + ": " + command.text;
        for (const std::string& file : command.writes) {
            ASSERT_FALSE(fs::exists(folder / file)) << where << ": " << file << " is there before";
        }
        const ShellRun run = runInShell(folder, command.text);
        ASSERT_EQ(run.exitCode, 0) << where << "\n" << run.errors;
        for (const std::string& file : command.writes) {
            expectWrittenPicture(folder, file, where);
        }
    }
}

std::vector<std::string> readme() {
    return linesOf(sourceDir / "README.md");
}

TEST(Readme, EveryCommandWritesWhatItSays) {
    const std::vector<Block> blocks = fencedBlocks(readme());
    bool ranOne = false;
    for (const Block& block : blocks) {
        // Other names of the shell would leave a block out of this test.
        for (const char* shell : {"bash", "shell", "console", "zsh"}) {
            EXPECT_NE(block.language, shell)
                << "README.md:" << block.firstLine << ": fence it as sh so that it runs here";
        }
        if (block.language == "sh" && block.run) {
            runBlock(block);
            ranOne = true;
        }
    }
    EXPECT_TRUE(ranOne) << "no sh block in the README";
}

// The README's CMake lines are those the library's consumer is built with.
TEST(Readme, CMakeLinesAreTheConsumers) {
    const std::vector<std::string> consumer = linesOf(sourceDir / "tests/consumer/CMakeLists.txt");
    bool foundOne = false;
    for (const Block& block : fencedBlocks(readme())) {
        if (block.language != "cmake") {
            continue;
        }
        for (const auto& [number, line] : block.lines) {
            // The README's program is "app", the consumer's "consumer".
            std::string expected = line;
            if (const auto app = expected.find("(app "); app != std::string::npos) {
                expected.replace(app, 5, "(consumer ");
            }
            EXPECT_NE(std::find(consumer.begin(), consumer.end(), expected), consumer.end())
                << "README.md:" << number << ": not in tests/consumer: " << line;
            foundOne = true;
        }
    }
    EXPECT_TRUE(foundOne) << "no cmake block in the README";
}

} // namespace
