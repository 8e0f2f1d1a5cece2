// SPDX-License-Identifier: MIT
#include "state/failure.hpp"
#include "test_support.hpp"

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

} // namespace
