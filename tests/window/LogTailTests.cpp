// SPDX-License-Identifier: MIT
#include "window/LogTail.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A pane that does what the drops say, as a face does.
std::vector<std::string> Show(TLogTail& tail, int lines)
{
    std::vector<std::string> pane;
    for (int line = 1; line <= lines; ++line) {
        pane.push_back(std::to_string(line));
        // The tail is asked once for each line, after that line is in the pane, so a drop is
        // counted against a pane that already holds it.
        if (const auto drop = tail.Added()) {
            EXPECT_LE(drop->Lines, pane.size());
            pane.erase(pane.begin(), pane.begin() + std::ptrdiff_t(drop->Lines));
            pane.insert(pane.begin(), drop->Notice);
        }
    }
    return pane;
}

TEST(LogTail, ThePaneKeepsTheLatestLinesAndItsFirstLineCountsTheRest)
{
    const struct
    {
        int Shown;
        std::vector<std::string> Pane;
    } cases[] = {
        { 13, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13" } },
        { 14,
            { "(4 earlier lines are not shown: the log keeps the last 10, History every change)",
                "5", "6", "7", "8", "9", "10", "11", "12", "13", "14" } },
        // The second drop takes the first's notice with it and counts every line dropped.
        { 18,
            { "(8 earlier lines are not shown: the log keeps the last 10, History every change)",
                "9", "10", "11", "12", "13", "14", "15", "16", "17", "18" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        // A tail carries its count from call to call, so each case starts with a new one.
        TLogTail tail(10, 3);
        EXPECT_EQ(Show(tail, c.Shown), c.Pane);
    }
    TLogTail tail(10, 3);
    const auto pane = Show(tail, 20000);
    // The fullest pane between drops is the notice, the 10 kept lines and 3 more.
    EXPECT_LE(pane.size(), 14u);
    EXPECT_EQ(pane.back(), "20000");
}

} // namespace
