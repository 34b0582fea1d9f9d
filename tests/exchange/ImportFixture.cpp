/*
 * Shared ground for the import tests: a password prompt that answers from a script, and a fixture
 * that builds vaults, folders and items under a scratch directory. SetUp points the program's
 * attachment folder and import prompt at the fixture, and TearDown must undo both. The helpers
 * check their steps with EXPECT, so a failed step is reported but the helper still returns.
 */
#include "ImportFixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "prefs/AppPrefMgr.h"

namespace fs = std::filesystem;

std::optional<std::wstring> CScriptedImportPrompt::AskImportPassword(const std::wstring& text)
{
    // Recorded before the queue is looked at, so a prompt that gets no answer is counted too. An
    // empty queue acts like a cancelled prompt.
    prompts.push_back(text);
    if (passwords.empty())
        return std::nullopt;
    std::optional<std::wstring> answer = passwords.front();
    passwords.pop_front();
    return answer;
}

std::optional<ArchivePasswordAnswer> CScriptedImportPrompt::AskArchivePassword(const std::wstring& text, bool same)
{
    sameAccount.push_back(same);
    std::optional<std::wstring> password = AskImportPassword(text);
    if (!password)
        return std::nullopt;
    // The scripted overwrite is returned whatever same says; tests check the flag through
    // sameAccount.
    return ArchivePasswordAnswer{*password, overwrite};
}

void ImportTest::SetUp()
{
    // The preferences install their folder provider when first made.
    (void)CAppPrefMgr::GetInstance();
    attachments = scratch / "attachments";
    fs::create_directories(attachments);
    // Must follow the GetInstance call, or preferences made later would replace this provider. The
    // lambda holds this, so it must not outlive the fixture.
    SetAttachmentFolderProvider([this] { return attachments; });
    InstallImportPasswordPrompt(prompt);
}

void ImportTest::TearDown()
{
    // Null puts the plain prompt back, so later tests do not get this scripted one.
    InstallImportPasswordPrompt(nullptr);
    SetAttachmentFolderProvider(nullptr);
}

std::shared_ptr<CDatabaseObj> ImportTest::MakeVault(const std::string& name, bool defaults)
{
    fs::create_directories(scratch / name);
    auto db = std::make_shared<CDatabaseObj>(scratch / name / "TarnwickDatabase.tdb");
    // A new name has no database file yet, and loading is expected to succeed all the same.
    EXPECT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    if (defaults) {
        EXPECT_TRUE(db->AddDefaultItems());
    }
    EXPECT_TRUE(db->SaveAll());
    return db;
}

ImportFolders ImportTest::Folders(const std::string& name) const
{
    // The same root that MakeVault uses for this name, so the folders lie beside that vault's
    // database.
    const fs::path root = scratch / name;
    fs::create_directories(root / "Files");
    fs::create_directories(root / "Icons");
    return {root / "Files", root / "Icons", root};
}

CCategoryItem* ImportTest::AddCategory(CDatabaseObj& db, const std::wstring& name, const UID& uid)
{
    auto category = std::make_shared<CCategoryItem>();
    EXPECT_TRUE(category->SetName(name));
    category->SetUid(uid);
    return db.AddCategoryItem(category);
}

CTypeItem* ImportTest::AddType(CDatabaseObj& db, const std::wstring& name, const UID& uid, std::int32_t icon)
{
    auto type = std::make_shared<CTypeItem>();
    EXPECT_TRUE(type->SetName(name));
    EXPECT_TRUE(type->SetDefaultFieldNames());
    type->SetUid(uid);
    type->SetIconId(icon);
    type->SetMask(2);
    return db.AddTypeItem(type);
}

// Type and category may be null. The other texts derive from the description: "Small" gives "user
// of Small" and "notes of Small". Nothing is saved here; the caller runs SaveAll.
CRecord* ImportTest::AddRecord(CDatabaseObj& db, CTypeItem* type, CCategoryItem* category,
                               const std::wstring& description)
{
    auto record = std::make_unique<CRecord>();
    record->SetLocalId(db.NewRecordDUID());
    record->SetUid(GenerateUid());
    record->SetTypeItem(type);
    record->SetCategoryItem(category);
    EXPECT_TRUE(record->SetFieldValue(0, description));
    EXPECT_TRUE(record->SetFieldValue(1, L"user of " + description));
    EXPECT_TRUE(record->SetFieldValue(9, L"January 02, 2020"));
    // Narrows character by character, so descriptions have to be plain ASCII.
    EXPECT_TRUE(record->SetNotes("notes of " + std::string(description.begin(), description.end())));
    return db.AddRecordItem(std::move(record));
}

// Maps relative paths to contents, so two folder trees can be compared as maps. Empty folders do
// not appear, and a missing folder gives an empty map.
std::map<std::string, std::string> ImportTest::Files(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    std::error_code error;
    if (!fs::exists(folder, error))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    return found;
}

std::string ImportTest::ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void ImportTest::WriteFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    // Replaces an existing file; the temporary stream closes at the end of the statement, so the
    // bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::wstring> ImportTest::Descriptions(CDatabaseObj& db)
{
    std::vector<std::wstring> texts;
    for (CBaseItem* item : db.GetRecordList().Items())
        if (!item->IsDeleted())
            texts.push_back(static_cast<CRecord*>(item)->GetFieldValue(0).GetText());
    // Sorted so that vaults compare equal whatever the order of their records.
    std::sort(texts.begin(), texts.end());
    return texts;
}
