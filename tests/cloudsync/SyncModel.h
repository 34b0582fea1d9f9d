#pragma once

// The installations of the sync model test (SyncModelTest.cpp), what it reads
// of a record, and the check that installations which settled agree.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Installations that settled agree on every live record they all hold: the
// same attachment name, key and file bytes; no claim awaits a file every
// one of them holds; and every file held deciphers, under the key its record
// holds, into a file the model attached (its text starts "file "). Reads the
// keys under the current master password, which every installation holds.
void ExpectInstallationsAgree(const std::vector<std::unique_ptr<Installation>>& installations, const fs::path& scratch);

} // namespace syncmodel
