/*
 * Gives sync tests real vault files on disk and a short text form to compare them by. SyncVault
 * creates and saves a database in its folder, takes rows through its add helpers, and describes
 * either the lists in memory or what a second load of the same file reads. SyncInstallation pairs
 * such a vault with side folders and with the sync state that RunSyncAs puts into the preferences
 * before a run and takes back afterwards. The static attachment helpers go by
 * SideFileFolders::Current() instead of a vault object, so the folder in force at the call decides
 * which files they touch.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>

#include "cloudsync/SideFiles.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "storage/DatabaseObj.h"
#include "support/SqliteShell.h"

// A vault file of its own for a sync test, with the program's attachment
// folder beside it.
struct SyncVault {
    explicit SyncVault(const std::filesystem::path& folder) : path(folder / "TarnwickDatabase.tdb")
    {
        // The folder has to exist before SaveAll writes the file into it. Saving at once lets
        // File() load the vault even when nothing has been added yet.
        std::filesystem::create_directories(folder);
        db = std::make_unique<CDatabaseObj>(path);
        EXPECT_TRUE(db->SaveAll());
    }

    static std::filesystem::path FilePath(std::int32_t duid)
    {
        // A throwaway record supplies the name, so the path follows the program's own naming for
        // this DUID.
        CRecord named;
        named.SetLocalId(duid);
        return SideFileFolders::Current().files / WideToPath(named.GetAttachmentFileName());
    }
    static std::string FileText(std::int32_t duid)
    {
        std::ifstream in(FilePath(duid), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return in ? text.str() : "<none>";
    }
    static void WriteAttachment(std::int32_t duid, const std::string& content)
    {
        std::filesystem::create_directories(FilePath(duid).parent_path());
        std::ofstream(FilePath(duid), std::ios::binary) << content;
    }

    // A record in the vault's file and list.
    CRecord* AddRecord(std::int32_t duid, std::uint64_t uid, const char* value, std::int32_t modTime,
                       std::uint32_t flags = 0)
    {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        record->SetUid(MakeUidFromNumber(uid));
        EXPECT_TRUE(record->SetFieldValueRaw(0, value));
        record->SetModTime(modTime);
        record->SetAllFlags(flags);
        record->SetAddedTime(1000);
        // Read before InsertRecord is handed the unique_ptr, which may be empty afterwards. The
        // caller gets a plain pointer and must not delete it.
        CRecord* raw = record.get();
        EXPECT_TRUE(db->InsertRecord(record));
        return raw;
    }
    template <typename Item>
    static std::shared_ptr<Item> NamedItem(std::uint64_t uid, const wchar_t* name, std::int32_t modTime,
                                    std::uint32_t flags = 0)
    {
        auto item = std::make_shared<Item>();
        item->SetUid(MakeUidFromNumber(uid));
        EXPECT_TRUE(item->SetName(name));
        item->SetModTime(modTime);
        item->SetAllFlags(flags);
        return item;
    }
    void AddType(std::uint64_t uid, const wchar_t* name, std::int32_t modTime, std::uint32_t flags = 0)
    {
        EXPECT_TRUE(db->InsertType(NamedItem<CTypeItem>(uid, name, modTime, flags)));
    }
    void AddCategory(std::uint64_t uid, const wchar_t* name, std::int32_t modTime, std::uint32_t flags = 0)
    {
        EXPECT_TRUE(db->InsertCategory(NamedItem<CCategoryItem>(uid, name, modTime, flags)));
    }

    // "duid:value:flags:mod" per record by DUID, then the types and
    // categories by name, as the lists hold them.
    static std::string Describe(CDatabaseObj& vault)
    {
        auto lock = vault.Lock();
        // Keyed by DUID, so the order of the list does not show; of two records with one DUID only
        // the later one would appear.
        std::map<std::int32_t, std::string> records;
        for (auto* item : vault.GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            // Only flag bits 0, 1 and 4 are shown: flags of 0x17 print as 19, and a change in
            // another bit goes unnoticed.
            records[record->GetLocalId()] = record->GetFieldValue(0).GetRaw() + ":" +
                                            std::to_string(record->GetFlags() & 0x13) + ":" +
                                            std::to_string(record->GetModTime()) + " ";
        }
        std::string out;
        for (const auto& [duid, text] : records)
            out += std::to_string(duid) + ":" + text;
        // The prefix takes part in the sorting, so categories come out before types, as in
        // "CWork:0 TLogin:0 ". Two entries with the same kind, name and shown flags merge into
        // one.
        std::set<std::string> named;
        for (auto* item : vault.GetTypesList().Items()) {
            const auto* type = static_cast<const CTypeItem*>(item);
            named.insert("T" + WideToUtf8(type->GetName().GetText()) + ":" + std::to_string(type->GetFlags() & 0x13));
        }
        for (auto* item : vault.GetCategoryList().Items()) {
            const auto* category = static_cast<const CCategoryItem*>(item);
            named.insert("C" + WideToUtf8(category->GetName().GetText()) + ":" +
                         std::to_string(category->GetFlags() & 0x13));
        }
        for (const auto& text : named)
            out += text + " ";
        return out;
    }
    std::string Memory() { return Describe(*db); }
    // What a fresh load of the file holds, in the same form.
    std::string File()
    {
        CDatabaseObj fresh(path);
        EXPECT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
        return Describe(fresh);
    }
    std::string Shell(const std::string& sql) const { return RunSqliteShell(path, sql); }

    std::filesystem::path path;
    std::unique_ptr<CDatabaseObj> db;
};

// Another installation synced by the driver directly: its vault, its side
// file folders and its last sync, all under `root`.
struct SyncInstallation {
    explicit SyncInstallation(const std::filesystem::path& root)
        : vault(root / "vault"), folders{root / "Files", root / "Icons", root / "temp"}
    {
        for (const std::filesystem::path& folder : {folders.files, folders.icons, folders.temp})
            std::filesystem::create_directories(folder);
    }
    SyncVault vault;
    SideFileFolders folders;
    // Zero until the first RunSyncAs, which stores the time left in the preferences here, so the
    // next run of this installation continues from it.
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
};
