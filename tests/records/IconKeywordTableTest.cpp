#include <gtest/gtest.h>

#include <string>

#include "controls/ProgramResources.h"
#include "records/IconKeywordTable.h"

namespace {

const CIconKeywordTable& ShippedTable()
{
    static const CIconKeywordTable table = [] {
        InstallResources(GetProgramResources());
        CIconKeywordTable loaded;
        loaded.LoadFromResource();
        return loaded;
    }();
    return table;
}

} // namespace

TEST(IconKeywordTable, ShippedResourceHoldsEveryRowAndKeyword)
{
    const auto& rows = ShippedTable().Rows();
    ASSERT_EQ(rows.size(), 179u);
    size_t keywords = 0;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 2u) << "every row names an icon and a keyword";
        for (size_t i = 1; i < row.size(); ++i) {
            EXPECT_FALSE(row[i].empty());
            EXPECT_EQ(row[i].find(L'"'), std::wstring::npos);
        }
        keywords += row.size() - 1;
    }
    EXPECT_EQ(keywords, 194u);
    EXPECT_EQ(rows.front(), (std::vector<std::wstring>{L"64", L"ally bank"}));
    EXPECT_EQ(rows.back(), (std::vector<std::wstring>{L"265", L"windows vista", L"windows xp"}));
}

TEST(IconKeywordTable, LookupsOnTheShippedTable)
{
    const struct {
        const wchar_t* text;
        int icon;
    } cases[] = {
        {L"Google Play Music", 129}, // the more specific row comes later
        {L"Google", 131},
        {L"Citizens Bank", 72},
        {L"PAYPAL LOGIN", 138},      // lower-cased before the test
        {L"Windows XP laptop", 265}, // the last line has no line end
        {L"My Windows account", 263},
        {L"Seattle library", 163}, // "att" comes after "seat"
        {L"Groups", 177},          // inside a word
        {L"Macy's", 252},          // one keyword of a quoted row
        {L"bb & t checking", 67},
        {L"Library card", -1},
        {L"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShippedTable().FindIconId(c.text), c.icon) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(IconKeywordTable, ParsesQuotesLineEndsAndBlankLines)
{
    CIconKeywordTable table;
    // Quoted commas and line ends stay in the cell; CR LF and blank lines end
    // one row; spaces around cells go; the last line has no line end.
    table.LoadCsv("1, alpha ,\"b,c\"\r\n\r\n\n2,\"x\ny\"\r\n3,last");
    const std::vector<std::vector<std::wstring>> expected = {
        {L"1", L"alpha", L"b,c"}, {L"2", L"x\ny"}, {L"3", L"last"}};
    EXPECT_EQ(table.Rows(), expected);
    EXPECT_EQ(table.FindIconId(L"b,c"), 1);
    EXPECT_EQ(table.FindIconId(L"the last one"), 3);

    // Loading again replaces the rows; an empty text leaves none.
    table.LoadCsv("");
    EXPECT_TRUE(table.Rows().empty());
    EXPECT_EQ(table.FindIconId(L"alpha"), -1);
}

TEST(IconKeywordTable, AnEmptyKeywordMatchesNothing)
{
    CIconKeywordTable table;
    table.LoadCsv("5,,\r\n6,bank,");
    EXPECT_EQ(table.FindIconId(L"anything"), -1);
    EXPECT_EQ(table.FindIconId(L"my bank"), 6);
}
