#pragma once

// The installations of the sync model test (SyncModelTest.cpp), what it reads
// of a record, the faults it scripts, what each person changed, and the
// check that installations which settled agree.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SyncVault.h"
#include "cloudsync/SideFiles.h"
#include "items/Uid.h"
#include "platform/PathNames.h"

namespace syncmodel {

namespace fs = std::filesystem;

inline std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<none>";
}

inline long EnvNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// Everything of a record that must be the same on every installation.
struct Content {
    std::vector<std::string> values, labels;
    std::string notes, typeUid, categoryUid, attachmentName, attachmentKey, file, icon;
    std::int32_t mask = 0, modTime = 0;
    bool favorite = false, deleted = false;

    bool operator==(const Content&) const = default;
    std::string Show() const
    {
        std::string out = "mod " + std::to_string(modTime) + (deleted ? " deleted" : "") + (favorite ? " star" : "") +
                          " type " + typeUid + " cat " + categoryUid + " mask " + std::to_string(mask) + " notes '" +
                          notes + "' file '" + attachmentName + "' " + std::to_string(file.size()) + " bytes icon '" +
                          icon + "'";
        for (std::size_t i = 0; i < values.size(); ++i)
            out += " | " + labels[i] + "=" + values[i];
        return out;
    }
};

struct Installation {
    explicit Installation(const fs::path& root)
        : vault(root / "vault"), folders{root / "Files", root / "Icons", root / "temp"}
    {
        for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
            fs::create_directories(folder);
        vault.db->SetMasterPassword(masterPassword);
    }
    CRecord* Find(const UID& uid) const
    {
        for (auto* item : vault.db->GetRecordList().Items())
            if (item != nullptr && item->GetUid() == uid)
                return static_cast<CRecord*>(item);
        return nullptr;
    }
    Content Read(const CRecord& record) const
    {
        Content c;
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            c.values.push_back(record.GetFieldValue(i).GetRaw());
            c.labels.push_back(record.GetFieldLabelBytes(i).GetRaw());
        }
        c.notes = record.GetNotes().GetRaw();
        c.typeUid = UidToHexString(record.GetTypeUid());
        c.categoryUid = UidToHexString(record.GetCategoryUid());
        c.mask = record.GetMask();
        c.modTime = record.GetModTime();
        c.favorite = record.IsFavorite();
        c.deleted = record.IsDeleted();
        if (record.HasAttachment()) {
            c.attachmentName = record.GetAttachmentName().GetRaw();
            c.attachmentKey = record.GetAttachmentKey().GetRaw();
            c.file = FileBytes(folders.files / WideToPath(record.GetAttachmentFileName()));
        }
        if (record.HasCustomFields() && record.GetIconId(true) >= kFirstCustomIconId)
            c.icon = FileBytes(folders.icons / (std::to_string(record.GetIconId(true)) + ".png"));
        return c;
    }

    SyncVault vault;
    SideFileFolders folders;
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
    // The password its vault is enciphered under; until it takes the one
    // changed elsewhere (`next`), it neither syncs nor is read.
    std::string masterPassword = "master password";
    std::string next;
};

// A fault of the service for one sync, as the local server scripts it.
struct Fault {
    const char* label;
    const char* endpoint;
    nlohmann::json reply;
    bool shortTimeOut = false;
};
const std::vector<Fault>& Faults();

// With TW_MODEL_WATCH set to a record's UID in hexadecimal, how the
// installation holds it, told after each run.
std::string Watched(const Installation& at);

// Each change a person made of a record, by time, and the edits made while
// a copy awaited its row's file, followed while they are the record's last.
class PersonsWrites {
public:
    void Note(const UID& uid, std::int32_t time, const Content& content) { written[uid][time] = content; }
    // The last live change of the record at or before `time` (a row resent
    // later holds what it held).
    const Content* LiveUpTo(const UID& uid, std::int32_t time) const;
    // An edit made at `at` at `made`, its copy awaiting the file of the row
    // made at `cameAs` (0: not awaiting), claiming what `content` holds.
    void NoteEdit(const Installation& at, const UID& uid, std::int32_t cameAs, std::int32_t made,
                  const Content& content);
    // After a run at `at`: an edit awaiting there, still the record's last
    // change, whose claim the merge gave another attachment, takes it in
    // `model` when a change made between the row it came as and the edit
    // holds it, and only then. The times of the changes taken, by record.
    std::map<UID, std::int32_t> Follow(const Installation& at, std::map<UID, Content>& model);

private:
    struct AwaitedEdit {
        const Installation* at = nullptr;
        std::int32_t cameAs = 0, made = 0;
        std::string key, name; // what it claims now
    };
    std::map<UID, std::map<std::int32_t, Content>> written;
    std::map<UID, AwaitedEdit> awaited;
};

// Installations that settled agree on every live record they all hold: the
// same attachment name, key and file bytes; no claim awaits a file every
// one of them holds; and every file held deciphers, under the key its record
// holds, into a file the model attached (its text starts "file "). Reads the
// keys under the current master password, which every installation holds.
void ExpectInstallationsAgree(const std::vector<std::unique_ptr<Installation>>& installations, const fs::path& scratch);

} // namespace syncmodel
