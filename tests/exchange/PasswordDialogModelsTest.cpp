/*
 * Checks the models behind the export password, import password and import summary dialogs without
 * opening a window. Export cases feed a password pair or a mode to the model and compare message
 * numbers and texts. Import cases write a real header with the exporter's own functions, build a
 * model from it and pass typed passwords to Accept, whose result decides what TakeKey, ArchiveKey
 * and Overwrite then give. Summary cases turn records, names or counters into captions, sorted
 * name lists and table rows.
 */
#include <gtest/gtest.h>

#include "exchange/ImportSummaryModel.h"
#include "exchange/PasswordDialogModels.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextExport.h"
#include "items/Blowfish.h"
#include "platform/MessageIds.h"
#include "support/MasterPassword.h"
#include "support/NamedRecords.h"

TEST(ExportPasswordModelTest, ChecksInTheirOrder)
{
    // The pairs fix which message wins when several could apply. An empty password against "x"
    // reports the difference, so equality is tested before emptiness, and two empty fields report
    // emptiness rather than weakness. One repeated character is weak at any length shown, while
    // "ab" passes. The last pair is weak by characters: its UTF-8 form holds two different byte
    // values, so a test on bytes would let it through.
    const std::vector<std::tuple<std::wstring, std::wstring, int>> cases = {
        {L"a", L"a", kMsgWeakExportPassword},
        {L"aaaa", L"aaaa", kMsgWeakExportPassword},
        {L"ab", L"ab", 0},
        {L"", L"x", kMsgPasswordsDiffer},
        {L"", L"", kMsgPasswordFieldEmpty},
        {L"Ab", L"ab", kMsgPasswordsDiffer},
        {L"\u00E9\u00E9", L"\u00E9\u00E9", kMsgWeakExportPassword},
    };
    for (const auto& [password, confirm, message] : cases)
        EXPECT_EQ(ExportPasswordModel::Validate(password, confirm), message) << password.size();
}

TEST(ExportPasswordModelTest, ArchiveModeHasNoAttachmentsChoice)
{
    // Both models are asked for attachments with true. The archive model must answer false all the
    // same, because it does not show that choice.
    const ExportPasswordModel text(false), archive(true);
    EXPECT_EQ(text.Caption(), L"Export TWX");
    EXPECT_TRUE(text.ShowsIncludeAttachments());
    EXPECT_TRUE(text.Choice(L"pw", true).includeAttachments);
    EXPECT_EQ(archive.Caption(), L"Export STWX");
    EXPECT_EQ(archive.Text(), L"Enter a password for this STWX file.");
    EXPECT_FALSE(archive.ShowsIncludeAttachments());
    EXPECT_FALSE(archive.Choice(L"pw", true).includeAttachments);
}

TEST(ImportPasswordModelTest, TextExports)
{
    CScopedMasterPassword master;
    const std::wstring password = L"p\u00E4ss \u20AC";
    const CBlowfish key(TextExportKeyBytes(password));
    // Both texts are a header and nothing more, so the answer to a typed password has to come from
    // the header alone.
    std::string protectedText;
    WriteExportHeader(ExportFormat::kTwx3, protectedText, &key);
    std::string plainText;
    WriteExportHeader(ExportFormat::kTwx3, plainText, nullptr);

    struct Case {
        std::string text;
        std::wstring typed;
        int message;
    };
    // An unprotected header takes whatever is typed, while text with no export header is answered
    // as a wrong password rather than with a message of its own.
    const std::vector<Case> cases = {
        {protectedText, password, 0},
        {protectedText, L"p\u00E4ss", kMsgWrongImportPassword},
        {protectedText, L"", kMsgPasswordMissing},
        {plainText, L"anything", 0},
        {"Some other file\r\nT,00\r\n", L"anything", kMsgWrongImportPassword},
    };
    for (const Case& c : cases) {
        auto model = ImportPasswordModel::ForText(c.text);
        EXPECT_EQ(model.Accept(c.typed, true), c.message);
        // Accept has to run first, as it makes the key that TakeKey hands over. Success yields a
        // key even for the unprotected text, so a caller can treat null as refusal.
        EXPECT_EQ(model.TakeKey() != nullptr, c.message == 0);
        EXPECT_FALSE(model.ShowsOverwrite());
        // True was passed to Accept above, yet a text import has no overwrite choice and must drop
        // it.
        EXPECT_FALSE(model.Overwrite());
    }
}

// A text export opens only with its whole password; a file written under
// the older key (the UTF-8 cut to the UTF-16 length) still opens with the
// password it was written with.
TEST(ImportPasswordModelTest, NonAsciiPasswordsKeyTheWholeText)
{
    CScopedMasterPassword master;
    // Takes finished key bytes instead of a password, so that both ways of deriving them go
    // through the same header writer.
    const auto textKeyedWith = [](const std::string& keyBytes) {
        const CBlowfish key(keyBytes);
        std::string text;
        WriteExportHeader(ExportFormat::kTwx3, text, &key);
        return text;
    };
    // Six characters make 18 bytes of UTF-8, so the older key kept 6 bytes, which are the first
    // two characters. The four umlauts make 8 bytes and kept 4, again two characters. The shorter
    // passwords below match exactly those kept bytes. The one ending in "abcd" is also six units
    // long, so its older key equals that of the full password.
    const std::wstring chinese = L"\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801";
    const std::wstring umlauts = L"\u00E4\u00E4\u00E4\u00E4";
    struct Case {
        std::wstring written;
        bool older;
        std::wstring typed;
        bool opens;
    };
    const std::vector<Case> cases = {
        {chinese, false, chinese, true},
        {chinese, false, L"\u5BC6\u7801", false},
        {chinese, false, L"\u5BC6\u7801abcd", false},
        {chinese, false, L"\u5BC6\u7801\u5BC6\u7801", false},
        {umlauts, false, umlauts, true},
        {umlauts, false, L"\u00E4\u00E4", false},
        {L"ascii pass", false, L"ascii pass", true},
        {L"ascii pass", false, L"ascii pas", false},
        {chinese, true, chinese, true},
        {umlauts, true, umlauts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.written.size() << (c.older ? " older" : " new") << " typed "
                                        << c.typed.size());
        // The model is given the text but not which derivation wrote it, so one Accept call has to
        // cover both.
        auto model = ImportPasswordModel::ForText(
            textKeyedWith(c.older ? LegacyTextExportKeyBytes(c.written) : TextExportKeyBytes(c.written)));
        EXPECT_EQ(model.Accept(c.typed, false), c.opens ? 0 : kMsgWrongImportPassword);
    }
    // ASCII passwords key new and older files alike.
    EXPECT_EQ(TextExportKeyBytes(L"ascii pass"), LegacyTextExportKeyBytes(L"ascii pass"));
}

TEST(ImportPasswordModelTest, ArchivesAndTheOverwriteChoice)
{
    const std::wstring password = L"archive \u00DF";
    const std::string archiveKey = MakeArchiveKey();
    std::string header;
    WriteArchiveHeader(header, ArchivePasswordBytes(password), archiveKey, "acc");
    // The header ends in "\r\n"; the two bytes are cut off so that they do not end up in the last
    // field.
    const auto fields = SplitArchiveHeader(std::string_view(header).substr(0, header.size() - 2));
    for (const bool same : {false, true}) {
        auto model = ImportPasswordModel::ForArchive(fields[1], fields[2], "", same);
        EXPECT_EQ(model.ShowsOverwrite(), same);
        // One model takes several attempts, as a dialog left open does. Refusals must leave the
        // archive key empty, and "ss" must not pass for the sharp s.
        EXPECT_EQ(model.Accept(L"", true), kMsgPasswordMissing);
        EXPECT_EQ(model.Accept(L"archive ss", true), kMsgWrongImportPassword);
        EXPECT_TRUE(model.ArchiveKey().empty());
        EXPECT_EQ(model.Accept(password, true), 0);
        EXPECT_EQ(model.ArchiveKey(), archiveKey);
        EXPECT_EQ(model.Overwrite(), same);
        // A later accepted attempt replaces the earlier overwrite answer, so true from the call
        // before must not stick.
        EXPECT_EQ(model.Accept(password, false), 0);
        EXPECT_FALSE(model.Overwrite());
    }
}

TEST(ImportPasswordModelTest, PromptAndCaption)
{
    auto model = ImportPasswordModel::ForText("");
    EXPECT_EQ(model.Prompt(), L"Please enter the password for this twx file.");
    // An empty prompt keeps the default text instead of blanking the dialog.
    model.SetPrompt(L"");
    EXPECT_EQ(model.Prompt(), L"Please enter the password for this twx file.");
    EXPECT_EQ(model.Caption(), L"Get Password");
    model.SetPrompt(kPreviousVersionPrompt);
    EXPECT_EQ(model.Caption(), L"Import your Tarnwick data");
    // The caption follows the current prompt, so it has to return to the general one after the
    // previous-version prompt is replaced.
    model.SetPrompt(L"Enter the password for this STWX file");
    EXPECT_EQ(model.Prompt(), L"Enter the password for this STWX file");
    EXPECT_EQ(model.Caption(), L"Get Password");
}

TEST(ImportSummaryModelTest, TheThreeForms)
{
    const CThreeNamedRecords records;
    const auto duplicates = ImportSummaryModel::ForRecords(ImportSummaryModel::Form::Duplicates, records.All());
    EXPECT_EQ(duplicates.Caption(), L"Duplicate Records");
    EXPECT_EQ(duplicates.Prompt(), L"3 duplicate item(s) found. Do you want to delete these item(s)?");
    EXPECT_TRUE(duplicates.ShowsYes());
    EXPECT_EQ(duplicates.NoButtonText(), L"No");
    EXPECT_EQ(duplicates.Names(), CThreeNamedRecords::SortedNames());

    // The null entry counts towards the "2 item(s)" of the prompt but adds no name to the list.
    const auto imported =
        ImportSummaryModel::ForRecords(ImportSummaryModel::Form::ItemsImported, {&records.alpha, nullptr});
    EXPECT_EQ(imported.Caption(), L"Import Summary");
    EXPECT_EQ(imported.Prompt(), L"2 item(s) were imported.");
    EXPECT_FALSE(imported.ShowsYes());
    EXPECT_EQ(imported.NoButtonText(), L"OK");
    EXPECT_EQ(imported.Names(), std::vector<std::wstring>{L"alpha"});

    const auto byName = ImportSummaryModel::ForItemsImported({L"beta", L"alpha"});
    EXPECT_EQ(byName.GetForm(), ImportSummaryModel::Form::ItemsImported);
    EXPECT_EQ(byName.Prompt(), L"2 item(s) were imported.");
    EXPECT_EQ(byName.Names(), (std::vector<std::wstring>{L"alpha", L"beta"}));
}

TEST(ImportSummaryModelTest, ArchiveSummaryRows)
{
    // The record counters fill one row from left to right as 3, 2, 1. The records line takes 2,
    // the added count, and not the 3 that were read. The unknown "other" counter must not add a
    // sixth row.
    const auto summary = ImportSummaryModel::ForArchive(
        {{"recInputCount", 3}, {"recAddCount", 2}, {"recUpdateCount", 1}, {"catAddCount", 4}, {"other", 9}},
        {L"zeta", L"eta"});
    EXPECT_EQ(summary.Prompt(), L"The following items have been imported successfully.");
    EXPECT_EQ(summary.RecordsLine(), L"2 record(s) were imported.");
    EXPECT_EQ(summary.Names(), (std::vector<std::wstring>{L"eta", L"zeta"}));
    const auto rows = summary.Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].item, L"Records");
    EXPECT_EQ(rows[0].cells, (std::array<std::wstring, 3>{L"3", L"2", L"1"}));
    EXPECT_EQ(rows[2].item, L"Categories");
    // A counter that was not supplied leaves its cell blank rather than showing 0.
    EXPECT_EQ(rows[2].cells, (std::array<std::wstring, 3>{L"", L"4", L""}));
    EXPECT_EQ(rows[4].item, L"User Icons");
    EXPECT_EQ(rows[4].cells, (std::array<std::wstring, 3>{}));
    EXPECT_TRUE(summary.SkippedLine().empty());

    // Without counters the records line does say 0, unlike the blank cells of the table, and the
    // skipped line appears once its counter is there.
    const auto empty = ImportSummaryModel::ForArchive({{"skippedCount", 2}}, {});
    EXPECT_EQ(empty.RecordsLine(), L"0 record(s) were imported.");
    EXPECT_TRUE(empty.Names().empty());
    EXPECT_EQ(empty.SkippedLine(), L"2 damaged item(s) were skipped.");
}
