// SPDX-License-Identifier: MIT
#include "core/StreamRecord.h"
#include "core/TStrings.h"

#include <gtest/gtest.h>

namespace {

// Line is a C string, so a case cannot hold a NUL byte. The expected fields are texts, Viewers
// included, since the split converts nothing to a number.
struct TSplitCase
{
    const char* Line;
    const char* Name;
    const char* Viewers;
    const char* Available;
    bool IsAvailable;
};

class SplitStreamRecordTest : public testing::TestWithParam<TSplitCase>
{
};

TEST_P(SplitStreamRecordTest, SplitsByTabAndTestsAvailabilityExactly)
{
    const auto& c = GetParam();
    const auto record = SplitStreamRecord(c.Line);
    EXPECT_EQ(record.Name, c.Name);
    EXPECT_EQ(record.Viewers, c.Viewers);
    EXPECT_EQ(record.Available, c.Available);
    EXPECT_EQ(record.IsAvailable(), c.IsAvailable);
}

// Only a tab separates: text after a third tab is dropped, and missing fields are empty. Available
// must be exactly "1", so " 1", "01" and "1\r" are kept as they came but do not count as
// available.
INSTANTIATE_TEST_SUITE_P(Records, SplitStreamRecordTest,
    testing::Values(TSplitCase { "news\t5\t1", "news", "5", "1", true },
        TSplitCase { "news\t5\t1\tmore\ttext", "news", "5", "1", true },
        TSplitCase { "news\t5\t0", "news", "5", "0", false },
        TSplitCase { "news\t5", "news", "5", "", false },
        TSplitCase { "news", "news", "", "", false }, TSplitCase { "", "", "", "", false },
        TSplitCase { "\t\t", "", "", "", false },
        TSplitCase { "n\tmany\t 1", "n", "many", " 1", false },
        TSplitCase { "n\t1\t1 ", "n", "1", "1 ", false },
        TSplitCase { "n\t1\t01", "n", "1", "01", false },
        TSplitCase { "n\t1\ttrue", "n", "1", "true", false },
        TSplitCase { "a\rb\t\t1\r", "a\rb", "", "1\r", false }));

TEST(TStringsTest, KeepsOrderDuplicatesEmptyEntriesAndBytes)
{
    TStrings list;
    // The length is given because a string built from the literal alone would end at the NUL,
    // after one byte.
    const std::string binary("\xff\x00\xfe", 3);
    for (const std::string_view s : { std::string_view("b"), std::string_view(""),
             std::string_view("b"), std::string_view(binary) })
        list.Add(s);
    // The count must hold before the entries are indexed, so a failure stops the test here.
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list[0], "b");
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[2], "b");
    EXPECT_EQ(list[3], binary);

    // The copy must own its entries: clearing the source leaves all four in it.
    TStrings copy = list;
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(copy.Count(), 4u);
    EXPECT_EQ(copy[3], binary);
}

} // namespace
