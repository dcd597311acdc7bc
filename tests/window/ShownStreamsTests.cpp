// SPDX-License-Identifier: MIT
// The table's filter on names of every length, without any toolkit.
#include "window/ShownStreams.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string Repeat(std::size_t count, char c)
{
    return std::string(count, c);
}

TEST(NameFilterTest, FindsTheTextAnywhereInTheNameAsShownAndFoldsOnlyWhatIsNotPlainAscii)
{
    // Latin-1 bytes, lower-cased, in UTF-8: enough of a face's fold for these names.
    int folds = 0;
    const TFoldName fold = [&folds](std::string_view name) {
        ++folds;
        std::string folded;
        for (const unsigned char c : name) {
            unsigned u = c;
            if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
                u += 0x20;
            if (u < 0x80) {
                folded += char(u);
            } else {
                folded += char(0xC0 | (u >> 6));
                folded += char(0x80 | (u & 0x3F));
            }
        }
        return folded;
    };
    const struct
    {
        std::string Text; // as typed
        std::string Name;
        bool Matches;
        int Folds; // of the name
    } cases[] = {
        { "", "news", true, 0 },
        { "", "Caf\xC9", true, 0 },
        { "NeWs", "NEWSROOM", true, 0 },
        { "room", "NEWSROOM", true, 0 },
        { "wsro", "NEWSROOM", true, 0 },
        { "newsrooms", "NEWSROOM", false, 0 },
        { "abab", "aabababx", true, 0 },
        { "aaab", "aaaaaaab", true, 0 },
        { "aaab", "aaaaaaaa", false, 0 },
        { "abcab", "abcabdabcab", true, 0 },
        { "abcabc", "abcabdabcab", false, 0 },
        { "a-1", "A-2 a-3 A-1", true, 0 },
        // Names as long as a line may carry, against texts that almost match at every byte.
        { Repeat(29, 'a') + "b", Repeat(16000, 'A'), false, 0 },
        { Repeat(29, 'a') + "b", Repeat(16000, 'a') + "b", true, 0 },
        { std::string("b") + Repeat(29, 'a'), std::string("B") + Repeat(16000, 'a'), true, 0 },
        { Repeat(15, 'a') + "b" + Repeat(14, 'a'), Repeat(16000, 'a'), false, 0 },
        { std::string("ab") + Repeat(28, 'a'), Repeat(8000, 'a') + "b" + Repeat(28, 'A') + "x",
            true, 0 },
        // Not plain ASCII: the name as the face shows it.
        { "caf\xC9", "CAF\xC9 NOIR", true, 1 },
        { "noir", "Caf\xC9 NOIR", true, 1 },
        { "\xC9 n", "caf\xC9 noir", true, 1 },
        { "jazz", "Caf\xC9 NOIR", false, 1 },
        { std::string("b") + Repeat(29, 'a'), std::string("\xC9") + Repeat(16000, 'a'), false, 1 },
        { std::string("b") + Repeat(29, 'a'),
            std::string("\xC9") + Repeat(8000, 'a') + "B" + Repeat(29, 'A'), true, 1 },
        { "news", "line\x1Bnews", true, 1 },
        // A text that is not plain ASCII is never in a name that is.
        { "caf\xC9", "CAFE NOIR", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
            << '"' << c.Text.substr(0, 40) << "\" in \"" << c.Name.substr(0, 40) << '"');
        const TNameFilter filter(fold(c.Text), fold);
        folds = 0;
        EXPECT_EQ(filter.Matches(c.Name), c.Matches);
        EXPECT_EQ(folds, c.Folds);
    }
}

TEST(NameFilterTest, AFilterMovedElsewhereStillSearchesForItsText)
{
    const TFoldName fold = [](std::string_view name) { return std::string(name); };
    // Short enough for the string's own buffer, which a move does not take along.
    TNameFilter first("jazz", fold);
    const TNameFilter moved(std::move(first));
    EXPECT_TRUE(moved.Matches("Jazz Lounge"));
    EXPECT_FALSE(moved.Matches("News Desk"));
}

} // namespace
