// SPDX-License-Identifier: MIT
#include "extended/batch_reporter.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using batch::Job;
using batch::Outcome;

std::vector<Job> jobsShown(const std::vector<std::string>& names) {
    std::vector<Job> jobs(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        jobs[i].shown = names[i];
    }
    return jobs;
}

// What `report` prints on standard error.
template <typename Report> std::string printedBy(const Report& report) {
    testing::internal::CaptureStderr();
    report();
    return testing::internal::GetCapturedStderr();
}

// Jobs finishing in the order 3, 1, 2 are reported in the order 1, 2, 3:
// each as soon as those before it are.
TEST(Reporter, ReportsInTheJobsOrderWhateverOrderTheyFinishIn) {
    const std::vector<Job> jobs = jobsShown({"a.tga", "b.tga", "c.tga"});
    batch::Reporter reporter(jobs.size(), false, true);
    EXPECT_EQ(printedBy([&] {
                  reporter.finished(2, {false, "pixsmooth: c.tga: third\n"}, jobs);
              }),
              "");
    EXPECT_EQ(printedBy([&] {
                  reporter.finished(0, {true, "pixsmooth: a.tga: first\n"}, jobs);
              }),
              "pixsmooth: a.tga: first\n");
    EXPECT_EQ(printedBy([&] {
                  reporter.finished(1, {true, {}}, jobs);
              }),
              "pixsmooth: c.tga: third\n");
    std::pair<std::size_t, std::size_t> counts;
    EXPECT_EQ(printedBy([&] { counts = reporter.end(); }),
              "pixsmooth: 2 pictures written, 1 failed\n");
    EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{2, 1}));
}

// Standard error is no terminal here, so the line is not cut to a width.
// The last job's line is drawn however soon it follows the one before.
TEST(Reporter, DrawsTheProgressLineAndClearsItForMessagesAndAtTheEnd) {
    const std::vector<Job> jobs = jobsShown({"a.tga", "b.tga"});
    batch::Reporter reporter(jobs.size(), true, true);
    const std::string printed = printedBy([&] {
        reporter.finished(0, {true, {}}, jobs);
        reporter.finished(1, {false, "pixsmooth: b.tga: failed\n"}, jobs);
        reporter.end();
    });
    EXPECT_EQ(printed, "\r[1/2] a.tga\033[K"
                       "\r\033[Kpixsmooth: b.tga: failed\n"
                       "\r[2/2] b.tga\033[K"
                       "\r\033[Kpixsmooth: 1 picture written, 1 failed\n");
}

} // namespace
