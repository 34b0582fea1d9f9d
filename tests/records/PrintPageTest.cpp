/*
 * Compares the HTML made for printing records with whole expected strings, so a change to a tag,
 * an escape or the order of rows shows up as a failure. BuildHtml turns records into the page
 * body, and BuildPrintPage sets that body into a stored template, which must be installed first.
 * Most tests build a record through MakeRecord, render it with Print and spell out the result with
 * kTable and Row. The last two tests call the builders directly, to check what stands between
 * records and how the template is filled.
 */
#include "records/PrintPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/ProgramResources.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/Resources.h"
#include "platform/TextConversion.h"
#include "support/MasterPassword.h"

namespace {

const std::wstring kTable = L"<table border=\"0\" cellpadding=\"5\" cellspacing=\"0\" width=\"100%\">";

// Label and value go in exactly as given, with nothing escaped, so callers must pass the printed
// form: "&#60;" for a stored "<", "&nbsp;" for a kept blank.
std::wstring Row(const std::wstring& label, const std::wstring& value)
{
    return L"<tr><td valign=\"baseline\" nowrap width=\"25%\" style=\"font - weight:bold\">" + label +
           L"</td><td width=\"75%\" >" + value + L"</td></tr>";
}

// Counts matches that overlap too, because each search resumes one character after the last match
// began: "aa" is found twice in "aaa". The marks counted here cannot overlap themselves, so for
// them this is a plain count.
std::size_t Count(const std::wstring& text, const std::wstring& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PrintPageTest : public ::testing::Test {
protected:
    // A record with its own labels, all empty, and no category or type.
    std::unique_ptr<CRecord> MakeRecord(const std::wstring& description)
    {
        auto record = std::make_unique<CRecord>();
        record->SetHasCustomFields(true);
        // Empty labels of its own make the record fall back to built-in names, so expected rows
        // depend on no type. The checks are EXPECT rather than ASSERT because a fatal assertion
        // can only return from a void function.
        EXPECT_TRUE(record->SetCustomLabels(std::vector<std::wstring>(CRecord::kFieldCount)));
        EXPECT_TRUE(record->SetFieldValue(0, description));
        return record;
    }

    // Renders with several records per page. With one record there is nothing to separate, so the
    // result is its heading and table alone.
    std::wstring Print(const CRecord& record) { return BuildHtml({&record}, false); }

    CScopedMasterPassword m_password;
};

TEST_F(PrintPageTest, UnfiledRecordPrintsHeadingAndOnlyFilledFields)
{
    // Two blanks at each end show that the value is not trimmed. Index 4 prints as "Field 5"
    // because the fallback names count from one, and the empty fields between leave no rows.
    auto record = MakeRecord(L"  Bank  ");
    ASSERT_TRUE(record->SetFieldValue(4, L"x"));
    EXPECT_EQ(Print(*record), L"<p>Unfiled&nbsp;&nbsp;>&nbsp;&nbsp;Unfiled</p>" + kTable +
                                  Row(L"Description", L"&nbsp;&nbsp;Bank&nbsp;&nbsp;") + Row(L"Field 5", L"x") +
                                  L"</table>");
}

// Values print as stored: blanks HTML would fold stay, none is trimmed.
TEST_F(PrintPageTest, ValuesKeepTheirBlanks)
{
    struct Case {
        std::wstring stored;
        std::wstring printed;
    };
    // A blank at either end and each blank in a run become "&nbsp;", while the single blank inside
    // "pass word" stays as it is. Tabs pass through unchanged in field values; in notes they do
    // not.
    const Case cases[] = {
        {L" pass word ", L"&nbsp;pass word&nbsp;"},
        {L"two  blanks", L"two&nbsp;&nbsp;blanks"},
        {L"   ", L"&nbsp;&nbsp;&nbsp;"},
        {L"\tab\t", L"\tab\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.stored));
        auto record = MakeRecord(L"Bank");
        ASSERT_TRUE(record->SetFieldValue(2, c.stored));
        EXPECT_EQ(Print(*record), L"<p>Unfiled&nbsp;&nbsp;>&nbsp;&nbsp;Unfiled</p>" + kTable +
                                      Row(L"Description", L"Bank") + Row(L"Field 3", c.printed) + L"</table>");
    }
}

TEST_F(PrintPageTest, EmptyLabelsFallBackAndTypeLabelsAndMaskedValuesPrintInClear)
{
    auto record = MakeRecord(L"Mail");
    // Labels are trimmed, unlike values: " User " has to print as "User".
    ASSERT_TRUE(record->SetCustomLabel(1, L" User "));
    for (const int i : {1, 2, 3, 9})
        ASSERT_TRUE(record->SetFieldValue(i, L"v" + std::to_wstring(i)));
    // Bit 2 masks the field at index 2. The next check proves the mask works on screen, which
    // gives the "v2" expected in print its meaning.
    record->SetMask(1 << 2);
    ASSERT_EQ(record->GetFieldDisplayText(2, true), L"****");
    EXPECT_EQ(Print(*record), L"<p>Unfiled&nbsp;&nbsp;>&nbsp;&nbsp;Unfiled</p>" + kTable +
                                  Row(L"Description", L"Mail") + Row(L"User", L"v1") + Row(L"Field 3", L"v2") +
                                  Row(L"Field 4", L"v3") + Row(L"Date Modified", L"v9") + L"</table>");

    // Without labels of its own the record shows its type's, under its
    // category and type names.
    auto category = std::make_shared<CCategoryItem>();
    // The blanks around the name must not reach the heading, which shows "Work".
    ASSERT_TRUE(category->SetName(L" Work "));
    auto type = std::make_shared<CTypeItem>();
    ASSERT_TRUE(type->SetName(L"Email"));
    // The defaults are set before the one name that differs, so that "Login" is what remains at
    // index 1.
    ASSERT_TRUE(type->SetDefaultFieldNames());
    ASSERT_TRUE(type->SetFieldName(1, L"Login"));
    CRecord typed;
    // The record is given plain pointers, while the shared pointers above own the items. They are
    // declared before the record and so outlive it.
    typed.SetCategoryItem(category.get());
    typed.SetTypeItem(type.get());
    ASSERT_TRUE(typed.SetFieldValue(1, L"me"));
    EXPECT_EQ(Print(typed), L"<p>Work&nbsp;&nbsp;>&nbsp;&nbsp;Email</p>" + kTable + Row(L"Login", L"me") + L"</table>");
}

TEST_F(PrintPageTest, StoredTextPrintsAsTyped)
{
    struct Case {
        std::wstring stored;
        std::wstring printed;
    };
    // Stored text is never taken for markup, so "a&amp;b" has its ampersand escaped again and
    // shows on paper just as it was typed. Angle brackets and the apostrophe become numeric
    // references; the ampersand and the double quote become named ones.
    const Case cases[] = {
        {L"<b>bold</b>", L"&#60;b&#62;bold&#60;/b&#62;"},
        {L"a&amp;b", L"a&amp;amp;b"},
        {L"Tom & \"Jerry's\"", L"Tom &amp; &quot;Jerry&#39;s&quot;"},
        {L"<script>alert(1)</script>", L"&#60;script&#62;alert(1)&#60;/script&#62;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.stored));
        auto record = MakeRecord(c.stored);
        // The same text serves as label, value and category name, so each case passes through all
        // three places where stored text enters the page.
        ASSERT_TRUE(record->SetCustomLabel(0, c.stored));
        auto category = std::make_shared<CCategoryItem>();
        ASSERT_TRUE(category->SetName(c.stored));
        record->SetCategoryItem(category.get());
        EXPECT_EQ(Print(*record), L"<p>" + c.printed + L"&nbsp;&nbsp;>&nbsp;&nbsp;Unfiled</p>" + kTable +
                                      Row(c.printed, c.printed) + L"</table>");
    }
}

TEST_F(PrintPageTest, NotesKeepLineBreaksAndIndentation)
{
    struct Case {
        std::string notes;
        std::wstring printed;
    };
    // A carriage return and a line feed in either order make one break, and so does a lone
    // carriage return, but two line feeds make two. A tab becomes four "&nbsp;". Even a single
    // blank between words becomes "&nbsp;" here, which it does not in a field value.
    const Case cases[] = {
        {"a\r\nb", L"a<br>b"},
        {"a\n\rb", L"a<br>b"},
        {"a\rb", L"a<br>b"},
        {"a\n\nb", L"a<br><br>b"},
        {"a\r\n\rb", L"a<br>b"},
        {"\tx  y", L"&nbsp;&nbsp;&nbsp;&nbsp;x&nbsp;&nbsp;y"},
        {"1 < 2 & 3", L"1&nbsp;&#60;&nbsp;2&nbsp;&amp;&nbsp;3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        // The empty description prints no row, which leaves the notes as the only row in the
        // table.
        auto record = MakeRecord(L"");
        ASSERT_TRUE(record->SetNotes(c.notes));
        EXPECT_EQ(Print(*record),
                  L"<p>Unfiled&nbsp;&nbsp;>&nbsp;&nbsp;Unfiled</p>" + kTable + Row(L"Notes", c.printed) + L"</table>");
    }
    // Empty notes make no row.
    auto bare = MakeRecord(L"x");
    EXPECT_EQ(Count(Print(*bare), L">Notes<"), 0u);
}

TEST_F(PrintPageTest, OnePerPageBreaksPagesWhereSeveralPerPageLeavesThreeLines)
{
    auto a = MakeRecord(L"A");
    auto b = MakeRecord(L"B");
    auto c = MakeRecord(L"C");
    const std::vector<const CRecord*> records{a.get(), b.get(), c.get()};
    // Only the second and later records carry this class on their heading; the first starts with a
    // plain paragraph.
    const std::wstring heading = L"<p class=\"breakonpage\">";

    const std::wstring several = BuildHtml(records, false);
    // Three records have two joins. Matching the table's end, the separator and the next heading
    // as one string also proves that nothing else stands between them.
    EXPECT_EQ(Count(several, L"</table><br><br><br>" + heading), 2u);
    EXPECT_EQ(Count(several, L"page-break"), 0u);
    EXPECT_TRUE(several.starts_with(L"<p>Unfiled"));
    EXPECT_TRUE(several.ends_with(Row(L"Description", L"C") + L"</table>"));

    const std::wstring onePerPage = BuildHtml(records, true);
    EXPECT_EQ(Count(onePerPage, L"</table><div style=\"page-break-before:always\"></div>" + heading), 2u);
    // This holds because the records have no notes, whose line breaks would print as the same tag.
    EXPECT_EQ(Count(onePerPage, L"<br>"), 0u);
    EXPECT_TRUE(onePerPage.starts_with(L"<p>Unfiled"));

    EXPECT_EQ(BuildHtml({}, true), L"");
}

TEST_F(PrintPageTest, PageIsTheTemplateWithTheBodyFilled)
{
    // The template is looked up among the installed resources, so this must come before any page
    // is built.
    InstallResources(GetProgramResources());
    auto record = MakeRecord(L"Bank");
    for (const bool onePerPage : {false, true}) {
        SCOPED_TRACE(onePerPage);
        const std::string stored = LoadResourceData(onePerPage ? 456 : 455, "HTML");
        // The stored template begins with a UTF-8 byte order mark. The finished page has to start
        // at the html tag, so the mark must be gone by then.
        EXPECT_TRUE(stored.starts_with("\xEF\xBB\xBF<html>"));
        // The attribute values stand between typographic quotation marks.
        EXPECT_NE(stored.find("content=\xE2\x80\x9C" + std::string(onePerPage ? "IE=7" : "IE =7")), std::string::npos);
        const std::wstring page = BuildPrintPage({record.get()}, onePerPage);
        EXPECT_TRUE(page.starts_with(L"<html>"));
        EXPECT_NE(page.find(L"<title>Tarnwick Vault</title>"), std::wstring::npos);
        EXPECT_NE(page.find(L"<body>" + BuildHtml({record.get()}, onePerPage) + L"</body>"), std::wstring::npos);
        // With a single record there is no join to break at, yet the text must be present for one
        // per page and absent otherwise.
        EXPECT_EQ(page.find(L"page-break") != std::wstring::npos, onePerPage);
    }
    // Without a template the page is empty, not a bare body. This also leaves no resources
    // installed for tests that run later.
    InstallResources({});
    EXPECT_EQ(BuildPrintPage({record.get()}, false), L"");
}

} // namespace
