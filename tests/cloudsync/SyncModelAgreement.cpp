/*
 * Gathers the live records of all installations by UID, then compares the copies of each record
 * and deciphers the files they hold. The first pass only collects, because a record can be judged
 * only once it is known how many installations hold it. The checks are non-fatal, so one run
 * reports the disagreements of several records. Plain text passes through one file in the scratch
 * folder, removed after each reading.
 */
#include "SyncModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "items/AttachmentCipher.h"

namespace syncmodel {

namespace {

// The record pointer is borrowed from the installation's vault, so the record lists must not
// change while copies are held.
struct HeldCopy {
    std::size_t installation;
    const CRecord* record;
    std::string name, key, file;
};

// The plain text of a file held, deciphered as the program does: with the
// key the record holds, from the file named after its DUID.
std::string Deciphered(const Installation& at, const CRecord& record, const std::string& key, const fs::path& scratch)
{
    const fs::path plain = scratch / "agreement-plain.bin";
    CAttachmentCipher cipher(key, WideToPath(record.GetAttachmentFileName()).string(), at.folders.files);
    const bool read = cipher.DecryptToFile(plain);
    // A failure gives text starting "<not ", which cannot pass the caller's check for "file ".
    std::string text = read ? FileBytes(plain) : "<not deciphered: " + cipher.LastError() + ">";
    std::error_code error;
    fs::remove(plain, error);
    return text;
}

} // namespace

void ExpectInstallationsAgree(const std::vector<std::unique_ptr<Installation>>& installations, const fs::path& scratch)
{
    std::map<UID, std::vector<HeldCopy>> copies;
    for (std::size_t i = 0; i < installations.size(); ++i)
        for (const auto* item : installations[i]->vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (record == nullptr || record->IsDeleted())
                continue;
            HeldCopy copy{i, record, {}, {}, "<none>"};
            if (record->HasAttachment()) {
                copy.name = record->GetAttachmentName().GetRaw();
                copy.key = record->GetAttachmentKey().GetRaw();
                copy.file = FileBytes(installations[i]->folders.files / WideToPath(record->GetAttachmentFileName()));
            }
            copies[record->GetUid()].push_back(std::move(copy));
        }
    for (const auto& [uid, held] : copies) {
        SCOPED_TRACE(UidToHexString(uid));
        std::string seen;
        std::set<std::string> files;
        bool awaited = false;
        for (const HeldCopy& copy : held) {
            seen += "\n " + std::to_string(copy.installation) + ": DUID " + std::to_string(copy.record->GetLocalId()) +
                    " '" + copy.name + "' " + std::to_string(copy.file.size()) + " bytes" +
                    (copy.record->IsAttachmentAwaited() ? " awaiting" : "");
            files.insert(copy.file);
            awaited = awaited || copy.record->IsAttachmentAwaited();
        }
        // A record deleted or not yet present somewhere has fewer copies than there are
        // installations, and is not compared.
        if (held.size() != installations.size())
            continue;
        EXPECT_EQ(files.size(), 1u) << "the installations hold different files:" << seen;
        EXPECT_FALSE(files.size() == 1 && *files.begin() != "<none>" && awaited)
            << "a claim awaits a file every installation holds:" << seen;
        for (const HeldCopy& copy : held) {
            EXPECT_EQ(copy.name, held.front().name) << seen;
            EXPECT_EQ(copy.key, held.front().key) << seen;
            if (copy.file == "<none>")
                continue;
            const std::string plain = Deciphered(*installations[copy.installation], *copy.record, copy.key, scratch);
            EXPECT_EQ(plain.substr(0, 5), "file ")
                << "installation " << copy.installation << " holds a file its key does not read:" << seen;
        }
    }
}

} // namespace syncmodel
