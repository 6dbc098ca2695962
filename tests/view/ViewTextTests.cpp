/*
 * Checks how text is cut into lines and how a line is prepared for showing, without opening a
 * window. The Lines helper builds the index, turns it back into strings and frees it, so the index
 * tests compare plain text. The last test calls ViewShownLine directly and checks both the
 * returned text and the page break flag.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "view/ViewText.h"

namespace {
std::vector<std::wstring> Lines(const std::wstring& text) {
    HGLOBAL index = nullptr;
    int capacity = 0, count = -1;
    EXPECT_EQ(
        ViewLineIndexBuild(text.c_str(), static_cast<int>(text.size()), &index, &capacity, &count),
        0);
    const int* starts = static_cast<const int*>(GlobalLock(index));
    std::vector<std::wstring> lines;
    for (int i = 0; i < count; ++i)
        lines.emplace_back(text.c_str() + starts[i], ViewLineLength(text.c_str(), starts, i));
    // For "a\r\nb" the starts are 0 and 3 and the closing entry is 4, the text size; an empty text
    // has the closing entry 0 alone.
    EXPECT_EQ(starts[count], static_cast<int>(text.size())); // the closing entry
    GlobalUnlock(index);
    GlobalFree(index);
    return lines;
}

TEST(ViewLineIndex, OnlyACrLfPairEndsALine) {
    struct Case {
        std::wstring Text;
        std::vector<std::wstring> Lines;
    } cases[] = {
        {L"", {}},
        {L"a\r\nb", {L"a", L"b"}},
        {L"a\r\n", {L"a"}},
        {L"\r\n\r\n", {L"", L""}},
        {L"a\rb\nc\r\nd", {L"a\rb\nc", L"d"}}, // a lone CR or LF is text
        {L"end\r", {L"end\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.Text), c.Lines) << testing::PrintToString(c.Text);
}

TEST(ViewLineIndex, TheIndexGrowsPastItsFirstBlock) {
    std::wstring text;
    // Each line holds its own number, so a start lost or shifted while the index grows shows up as
    // wrong text.
    for (int i = 0; i < 5000; ++i)
        text += std::to_wstring(i) + L"\r\n";
    const std::vector<std::wstring> lines = Lines(text);
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(lines[998], L"998");
    EXPECT_EQ(lines[4999], L"4999");
}

} // namespace

namespace {
// Regression: the form feeds between the pages of a table file were drawn
// as glyphs; the window draws a rule for them and leaves the file alone.
TEST(ViewShownLine, FormFeedsBecomeAPageBreak) {
    struct Case {
        std::wstring Line;
        std::wstring Shown;
        bool PageBreak;
    } cases[] = {
        {L"\fTable 2", L"Table 2", true},
        {L"\f", L"", true},
        {L"Total  12\f", L"Total  12", true},
        {L"Plain line", L"Plain line", false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so the test fails if
        // ViewShownLine leaves it unset.
        bool pageBreak = !c.PageBreak;
        EXPECT_EQ(ViewShownLine(c.Line.c_str(), static_cast<int>(c.Line.size()), &pageBreak),
                  c.Shown);
        EXPECT_EQ(pageBreak, c.PageBreak);
    }
}
} // namespace
