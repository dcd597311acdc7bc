// SPDX-License-Identifier: MIT
// The stream table's rules on plain data: rows from records, the "Available" rule and the
// availability request, with a stand-in for the admin thread's request fields.
#include "core/StreamTable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records every call in order, as the admin thread's accessors would see them.
struct TRequestFields
{
    bool Pending = false;
    std::string Stream;
    bool Available = false;
    // Calls holds one entry for each accessor call, in call order, so a test can check the whole
    // sequence and not only the values left at the end.
    std::vector<std::string> Calls;

    bool GetTogglePending()
    {
        Calls.push_back("GetTogglePending");
        return Pending;
    }
    void SetToggleStream(const std::string& name)
    {
        Calls.push_back("SetToggleStream");
        Stream = name;
    }
    void SetToggleAvailable(bool available)
    {
        Calls.push_back("SetToggleAvailable");
        Available = available;
    }
    void SetTogglePending(bool pending)
    {
        // The value becomes part of the entry, so raising the flag and lowering it can be told
        // apart in Calls.
        Calls.push_back(pending ? "SetTogglePending(true)" : "SetTogglePending(false)");
        Pending = pending;
    }
};

// One record and the texts its row must show. Viewers is text and not a number, because the field
// is passed on as received, even when it is "many" or "-3".
struct TRowCase
{
    std::string Record;
    std::string Name;
    std::string Viewers;
    std::string Available;
};

} // namespace

TEST(StreamTableTest, RowsShowTheRecordsFieldsAsReceived)
{
    // Only a third field of exactly "1" reads Yes; an empty field, "11" and " 1" all read No, and
    // a fourth field changes nothing. A record with too few tabs leaves the later fields empty,
    // and an empty record still makes a row.
    const std::vector<TRowCase> cases {
        { "news\t12\t1", "news", "12", "Yes" },
        { "news\t12\t0", "news", "12", "No" },
        { "news\t12\t", "news", "12", "No" },
        { "news\t12\t11", "news", "12", "No" },
        { "news\t12\t 1", "news", "12", "No" },
        { "news\t12\t1\tignored", "news", "12", "Yes" },
        { "name only", "name only", "", "No" },
        { "odd\tmany\t1", "odd", "many", "Yes" },
        { "", "", "", "No" },
        { std::string("caf\xE9\t-3\t1"), std::string("caf\xE9"), "-3", "Yes" },
    };
    TStrings records;
    for (const auto& item : cases)
        records.Add(item.Record);
    TStreamTable table;
    table.Assign(records);
    // This must stop the test on a mismatch, because the loop below takes its row indexes from the
    // cases and not from the table.
    ASSERT_EQ(table.Count(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Record);
        const TStreamRow row = table.Row(i);
        EXPECT_EQ(row.Name, cases[i].Name);
        EXPECT_EQ(row.Viewers, cases[i].Viewers);
        EXPECT_EQ(TStreamTable::AvailableText(row.Available), cases[i].Available);
    }
}

TEST(StreamTableTest, AssignKeepsACopyAndReplacesRowsAndFlips)
{
    TStreamTable table;
    {
        // The source list is changed after Assign and destroyed at the end of this block, so the
        // check of row 0 below passes only if the table holds its own copy.
        TStrings first = TStrings({ "a\t1\t1", "b\t2\t0" });
        table.Assign(first);
        first.Clear();
        first.Add("changed\t9\t0");
    }
    EXPECT_EQ(table.Row(0).Name, "a");
    table.FlipAvailable(0);
    EXPECT_FALSE(table.Row(0).Available);

    table.Assign(TStrings({ "c\t3\t1" }));
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Row(0).Name, "c");
    // Row 0 was flipped from Yes to No before this delivery. The new row 0 must show its own "1",
    // so a flip must not be carried over by row index.
    EXPECT_TRUE(table.Row(0).Available) << "a flip must not outlive its delivery";

    table.Assign(TStrings({}));
    EXPECT_EQ(table.Count(), 0u);
}

TEST(StreamTableTest, AvailableRuleFollowsTheSelectedRow)
{
    TStreamTable table;
    EXPECT_FALSE(AvailableUpdate(table, std::nullopt).Enabled);
    // Index 0 is a selection here, unlike nullopt, but the table has no row for it yet.
    EXPECT_FALSE(AvailableUpdate(table, 0).Enabled) << "empty list";

    table.Assign(TStrings({ "on\t1\t1", "off\t2\t0" }));
    const auto none = AvailableUpdate(table, std::nullopt);
    EXPECT_FALSE(none.Enabled);
    EXPECT_FALSE(none.Checked);
    const auto on = AvailableUpdate(table, 0);
    EXPECT_TRUE(on.Enabled);
    EXPECT_TRUE(on.Checked);
    const auto off = AvailableUpdate(table, 1);
    EXPECT_TRUE(off.Enabled);
    EXPECT_FALSE(off.Checked);
    EXPECT_FALSE(AvailableUpdate(table, 2).Enabled) << "a selection past the rows";
}

TEST(StreamTableTest, ExecuteRecordsNameAndValueBeforeRaisingTheFlagAndFlipsTheCell)
{
    TStreamTable table;
    // The length is given explicitly and counts seven bytes: three letters, E9, a space, 01 and
    // FF. The name must reach the request byte for byte, without being checked or converted as
    // text.
    const std::string name("caf\xE9 \x01\xFF", 7);
    TStrings records;
    records.Add("other\t0\t0");
    records.Add(name + "\t5\t1");
    table.Assign(records);
    TRequestFields thread;

    ASSERT_TRUE(AvailableExecute(table, 1, &thread));
    EXPECT_EQ(thread.Stream, name);
    EXPECT_FALSE(thread.Available) << "a row showing Yes asks for not available";
    EXPECT_TRUE(thread.Pending);
    // The name and the value have to be in place before the flag goes up, since a thread that sees
    // the flag raised may read both at once.
    EXPECT_EQ(thread.Calls,
        (std::vector<std::string> { "GetTogglePending", "SetToggleStream", "SetToggleAvailable",
            "SetTogglePending(true)" }));
    EXPECT_FALSE(table.Row(1).Available);
    EXPECT_FALSE(AvailableUpdate(table, 1).Checked);

    // While the request is pending nothing changes, neither the request nor the cell.
    thread.Calls.clear();
    // A marker value shows whether a refused call wrote the name anyway.
    thread.Stream = "unchanged";
    EXPECT_FALSE(AvailableExecute(table, 0, &thread));
    EXPECT_FALSE(AvailableExecute(table, 1, &thread));
    EXPECT_EQ(thread.Stream, "unchanged");
    EXPECT_FALSE(table.Row(1).Available);
    EXPECT_FALSE(table.Row(0).Available);
    // A refused call may look at the flag but must not touch any setter.
    for (const auto& call : thread.Calls)
        EXPECT_EQ(call, "GetTogglePending");

    // Once the thread has lowered the flag, the same row asks for the opposite value.
    thread.Pending = false;
    ASSERT_TRUE(AvailableExecute(table, 1, &thread));
    EXPECT_EQ(thread.Stream, name);
    // The first request left the cell at No, so this one asks for available and flips the cell
    // back to Yes.
    EXPECT_TRUE(thread.Available);
    EXPECT_TRUE(table.Row(1).Available);
}

TEST(StreamTableTest, ExecuteDoesNothingWithoutThreadOrSelection)
{
    TStreamTable table;
    table.Assign(TStrings({ "a\t1\t0" }));
    // The template argument is spelled out because a bare nullptr gives the compiler no type to
    // deduce.
    EXPECT_FALSE(AvailableExecute<TRequestFields>(table, 0, nullptr));
    EXPECT_FALSE(table.Row(0).Available);

    TRequestFields thread;
    EXPECT_FALSE(AvailableExecute(table, std::nullopt, &thread));
    // The table has one row, so index 1 is the first one past its end.
    EXPECT_FALSE(AvailableExecute(table, 1, &thread));
    EXPECT_FALSE(thread.Pending);
    EXPECT_TRUE(thread.Stream.empty());
    EXPECT_FALSE(table.Row(0).Available);
}
