// SPDX-License-Identifier: MIT
#include "driver/command_line.hpp"
#include "state/failure.hpp"
#include "test_support.hpp"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

std::string manualPageSource() {
    std::ifstream stream(PIXSMOOTH_SOURCE_DIR "/docs/pixsmooth.1");
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The words of a message up to the name it is given, which the page shows as
// a placeholder.
std::string fixedPart(const std::string& message, const std::string& name) {
    const auto end = name.empty() ? message.find('\n') : message.find(name);
    return message.substr(0, end);
}

// Every message that ends a one-argument run, taken from the code. The values
// after None are walked until the first that has no reason, so a failure
// added later is checked without touching this test; failures that only the
// other interface meets have no line of their own.
std::vector<std::string> failureMessages() {
    constexpr std::string_view path = "some/file";
    std::vector<std::string> messages;
    for (int value = static_cast<int>(Failure::None) + 1;; ++value) {
        const auto failure = static_cast<Failure>(value);
        if (pixsmooth::describe(failure).empty()) {
            return messages;
        }
        const std::string message = failureMessage(failure, path);
        if (message.empty()) {
            continue;
        }
        const bool namesFile = message.find(path) != std::string::npos;
        messages.push_back(fixedPart(message, namesFile ? std::string(path) : std::string()));
    }
}

// The one message that does not end the run comes from the writer; a run
// without a result/ folder prints it.
std::string saveFailureMessage() {
    TemporaryFolder folder;
    writeFile(folder.path() / "pic.tga", tgaOf(1, 1, {Pixel(1, 2, 3)}).bytes());
    const RunResult run = runTool(folder.path(), {"pic.tga"});
    return fixedPart(run.output, "result/pic");
}

TEST(ManualPage, ListsEveryMessageAsPrinted) {
    const std::string page = manualPageSource();
    ASSERT_FALSE(page.empty());
    std::vector<std::string> messages = failureMessages();
    ASSERT_FALSE(messages.empty());
    messages.push_back(saveFailureMessage());
    for (const std::string& message : messages) {
        ASSERT_FALSE(message.empty());
        EXPECT_NE(page.find(message), std::string::npos) << "not in the manual page: " << message;
    }
}

// The long options of --help, which lists the tool's table of options: each
// option's line starts, after some spaces, with a dash.
std::vector<std::string> longOptions() {
    std::vector<std::string> options;
    std::istringstream help(helpText());
    for (std::string line; std::getline(help, line);) {
        const auto first = line.find_first_not_of(' ');
        const auto start = line.find("--");
        if (line.starts_with("  ") && first != std::string::npos && line[first] == '-' &&
            start != std::string::npos) {
            options.push_back(line.substr(start, line.find_first_of("= ", start) - start));
        }
    }
    return options;
}

// Whether `text` holds `word` followed by anything but a letter or a dash.
bool holdsWord(const std::string& text, const std::string& word) {
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const auto after = at + word.size();
        if (after == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '-')) {
            return true;
        }
    }
    return false;
}

TEST(ManualPage, DescribesEveryOption) {
    const std::string page = manualPageSource();
    const auto sectionStart = page.find(".SH OPTIONS\n");
    ASSERT_NE(sectionStart, std::string::npos);
    const std::string section =
        page.substr(sectionStart, page.find(".SH ", sectionStart + 1) - sectionStart);
    const std::vector<std::string> options = longOptions();
    ASSERT_FALSE(options.empty());
    for (const std::string& option : options) {
        // The page writes each dash as \-.
        std::string written;
        for (const char c : option) {
            written += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        EXPECT_TRUE(holdsWord(section, written)) << "not under OPTIONS: " << option;
    }
}

} // namespace
