/*
 * Runs the list and editor models for categories and types, and the custom icon functions, against
 * a vault made anew for each test. User input is played by calling the models; a recording host
 * and a recording UI keep what the models asked of the window and of the user, and hand back the
 * queued answers. Several tests reread the vault afterwards, to check what was stored and not only
 * what is in memory. A reload can replace the items, so a test that reloads takes the UID first
 * and finds the item again by it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/CustomIcons.h"
#include "records/ItemEditModels.h"
#include "records/ItemsListModel.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/RecordingUIServices.h"

namespace {

namespace fs = std::filesystem;

// One object plays the host of both the list and the editors, so their calls land in the same
// vectors in the order made. The item pointers are kept raw and may outlive their items after a
// reload: compare them, but do not follow them.
struct Host : IItemEditorHost, IItemsListHost {
    std::vector<bool> toolbar;
    std::vector<CExBaseItem*> refreshed;
    std::vector<CExBaseItem*> shown;
    int sends = 0;
    void SetToolbarEditMode(bool editing) override { toolbar.push_back(editing); }
    void RefreshItemList(CExBaseItem* item) override { refreshed.push_back(item); }
    void ShowItemDetails(CExBaseItem* item) override { shown.push_back(item); }
    void StartSendChanges() override { ++sends; }
};

class ItemEditorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        db = GetCurrentDatabase();
    }
    void TearDown() override
    {
        // The fixture gives up its own share first, so that it does not keep the database alive
        // past the release.
        db.reset();
        (void)ReleaseCurrentDatabase();
    }

    // Independent of the model: live records filed under the UID.
    int Filed(const UID& uid, bool types) const
    {
        int n = 0;
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i) {
            const CRecord* r = list.GetRecordAt(i);
            // The comparison binds before the &&, and the bool adds 0 or 1. An empty UID counts
            // the unfiled records, as the delete test does.
            n += !r->IsDeleted() && (types ? r->GetTypeUid() : r->GetCategoryUid()) == uid;
        }
        return n;
    }
    static std::wstring NameOf(const CExBaseItem* item) { return item->GetName().GetText(); }
    // Runs SQL on the vault's file with the sqlite3 shell.
    std::string Sql(const std::string& sql) const
    {
        // The SQL stands in double quotes for the shell, so it may hold single quotes but no
        // double ones. Errors are folded into the output, which is why Refuse takes an empty
        // result to mean that the statement worked.
        const std::string command = "sqlite3 '" + db->GetPath().string() + "' \"" + sql + "\" 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
                out += buffer;
            pclose(pipe);
        }
        return out;
    }
    // Every later insert or update of the table fails.
    void Refuse(const std::string& table)
    {
        // The triggers are stored in the vault's file, so they also stop writes made through the
        // model's own connection. Their names leave out the table, so only one table can be
        // refused at a time, and Allow must run before the next Refuse.
        for (const char* what : {"INSERT", "UPDATE"})
            ASSERT_EQ(Sql(std::string("CREATE TRIGGER refuse_") + what + " BEFORE " + what + " ON " + table +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                      "");
    }
    void Allow() { (void)Sql("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;"); }
    CCategoryItem* Category(std::wstring_view name) const { return db->GetCategoryList().FindByName(name); }

    CScopedRecordingUI ui;
    Host host;
    std::shared_ptr<CDatabaseObj> db;
};

// The texts shown, in order.
std::vector<std::wstring> Texts(const CRecordingUIServices& ui)
{
    // A message with id 0 carries its whole text as its first argument. A numbered one is written
    // as its id, so message 260 becomes #260 and both kinds compare as plain strings.
    std::vector<std::wstring> texts;
    for (const auto& m : ui.messages)
        texts.push_back(m.id == 0 ? m.args.at(0) : L"#" + std::to_wstring(m.id));
    return texts;
}

TEST_F(ItemEditorsTest, ListsPromptCountAndSearchLiveItems)
{
    for (const bool types : {false, true}) {
        SCOPED_TRACE(types ? "types" : "categories");
        CItemsListModel list(*db, types, host);
        // The list is empty until the first FillList, which also selects the first row and shows
        // it in the editor.
        EXPECT_EQ(list.GetPrompt(), L"You have 0 items");
        list.FillList(nullptr);
        EXPECT_EQ(list.GetPrompt(), types ? L"You have 17 Types. Type to search..."
                                          : L"You have 2 Categories. "
                                            L"Type to search...");
        ASSERT_FALSE(list.Shown().empty());
        EXPECT_EQ(host.shown.back(), list.Shown().front());
        for (int row = 0; row < static_cast<int>(list.Shown().size()); ++row) {
            const CExBaseItem* item = list.Shown()[static_cast<std::size_t>(row)];
            EXPECT_EQ(list.CountText(row), L" (" + std::to_wstring(Filed(item->GetUid(), types)) + L")");
            EXPECT_EQ(list.RowText(row), NameOf(item) + L"\u00AF");
            EXPECT_EQ(list.RowIcon(row), types ? static_cast<const CTypeItem*>(item)->GetIconId() : 329);
        }
    }

    // A deleted record no longer counts.
    CItemsListModel list(*db, false, host);
    list.FillList(nullptr);
    const UID uid = list.Shown().front()->GetUid();
    const int before = list.GetRecordCount(uid);
    ASSERT_GT(before, 0);
    for (int i = 0; i < db->GetRecordList().GetCount(); ++i)
        if (CRecord* r = db->GetRecordList().GetRecordAt(i); r->GetCategoryUid() == uid && !r->IsDeleted()) {
            // The record is marked in memory only and the loop stops after one, so the count must
            // fall by exactly 1 once the list is filled again.
            r->SetDeleted(true);
            break;
        }
    list.FillList(nullptr);
    EXPECT_EQ(list.GetRecordCount(uid), before - 1);

    // The search ignores case; no match empties the rows and leaves the
    // editor on what it showed.
    list.ClickRow(1);
    const CExBaseItem* second = list.Shown()[1];
    // Takes the second to fourth letters in capitals, such as ERS from Personal, so the search
    // must match inside a name as well as ignore case.
    std::wstring upper = NameOf(second).substr(1, 3);
    for (auto& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    list.SetSearchText(upper);
    ASSERT_FALSE(list.Shown().empty());
    EXPECT_NE(std::find(list.Shown().begin(), list.Shown().end(), second), list.Shown().end());
    const std::size_t shownBefore = host.shown.size();
    list.SetSearchText(L"no category has this");
    EXPECT_TRUE(list.Shown().empty());
    EXPECT_EQ(host.shown.size(), shownBefore);
    EXPECT_EQ(list.GetSelectedItem(), nullptr);
    list.SetSearchText(L"");
    EXPECT_EQ(list.Shown().size(), 2u);
    EXPECT_EQ(list.GetPrompt(), L"You have 2 Categories. Type to search...");
}

TEST_F(ItemEditorsTest, DeletingACategoryUnfilesItsRecordsAndClearsTheFilter)
{
    CItemsListModel list(*db, false, host);
    list.FillList(nullptr);
    const int last = static_cast<int>(list.Shown().size()) - 1;
    CExBaseItem* gone = list.Shown()[static_cast<std::size_t>(last)];
    const UID uid = gone->GetUid();
    const int filed = Filed(uid, false);
    ASSERT_GT(filed, 0);
    const int unfiled = Filed(UID{}, false);
    // The filter is set to the category about to go; the deletion must reset it to kNoFilterUid,
    // or it would name a deleted category.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(uid);
    list.ClickRow(last);
    ASSERT_TRUE(list.DeleteSelectedItem());
    // The new last row is selected and shown.
    EXPECT_EQ(list.GetCurrentIndex(), last - 1);
    EXPECT_EQ(host.shown.back(), list.Shown().back());
    EXPECT_EQ(host.sends, 1);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetCategoryFilter(), kNoFilterUid);

    // From the file: the category is deleted and its records are unfiled.
    ASSERT_GE(db->LoadAndApplySort(), 0);
    // Deleting only marks the category: its row stays in the file and is still found by UID. The
    // old pointer is not used after the reload.
    const CCategoryItem* reread = db->GetCategoryList().FindByUID(uid);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->IsDeleted());
    EXPECT_EQ(Filed(uid, false), 0);
    // With 2 records unfiled before and 5 in the category, for example, 7 must be unfiled now:
    // none is lost or deleted along with it.
    EXPECT_EQ(Filed(UID{}, false), unfiled + filed);

    // The only row left goes too: the editor gets nothing.
    list.FillList(nullptr);
    ASSERT_EQ(list.Shown().size(), 1u);
    ASSERT_TRUE(list.DeleteSelectedItem());
    EXPECT_TRUE(list.Shown().empty());
    EXPECT_EQ(host.shown.back(), nullptr);
}

TEST_F(ItemEditorsTest, CategoryNamesFollowTheRules)
{
    // Despite the variable's name this category is live; it is the one renamed in the last case of
    // the table.
    CCategoryItem* deleted = Category(L"Personal");
    ASSERT_NE(deleted, nullptr);
    CCategoryItem* other = nullptr;
    for (int i = 0; i < db->GetCategoryList().GetCount(); ++i)
        if (db->GetCategoryList().GetCategoryAt(i) != deleted)
            other = db->GetCategoryList().GetCategoryAt(i);
    ASSERT_NE(other, nullptr);
    const std::wstring otherName = NameOf(other);

    struct Case {
        const char* what;
        bool isNew;
        std::wstring typed;
        std::wstring refusal; // empty: saved
        std::wstring stored;
    };
    const std::wstring markup = L"#260";
    // The cases run in order on one vault, and Garden, saved here, is needed after the loop. The
    // duplicate is typed with leading spaces and in capitals, so trimming and case folding must
    // come before the comparison. The last row shows that the duplicate rule binds new categories
    // only: a rename may take another's name.
    const Case cases[] = {
        {"blank", true, L"   ", itemtext::kCategoryBlank, L""},
        {"markup", true, L"a <script>x</script>", markup, L""},
        {"live duplicate, other case", true,
         L"  " +
             [&] {
                 std::wstring s = otherName;
                 for (auto& c : s)
                     c = static_cast<wchar_t>(towupper(c));
                 return s;
             }(),
         itemtext::kCategoryExists, L""},
        {"reserved", true, L"uNfIlEd", itemtext::kCategoryReserved, L""},
        {"trimmed", true, L"  Garden  ", L"", L"Garden"},
        {"rename to another's name", false, otherName, L"", otherName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->messages.clear();
        CCategoryEditModel editor(*db, host);
        ASSERT_TRUE(editor.ShowCategory(c.isNew ? nullptr : deleted, c.isNew));
        editor.SetNameText(c.typed);
        EXPECT_TRUE(editor.IsEditing());
        const bool saved = editor.OnSave();
        EXPECT_EQ(saved, c.refusal.empty());
        // A refusal gives exactly one message and keeps the edit open with the text as typed,
        // spaces included, so the user can correct it.
        if (!saved) {
            EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{c.refusal});
            EXPECT_TRUE(editor.IsEditing());
            EXPECT_EQ(editor.GetNameText(), c.typed);
            continue;
        }
        EXPECT_TRUE(ui->messages.empty());
        EXPECT_FALSE(editor.IsEditing());
        EXPECT_FALSE(editor.IsNew());
        EXPECT_EQ(NameOf(editor.GetCategory()), c.stored);
        EXPECT_EQ(host.refreshed.back(), editor.GetCategory());
    }

    // A new category may take the name of a deleted one.
    CCategoryItem* garden = Category(L"Garden");
    ASSERT_NE(garden, nullptr);
    garden->SetDeleted(true);
    CCategoryEditModel editor(*db, host);
    ASSERT_TRUE(editor.ShowCategory(nullptr, true));
    editor.SetNameText(L"garden");
    EXPECT_TRUE(editor.OnSave());
    ASSERT_GE(db->LoadAndApplySort(), 0);
    // The count takes in deleted categories and ignores case, so the old Garden and the new garden
    // make 2.
    int gardens = 0;
    for (int i = 0; i < db->GetCategoryList().GetCount(); ++i)
        gardens += CompareNamesNoCase(NameOf(db->GetCategoryList().GetCategoryAt(i)), L"garden") == 0;
    EXPECT_EQ(gardens, 2);
}

TEST_F(ItemEditorsTest, CategoryEnterPromptAndFailedWrite)
{
    CCategoryItem* category = db->GetCategoryList().GetCategoryAt(0);
    const std::wstring name = NameOf(category);
    const std::int32_t modTime = category->GetModTime();
    CCategoryEditModel editor(*db, host);
    ASSERT_TRUE(editor.ShowCategory(category, false));
    EXPECT_FALSE(editor.IsEditing());

    // Enter on an unchanged name only ends the edit.
    editor.SetNameText(name);
    // Setting the name starts an edit even when the text is the same; Enter must then end it
    // without a write, a new modification time or a send.
    ASSERT_TRUE(editor.IsEditing());
    editor.OnEnter();
    EXPECT_FALSE(editor.IsEditing());
    EXPECT_EQ(category->GetModTime(), modTime);
    EXPECT_EQ(host.sends, 0);

    // Leaving with a changed name: Cancel stays, No drops the edit.
    editor.SetNameText(name + L" changed");
    // The answers are used up in order: the first prompt gets Cancel, returns false and keeps the
    // edit, the second gets No, returns true and restores the stored name.
    ui->answers = {UIAnswer::Cancel, UIAnswer::No};
    EXPECT_FALSE(editor.PromptSaveChanges(true));
    EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{itemtext::kSaveCategory});
    EXPECT_TRUE(editor.IsEditing());
    EXPECT_TRUE(editor.PromptSaveChanges(true));
    EXPECT_FALSE(editor.IsEditing());
    EXPECT_EQ(editor.GetNameText(), name);
    EXPECT_EQ(NameOf(category), name);

    // A write that fails leaves memory and file as they were.
    editor.SetNameText(L"Renamed");
    // Name, flags and modification time are compared after the failed save, because a change left
    // in memory would no longer match the file. The typed text must survive so that the user can
    // try again.
    const std::uint32_t flags = category->GetFlags();
    const UID uid = category->GetUid();
    ui->messages.clear();
    Refuse("CATEGORIESTABLE");
    EXPECT_FALSE(editor.OnSave());
    EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{itemtext::kNotSaved});
    EXPECT_EQ(NameOf(category), name);
    EXPECT_EQ(category->GetFlags(), flags);
    EXPECT_EQ(category->GetModTime(), modTime);
    EXPECT_TRUE(editor.IsEditing());
    EXPECT_EQ(editor.GetNameText(), L"Renamed");
    EXPECT_TRUE(host.refreshed.empty());
    Allow();
    ASSERT_GE(db->LoadAndApplySort(), 0);
    EXPECT_EQ(NameOf(db->GetCategoryList().FindByUID(uid)), name);

    // So does a failed delete in the list.
    CItemsListModel list(*db, false, host);
    list.FillList(nullptr);
    CExBaseItem* first = list.GetSelectedItem();
    const std::uint32_t listedFlags = first->GetFlags();
    // The triggers catch inserts and updates but not an SQL DELETE, so this refusal also shows
    // that deleting an item writes its row instead of removing it.
    Refuse("CATEGORIESTABLE");
    ui->messages.clear();
    EXPECT_FALSE(list.DeleteSelectedItem());
    EXPECT_EQ(first->GetFlags(), listedFlags);
    EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{itemtext::kNotSaved});
    Allow();
}

TEST_F(ItemEditorsTest, SavingBeforeAnotherItemFindsItAgainAfterAReload)
{
    CCategoryItem* first = db->GetCategoryList().GetCategoryAt(0);
    CCategoryItem* second = db->GetCategoryList().GetCategoryAt(1);
    // UID and name are copied now because second may not be followed once the save has reloaded
    // the lists.
    const UID secondUid = second->GetUid();
    const std::wstring secondName = NameOf(second);
    CCategoryEditModel editor(*db, host);
    ASSERT_TRUE(editor.ShowCategory(first, false));
    editor.SetNameText(L"Renamed first");
    // A sync finished during the edit: the save reloads the lists, and the
    // pointer the list handed over goes with them.
    CSessionState::GetInstance().reloadAfterEdit = 1;
    // Showing another item with an edit open asks first; Yes saves the first category, and only
    // then is the second one shown.
    ui->answers = {UIAnswer::Yes};
    ASSERT_TRUE(editor.ShowCategory(second, false));
    CCategoryItem* shown = editor.GetCategory();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetUid(), secondUid);
    EXPECT_EQ(NameOf(shown), secondName);
    EXPECT_EQ(editor.GetNameText(), secondName);
    ASSERT_FALSE(host.refreshed.empty());
    EXPECT_EQ(host.refreshed.back(), shown);
    EXPECT_NE(db->GetCategoryList().FindByName(L"Renamed first"), nullptr);
}

TEST_F(ItemEditorsTest, NewTypesAndTheTypeRules)
{
    CTypeEditModel editor(*db, host);
    ASSERT_TRUE(editor.ShowType(nullptr, true));
    EXPECT_TRUE(editor.IsNew());
    EXPECT_EQ(editor.iconId, 24);
    // A new type counts as changed before anything is typed. Its box starts empty, although the
    // item behind it already carries kNewTypeName.
    EXPECT_TRUE(editor.IsChanged());
    EXPECT_EQ(editor.name, L"");

    // A field name with markup is refused before anything changes.
    editor.name = L"Boat";
    editor.fieldNames[0] = L"Hull";
    editor.fieldNames[3] = L"<img src=x>";
    EXPECT_FALSE(editor.OnSave());
    EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{L"#260"});
    // The good name Boat was not copied into the item either: the checks on the field names come
    // before the first change.
    EXPECT_EQ(NameOf(editor.GetType()), itemtext::kNewTypeName);
    editor.fieldNames[3].clear();

    // A reload meanwhile does not touch the new type; it is inserted once.
    const int typesBefore = db->GetTypesList().GetCount();
    ASSERT_GE(db->LoadAndApplySort(), 0);
    CSessionState::GetInstance().reloadAfterEdit = 1;
    ASSERT_TRUE(editor.OnSave());
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);
    EXPECT_EQ(db->GetTypesList().GetCount(), typesBefore + 1);
    CTypeItem* boat = db->GetTypesList().FindByName(L"Boat");
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(editor.GetType(), boat);
    EXPECT_EQ(boat->GetFieldName(0).GetText(), L"Hull");
    EXPECT_EQ(boat->GetFieldName(1).GetText(), L"");
    // The test gave no name to field 9; a new type brings this one itself.
    EXPECT_EQ(boat->GetFieldName(9).GetText(), L"Date Mod");
    EXPECT_EQ(boat->GetIconId(), 24);

    // Bits 0 and 9 have no box and survive; a mask or an icon alone is a
    // change that the question is asked about.
    boat->SetFieldMasked(0, true);
    boat->SetFieldMasked(9, true);
    ASSERT_TRUE(editor.ShowType(boat, false));
    // The plus turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not stand in one braced list.
    for (const auto& change :
         {+[](CTypeEditModel& e) { e.masks[4] = !e.masks[4]; }, +[](CTypeEditModel& e) { e.iconId = 7; }}) {
        editor.BeginEdit();
        change(editor);
        ui->messages.clear();
        ui->answers = {UIAnswer::No};
        EXPECT_TRUE(editor.PromptSaveChanges(true));
        EXPECT_EQ(Texts(*ui), std::vector<std::wstring>{itemtext::kSaveType});
    }
    editor.BeginEdit();
    editor.masks[2] = true;
    ASSERT_TRUE(editor.OnSave());
    EXPECT_TRUE(boat->IsFieldMasked(0));
    EXPECT_TRUE(boat->IsFieldMasked(2));
    EXPECT_TRUE(boat->IsFieldMasked(9));

    // "Unfiled" is no type name; a new type may not repeat a live one.
    for (const wchar_t* refused : {L"UNFILED", L"boat"}) {
        // The refused type before is dropped.
        ui->answers = {UIAnswer::No};
        // In the second round the refused UNFILED is still being edited, so this call asks and the
        // queued No drops it. The messages are cleared afterwards, so that only the refusal from
        // OnSave is counted.
        ASSERT_TRUE(editor.ShowType(nullptr, true));
        ui->messages.clear();
        editor.name = refused;
        EXPECT_FALSE(editor.OnSave());
        EXPECT_EQ(Texts(*ui).size(), 1u);
    }
}

TEST_F(ItemEditorsTest, CustomIconsTakeTheFirstFreeIdAndStayWhileUsed)
{
    const fs::path folder = fs::temp_directory_path() / ("tw-icons-" + std::to_string(::getpid()));
    // A run that stopped at an ASSERT leaves its folder behind; old icons in it would shift the
    // numbers expected below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (const char* name : {"a.png", "not-a-picture.txt", "b.jpg"}) {
        files.push_back(folder / name);
        std::ofstream(files.back()) << name;
    }
    // Stands in for the real picture conversion: it fails for the text file and writes a fixed
    // word otherwise, so no real pictures are needed.
    const auto makeIcon = [](const fs::path& from, const fs::path& to) {
        if (from.extension() == ".txt")
            return false;
        std::ofstream(to) << "icon";
        return true;
    };
    AddedIcons added = AddCustomIcons(files, folder, makeIcon);
    // The refused file uses up no number: a.png gets 1001 and b.jpg gets 1002, not 1003. The copy
    // in SyncIcons is named by number with .png, even for a jpg.
    EXPECT_EQ(added.ids, (std::vector<int>{1001, 1002}));
    EXPECT_EQ(added.refused, std::vector<fs::path>{files[1]});
    EXPECT_FALSE(fs::exists(folder / "1003.png"));
    EXPECT_TRUE(fs::exists(folder / "SyncIcons" / "1002.png"));

    // A deleted 1001 is taken again; its kept original is not overwritten.
    ASSERT_TRUE(DeleteCustomIconFile(folder, 1001));
    EXPECT_FALSE(DeleteCustomIconFile(folder, 329));
    added = AddCustomIcons({files[2]}, folder, makeIcon);
    EXPECT_EQ(added.ids, std::vector<int>{1001});
    std::ifstream kept(folder / "SyncIcons" / "1001.png");
    // The files hold their own names as content. Reading a.png here, though b.jpg now has 1001,
    // shows that the kept copy outlived both the deletion and the reuse of the number.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a.png");

    for (const auto& [id, deletable] : {std::pair{0, false}, {329, false}, {999, false}, {1001, true}})
        EXPECT_EQ(IsDeletableIconId(id), deletable) << id;

    // An icon used only by a deleted record is still in use.
    CRecord* record = db->GetRecordList().GetRecordAt(0);
    record->SetHasCustomFields(true);
    record->SetIconId(1001);
    record->SetDeleted(true);
    EXPECT_TRUE(IsIconInUse(*db, 1001));
    EXPECT_FALSE(IsIconInUse(*db, 1002));
    db->GetTypesList().GetTypeAt(0)->SetIconId(1002);
    EXPECT_TRUE(IsIconInUse(*db, 1002));

    // A number a record or type shows is not free though its file is not
    // here: a record received from another device shows that device's icon
    // before the icon comes.
    for (const int id : {1001, 1002})
        ASSERT_TRUE(DeleteCustomIconFile(folder, id));
    // Both files are gone, so by the folder alone 1001 would be free. The callback reports 1001
    // and 1002 as used by the record and the type, which leaves 1003.
    added = AddCustomIcons({files[0]}, folder, makeIcon, [this](int id) { return IsIconInUse(*db, id); });
    EXPECT_EQ(added.ids, std::vector<int>{1003});
    fs::remove_all(folder);
}

} // namespace
