#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "exchange/TwxImporter.h"
#include "platform/ProgramSettings.h"
#include "storage/DatabaseObj.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

class CCategoryItem;
class CTypeItem;

// What one import takes, and so what an export writes, lowered for a test:
// the same arithmetic as the real bounds at a fraction of the work.
class CScopedImportCaps {
public:
    CScopedImportCaps(std::size_t records, std::uint64_t fileBytes) : m_saved(*GetProgramSettings())
    {
        ProgramSettings lowered = m_saved;
        lowered.importRecordCap = records;
        lowered.importFileCap = fileBytes;
        SetProgramSettings(lowered);
    }
    ~CScopedImportCaps() { SetProgramSettings(m_saved); }
    CScopedImportCaps(const CScopedImportCaps&) = delete;
    CScopedImportCaps& operator=(const CScopedImportCaps&) = delete;

private:
    ProgramSettings m_saved;
};

// Answers the import password prompts from a script and records them.
class CScriptedImportPrompt : public IImportPasswordPrompt {
public:
    std::optional<std::wstring> AskImportPassword(const std::wstring& prompt) override;
    std::optional<ArchivePasswordAnswer> AskArchivePassword(const std::wstring& prompt, bool sameAccount) override;

    std::deque<std::optional<std::wstring>> passwords; // nothing: cancelled; empty: cancelled too
    bool overwrite = false;
    std::vector<std::wstring> prompts;
    std::vector<bool> sameAccount;
};

// Vault files, attachment and icon folders of their own, a master password,
// the recording UI, a scripted prompt and a fixed clock (14 November 2023).
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A vault file in its own folder, loaded and saved; with the built-in
    // categories and types when asked.
    std::shared_ptr<CDatabaseObj> MakeVault(const std::string& name, bool defaults);
    ImportFolders Folders(const std::string& name) const;
    CCategoryItem* AddCategory(CDatabaseObj& db, const std::wstring& name, const UID& uid);
    CTypeItem* AddType(CDatabaseObj& db, const std::wstring& name, const UID& uid, std::int32_t icon);
    CRecord* AddRecord(CDatabaseObj& db, CTypeItem* type, CCategoryItem* category, const std::wstring& description);
    // Every file under the folder with its bytes.
    static std::map<std::string, std::string> Files(const std::filesystem::path& folder);
    static std::string ReadFile(const std::filesystem::path& path);
    static void WriteFile(const std::filesystem::path& path, std::string_view bytes);
    static std::vector<std::wstring> Descriptions(CDatabaseObj& db);

    CScopedFakeTime time;
    CScratchFolder scratch;
    CScopedMasterPassword master{"vault master"};
    CScopedRecordingUI ui;
    std::shared_ptr<CScriptedImportPrompt> prompt = std::make_shared<CScriptedImportPrompt>();
    std::filesystem::path attachments;
};

inline constexpr char kImportDay[] = "November 14, 2023";
