// SPDX-License-Identifier: MIT
// Which characters of text from outside are shown only as marks, and the one line break a
// status text may carry.
#include "core/ControlMarks.h"
#include "core/SocketApi.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

struct TMarkCase
{
    char32_t Character;
    char32_t Mark; // the character itself: shown as it is
};

const TMarkCase MarkCases[] = {
    { 0x00, 0x2400 },
    { 0x09, 0x2409 },
    { 0x0A, 0x240A },
    { 0x0B, 0x240B },
    { 0x0D, 0x240D },
    { 0x1B, 0x241B },
    { 0x1F, 0x241F },
    { 0x20, 0x20 },
    { 0x7E, 0x7E },
    { 0x7F, 0x2421 },
    { 0x80, 0xFFFD },
    { 0x85, 0xFFFD }, // NEL, a line break to some
    { 0x9B, 0xFFFD }, // CSI
    { 0x9F, 0xFFFD },
    { 0xA0, 0xA0 },
    { 0xE9, 0xE9 },
    { 0x061B, 0x061B },
    { 0x061C, 0xFFFD },
    { 0x061D, 0x061D },
    { 0x200D, 0x200D }, // the zero width joiner: emoji sequences need it
    { 0x200E, 0xFFFD },
    { 0x200F, 0xFFFD },
    { 0x2010, 0x2010 },
    { 0x2027, 0x2027 },
    { 0x2028, 0xFFFD },
    { 0x2029, 0xFFFD },
    { 0x202A, 0xFFFD },
    { 0x202E, 0xFFFD },
    { 0x202F, 0x202F },
    { 0x2065, 0x2065 },
    { 0x2066, 0xFFFD },
    { 0x2069, 0xFFFD },
    { 0x206A, 0x206A },
    { 0x240D, 0x240D }, // a mark in the text is text
    { 0xFFFD, 0xFFFD },
    { 0x1F600, 0x1F600 },
};

std::string CodePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

TEST(ControlMarksTest, EachCharacterShowsAsItsMark)
{
    for (const auto& c : MarkCases) {
        SCOPED_TRACE(CodePoint(c.Character));
        EXPECT_EQ(CodePoint(ControlMark(c.Character)), CodePoint(c.Mark));
    }
}

// Over every code point: exactly the control characters have a mark of their own, all of
// them and their marks lie in the BMP, and a mark is never marked again.
TEST(ControlMarksTest, OnlyTheControlsAreMarkedAndMarksStay)
{
    int controls = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t mark = ControlMark(c);
        EXPECT_EQ(IsControlCharacter(c), mark != c) << CodePoint(c);
        if (mark == c)
            continue;
        ++controls;
        EXPECT_LE(c, 0xFFFFu) << CodePoint(c);
        EXPECT_LE(mark, 0xFFFFu) << CodePoint(c);
        EXPECT_EQ(CodePoint(ControlMark(mark)), CodePoint(mark));
    }
    // C0, DEL, C1; U+061C, U+200E-F, U+2028-9, U+202A-E, U+2066-9.
    EXPECT_EQ(controls, 32 + 1 + 32 + 1 + 2 + 2 + 5 + 4);
}

struct TSplitCase
{
    std::string Text;
    bool Split;
    std::string Head;
    std::string Description;
};

TEST(ControlMarksTest, OnlyASocketErrorsOwnLineBreakSplitsItsText)
{
    using SocketApi::SocketErrorTextOf;
    const TSplitCase cases[] = {
        { SocketErrorTextOf(111, "Connection refused."), true, "Socket Error # 111",
            "Connection refused." },
        { SocketErrorTextOf(-2, "Host not found."), true, "Socket Error # -2", "Host not found." },
        { SocketErrorTextOf(10061, ""), true, "Socket Error # 10061", "" },
        // Only the first break is the form's; one inside the description is not.
        { SocketErrorTextOf(5, "one\r\ntwo"), true, "Socket Error # 5", "one\r\ntwo" },
        { "Socket Error # \r\nx", false, "", "" },
        { "Socket Error # -\r\nx", false, "", "" },
        { "Socket Error # 1x\r\nx", false, "", "" },
        { "Socket Error # 1\rx", false, "", "" },
        { "Socket Error # 1\nx", false, "", "" },
        { "socket error # 1\r\nx", false, "", "" },
        { "x Socket Error # 1\r\nDisconnected availability toggled", false, "", "" },
        { "Disconnected", false, "", "" },
        { "", false, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto split = SocketApi::SplitSocketErrorText(c.Text);
        EXPECT_EQ(split.has_value(), c.Split);
        if (split && c.Split) {
            EXPECT_EQ(split->first, c.Head);
            EXPECT_EQ(split->second, c.Description);
        }
    }
}

} // namespace
