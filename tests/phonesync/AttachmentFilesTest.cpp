/*
 * Checks how attachment files follow their records between the desktop's folder and the exchange
 * folder that holds the phone's files. Reconciling two record lists or transferring the sets of a
 * session gives a plan; its sources can be checked first, and Apply then copies and deletes. A
 * table of cases runs the reconciling, one row per test. The last test gives a phone record a new
 * DUID when the desktop uses its number for another record, and its file and registry entry have
 * to move along.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "phonesync/PhoneFamilies.h"
#include "phonesync/PhoneSyncFixture.h"
#include "support/ScratchFolder.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes, or "-" when there is none.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Missing and empty have to stay apart, as some rows expect an empty file to be removed and
    // not just left empty.
    if (!in)
        return "-";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record is written as DUID, identifier letter, time, text and flags, with colons between them.
// Among the flags, a stands for an attachment, d for deleted and s for synced, so "1:A:100:d:ad"
// has the text d and is a deleted record with an attachment.
struct ReconcileCase {
    const char* name;
    const char* desktop; // one record of DUID 1, or none
    const char* phone;
    const char* filesBefore; // "D": Files holds 1.tfa with "D"; "E": an empty one; "-": no file
    const char* exchangeBefore;
    const char* filesAfter;
};

// The file goes with the content that wins, and only a file made for the
// winner's key (the record's text here) is taken; what the phone sent stays
// where it is, as the desktop sends "Files" whole.
const ReconcileCase kReconcileCases[] = {
    {"DesktopOnlyRecordKeepsItsFile", "1:A:100:d:a", "", "D", "-", "D"},
    {"PhoneOnlyRecordBringsItsFile", "", "1:A:100:p:a", "-", "P", "P"},
    {"PhoneOnlyRecordWithoutItsFileIsAwaited", "", "1:A:100:p:a", "-", "-", "-"},
    {"DeletedOnBothSidesTheFileGoes", "1:A:100:d:ad", "1:A:100:p:ad", "D", "P", "-"},
    {"DeletedOnThePhoneTheFileGoes", "1:A:100:d:a", "1:A:100:p:ad", "D", "P", "-"},
    {"DesktopNewerKeepsItsFile", "1:A:200:d:a", "1:A:100:p:a", "D", "P", "D"},
    {"SyncedDesktopNewerKeepsItsFileAgainstAResentOldOne", "1:A:200:d:as", "1:A:100:p:a", "D", "P", "D"},
    {"PhoneNewerBringsItsFile", "1:A:100:d:as", "1:A:200:p:a", "D", "P", "P"},
    // A phone may replace a file and keep its key: the newer record's file wins.
    {"PhoneNewerWithTheSameKeyBringsItsFile", "1:A:100:same:a", "1:A:200:same:a", "D", "P", "P"},
    {"PhoneNewerWithTheSameKeyNotSentKeepsTheDesktopsFile", "1:A:100:same:a", "1:A:200:same:a", "D", "-", "D"},
    {"PhoneNewerWithTheSameKeyLeftOutKeepsTheDesktopsFile", "1:A:100:same:a", "1:A:200:same:a", "D", "E", "D"},
    {"PhoneNewerWithoutItsFileTheOldFileGoes", "1:A:100:d:a", "1:A:200:p:a", "D", "-", "-"},
    {"PhoneNewerWithAnEmptyFileTheOldFileGoes", "1:A:100:d:a", "1:A:200:p:a", "D", "E", "-"},
    {"EqualTimesMoveNoFile", "1:A:100:same:a", "1:A:100:same:a", "D", "P", "D"},
    {"EqualTimesTheAwaitedFileComes", "1:A:100:same:a", "1:A:100:same:a", "-", "P", "P"},
    {"EqualTimesAnEmptyDesktopFileIsReplaced", "1:A:100:same:a", "1:A:100:same:a", "E", "P", "P"},
    {"EqualTimesAnEmptyDesktopFileGoes", "1:A:100:same:a", "1:A:100:same:a", "E", "-", "-"},
    {"ThePhoneDroppedTheFileLater", "1:A:100:d:as", "1:A:200:p", "D", "-", "-"},
    {"TheDesktopDroppedTheFileLater", "1:A:200:d", "1:A:100:p:a", "-", "P", "-"},
    {"NeitherHasAnAttachmentNothingMoves", "1:A:100:d:s", "1:A:100:p", "D", "P", "D"},
};

class ReconcileTable : public ::testing::TestWithParam<ReconcileCase> {
protected:
    // The records' texts need a password while they are filled and compared. Each row gets a new
    // fixture and so its own folders.
    CScopedMasterPassword m_password;
    CScratchFolder m_files;
    CScratchFolder m_exchange;
};

TEST_P(ReconcileTable, WhichBytesEndInFiles)
{
    const auto& c = GetParam();
    CItemOwner owner;
    CRecordList desktop;
    CRecordList phone;
    FillRecords(owner, desktop, c.desktop);
    FillRecords(owner, phone, c.phone);
    const auto name = AttachmentFileName(1);
    // The letter is also the file's content, so reading "P" afterwards proves that the phone's
    // bytes arrived.
    const auto place = [&](const std::filesystem::path& file, const std::string& what) {
        if (what != "-")
            WriteFile(file, what == "E" ? "" : what);
    };
    place(m_files / name, c.filesBefore);
    place(m_exchange / name, c.exchangeBefore);
    const std::string exchangeBefore = ReadFile(m_exchange / name);

    const auto plan = CAndroidRecSync::ReconcileAttachmentFiles(desktop, phone, m_files.Path(), m_exchange.Path());
    // A phone file that has not come is no missing source here: the plan leaves it out, and the
    // record waits for it.
    EXPECT_TRUE(plan.MissingSources().empty());
    EXPECT_EQ(plan.Apply().failed, 0);
    EXPECT_EQ(ReadFile(m_files / name), c.filesAfter);
    // Taking a file copies it, so the exchange folder must read the same in every row, including
    // those that delete the desktop's file.
    EXPECT_EQ(ReadFile(m_exchange / name), exchangeBefore);
}

// The row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ReconcileTable, ::testing::ValuesIn(kReconcileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TransferAttachmentFilesTest, MovesWhatTheSetsSayOnlyWhenApplied)
{
    CScratchFolder files;
    CScratchFolder exchange;
    CSyncSession session("192.0.2.8");
    auto& sets = session.AttachmentSets();
    // File names use the DUID in hexadecimal, so 0x1a belongs to 1a.tfa. Incoming files go from
    // the exchange folder to the desktop's, outgoing ones the other way, and deleted ones leave
    // the desktop's.
    sets.AddIncoming(0x1a);
    sets.AddOutgoing(2);
    sets.AddDeleted(3);
    WriteFile(exchange / "1a.tfa", "phone");
    WriteFile(files / "1a.tfa", "old desktop");
    WriteFile(files / "2.tfa", "desktop");
    WriteFile(files / "3.tfa", "deleted");

    const auto plan = CiPhoneRecSync(session).TransferAttachmentFiles(files.Path(), exchange.Path());
    // Making the plan empties the session's sets, so the plan has to carry all that Apply needs.
    // The desktop's old file is still in place at this point.
    EXPECT_EQ(DescribeSets(sets), "");
    EXPECT_EQ(ReadFile(files / "1a.tfa"), "old desktop");
    EXPECT_TRUE(plan.MissingSources().empty());

    const auto result = plan.Apply();
    EXPECT_EQ(result.copied, 2);
    EXPECT_EQ(result.deleted, 1);
    EXPECT_EQ(ReadFile(files / "1a.tfa"), "phone");
    EXPECT_EQ(ReadFile(exchange / "2.tfa"), "desktop");
    EXPECT_EQ(ReadFile(files / "3.tfa"), "-");
    // Nothing is left beside the files from the replacing copies.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.Path()), {}), 2);
}

TEST(TransferAttachmentFilesTest, AMissingIncomingFileIsReportedBeforeAnythingMoves)
{
    CScratchFolder files;
    CScratchFolder exchange;
    CSyncSession session("192.0.2.9");
    session.AttachmentSets().AddIncoming(5);
    session.AttachmentSets().AddOutgoing(6); // a desktop file that is gone only counts as skipped
    const auto plan = CiPhoneRecSync(session).TransferAttachmentFiles(files.Path(), exchange.Path());
    // Only the incoming file is reported. The plan can still be applied, and the same file then
    // counts as failed.
    EXPECT_EQ(plan.MissingSources(), std::vector<std::filesystem::path>{exchange / "5.tfa"});
    const auto result = plan.Apply();
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.skipped, 1);
}

TEST(SeparateCollidingDuidsTest, ThePhoneRecordAndItsWaitingFileGetAFreeDuid)
{
    CScopedMasterPassword password;
    CScratchFolder exchange;
    CSyncSession session("192.0.2.10");
    CItemOwner owner;
    CRecordList desktop;
    CRecordList phone;
    // DUID 7 stands for different records on the two sides (A and B), 8 for the same one, and 9
    // will have no identifier on the phone. Only 7 is a collision.
    FillRecords(owner, desktop, "7:A:100:desk 8:C:100:same");
    FillRecords(session.PhoneItems(), phone, "7:B:100:phone:a 8:C:100:same 9:-:100:no-uid");
    // A second call adds to the list, so the desktop now uses 7, 8 and 9.
    FillRecords(owner, desktop, "9:D:100:desk-nine");
    phone.GetRecordAt(2)->SetUid(UID{}); // as read from a phone row without one
    WriteFile(exchange / "7.tfa", "phone file");
    // The phone-only columns of the phone's record 7.
    auto entry = std::make_shared<CiPhoneRecord>();
    entry->duid = 7;
    entry->flags = 64;
    // The entry carries the identifier of the phone's record 7, which ties it to that record and
    // not to the desktop's.
    entry->recordUid = UidOfLetter('B');
    session.Registry().Add(entry);

    EXPECT_EQ(SeparateCollidingDuids(desktop, phone, session, exchange.Path(), PhoneFamily::iPhone), 1);
    // The new number is read back from the record, as the test only requires it to be positive and
    // unused on either side.
    const std::int32_t fresh = phone.GetRecordAt(0)->GetLocalId();
    EXPECT_NE(fresh, 7);
    EXPECT_TRUE(fresh > 0 && fresh != 8 && fresh != 9);
    EXPECT_EQ(phone.GetRecordAt(1)->GetLocalId(), 8); // same identifier: the same record
    EXPECT_EQ(phone.GetRecordAt(2)->GetLocalId(), 9); // no identifier: matched by DUID alone
    EXPECT_EQ(ReadFile(exchange / "7.tfa"), "-");
    EXPECT_EQ(ReadFile(exchange / AttachmentFileName(fresh)), "phone file");
    // They go with it, not to the desktop's record 7.
    EXPECT_EQ(session.Registry().Find(7), nullptr);
    // Stops the test here if the entry is gone, since the next line follows the pointer.
    ASSERT_NE(session.Registry().Find(fresh), nullptr);
    EXPECT_EQ(session.Registry().Find(fresh)->flags, 64);
}

} // namespace
