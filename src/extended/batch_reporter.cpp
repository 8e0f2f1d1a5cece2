// SPDX-License-Identifier: MIT
#include "extended/batch_reporter.hpp"

#include "extended/notices.hpp"
#include "extended/shown_text.hpp"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace batch {
namespace {

// Asked at each update, so that the line follows a resized window; 0
// when unknown.
std::size_t terminalColumns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The line within the terminal's width, so that it never wraps and each
// update overwrites the last. One column stays free: a line that fills
// the last column leaves the cursor there, where clearing to the end of
// the line would take its last character.
std::string fitted(const std::string& counter, const std::string& shown) {
    const std::size_t columns = terminalColumns();
    if (columns == 0) {
        return counter + shown;
    }
    const std::size_t room = columns - 1;
    if (counter.size() >= room) {
        return counter.substr(0, room);
    }
    return counter + lastColumns(shown, room - counter.size());
}

} // namespace

Reporter::Reporter(std::size_t jobCount, bool showProgress, bool printsSummary)
    : outcomes_(jobCount), showProgress_(showProgress && jobCount > 1),
      printsSummary_(printsSummary), width_(std::to_string(jobCount).size()) {}

void Reporter::finished(std::size_t index, Outcome outcome, const std::vector<Job>& jobs) {
    const std::lock_guard lock(mutex_);
    outcomes_[index] = std::move(outcome);
    while (reported_ < outcomes_.size() && outcomes_[reported_]) {
        report(*outcomes_[reported_], jobs[reported_]);
        outcomes_[reported_].reset();
        ++reported_;
    }
}

std::pair<std::size_t, std::size_t> Reporter::end() {
    clearProgress();
    if (printsSummary_) {
        const std::string summary =
            written_ == 1 ? noticeText(Notice::SummaryOne, {std::to_string(failed_)})
                          : noticeText(Notice::SummaryMany,
                                       {std::to_string(written_), std::to_string(failed_)});
        std::fprintf(stderr, "pixsmooth: %s\n", summary.c_str());
    }
    return {written_, failed_};
}

void Reporter::report(const Outcome& outcome, const Job& job) {
    (outcome.written ? written_ : failed_) += 1;
    if (!outcome.messages.empty()) {
        clearProgress();
        std::fputs(outcome.messages.c_str(), stderr);
    }
    if (showProgress_) {
        drawProgress(job.shown);
    }
}

void Reporter::drawProgress(const std::string& shown) {
    const auto now = std::chrono::steady_clock::now();
    if (reported_ + 1 < outcomes_.size() && progressVisible_ &&
        now - lastDrawn_ < std::chrono::milliseconds(50)) {
        return;
    }
    lastDrawn_ = now;
    std::string count = std::to_string(reported_ + 1);
    count.insert(0, width_ - count.size(), ' ');
    const std::string counter = "[" + count + "/" + std::to_string(outcomes_.size()) + "] ";
    const std::string line = fitted(counter, shown);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    progressVisible_ = true;
}

void Reporter::clearProgress() {
    if (progressVisible_) {
        std::fputs("\r\033[K", stderr);
        progressVisible_ = false;
    }
}
} // namespace batch
