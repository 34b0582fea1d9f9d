// The merge of a text export's lines into the vault.

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "exchange/ImportStaging.h"
#include "exchange/TextFields.h"
#include "exchange/TwxImporter.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "items/UserBytes.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/ProcessConstants.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

void Trim(std::string& text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t end = text.size();
    while (end > 0 && space(text[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && space(text[begin]))
        ++begin;
    // In place: a value may run to megabytes.
    text.erase(end);
    text.erase(0, begin);
}

void TrimLine(ExportLine& line)
{
    for (std::string& field : line.fields)
        Trim(field);
    for (std::string& label : line.labels)
        Trim(label);
    for (std::string& field : line.attachment)
        Trim(field);
    Trim(line.category);
}

// Names as the lists compare them: A to Z folded, nothing else.
std::wstring NameKey(std::wstring_view name)
{
    std::wstring key(name);
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return key;
}

std::wstring CutTypeName(std::wstring name)
{
    if (name.size() > kImportedTypeNameLength)
        name.resize(kImportedTypeNameLength);
    return name;
}

// The live types and categories by name, first of a name winning as in the
// lists' own lookups; built once and kept up as the merge adds items, so
// that no line, and no new name, walks or deciphers a whole list.
template <typename Item> class CNameIndex {
public:
    template <typename List> explicit CNameIndex(const List& list)
    {
        for (CBaseItem* base : list.Items()) {
            auto* item = static_cast<Item*>(base);
            if (item != nullptr && !item->IsDeleted())
                Add(item);
        }
    }
    Item* Find(std::wstring_view name) const
    {
        const auto it = m_items.find(NameKey(name));
        return it == m_items.end() ? nullptr : it->second.front();
    }
    // The first live item equal to `item` (types: same name, names, icon
    // and mask), as the list's FindEqual finds it; only items of its name
    // can be.
    Item* FindEqual(const Item& item) const
    {
        const auto it = m_items.find(NameKey(item.GetName().GetText()));
        if (it == m_items.end())
            return nullptr;
        for (Item* candidate : it->second)
            if (candidate->IsEqual(item))
                return candidate;
        return nullptr;
    }
    void Add(Item* item)
    {
        if (item != nullptr)
            m_items[NameKey(item->GetName().GetText())].push_back(item);
    }

private:
    std::unordered_map<std::wstring, std::vector<Item*>> m_items;
};

// What a type line resolved to: the name its records give and the type.
struct TypeChoice {
    std::wstring name;
    CTypeItem* type = nullptr;
};

std::string TypeLineKey(const ExportLine& line)
{
    std::string key = std::to_string(line.icon) + '\x1f' + std::to_string(line.mask);
    for (const std::string& field : line.fields)
        key += '\x1f' + field;
    return key;
}

} // namespace

struct CTwxImporter::TextMerge {
    CDatabaseObj& db;
    CNameIndex<CTypeItem> types;
    CNameIndex<CCategoryItem> categories;
    // Type lines met before, so a text that switches between types often
    // compares each only once.
    std::unordered_map<std::string, TypeChoice> typeLines;

    explicit TextMerge(CDatabaseObj& database)
        : db(database), types(database.GetTypesList()), categories(database.GetCategoryList())
    {
    }

    // Returns false when the vault refused the new type.
    bool ResolveTypeLine(const ExportLine& line, TypeChoice& choice);
};

bool CTwxImporter::TextMerge::ResolveTypeLine(const ExportLine& line, TypeChoice& choice)
{
    const std::string key = TypeLineKey(line);
    if (const auto it = typeLines.find(key); it != typeLines.end()) {
        choice = it->second;
        return true;
    }
    const std::wstring name = Utf8ToWide(line.fields[0]);
    choice = {CutTypeName(name), nullptr};
    if (name == L"Unfiled") {
        typeLines.emplace(key, choice);
        return true;
    }
    auto type = std::make_shared<CTypeItem>();
    // A type line with fewer names keeps the default ones for the rest.
    bool stored = type->SetName(name) && type->SetDefaultFieldNames();
    for (std::size_t i = 1; i < line.fields.size() && i <= std::size_t(CTypeItem::kFieldCount); ++i)
        stored = stored && type->SetFieldNameRaw(int(i - 1), line.fields[i]);
    if (!stored)
        return false;
    // An icon written as 65535 was unset.
    type->SetIconId(line.icon == 0xFFFF ? -1 : line.icon);
    type->SetMask(line.mask);
    type->SetSynced(false);
    type->Touch();

    CTypesList& list = db.GetTypesList();
    if (CTypeItem* equal = types.FindEqual(*type)) {
        choice.type = equal;
        typeLines.emplace(key, choice);
        return true;
    }
    CTypesList::AssignDefaultUidIfDefault(*type);
    for (int suffix = 1; types.Find(type->GetName().GetText()) != nullptr; ++suffix) {
        if (!type->SetName(name + L" " + std::to_wstring(suffix)))
            return false;
        if (CTypeItem* equal = types.FindEqual(*type)) {
            choice = {type->GetName().GetText(), equal};
            typeLines.emplace(key, choice);
            return true;
        }
    }
    if (!UidIsZero(type->GetUid()) && list.FindByUID(type->GetUid()) != nullptr)
        type->SetUid(GenerateUid());
    CTypeItem* listed = db.AddTypeItem(type);
    if (listed == nullptr)
        return false;
    types.Add(listed);
    choice = {listed->GetName().GetText(), listed};
    typeLines.emplace(key, choice);
    return true;
}

bool ImportLinesWithinBound(int kind, std::string_view text)
{
    const std::size_t cap = ImportRecordCap();
    // Fewer line breaks than the bound cannot pass it.
    if (std::size_t(std::count(text.begin(), text.end(), '\n')) < cap)
        return true;
    std::size_t recordLines = 0;
    std::size_t typeLines = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        ExportLine line;
        const std::size_t next = ParseExportText(kind, text, pos, nullptr, line);
        if (line.unclosedQuote || line.damaged || line.fields.empty())
            return true; // told by the reading itself
        if (++(line.typeLine ? typeLines : recordLines) > cap) {
            ShowImportTooManyRecords();
            return false;
        }
        if (next <= pos)
            break;
        pos = next;
    }
    return true;
}

bool CTwxImporter::ReadImportLines(int kind, std::string_view text, const CBlowfish* key,
                                   std::vector<ExportLine>& lines)
{
    if (!ImportTextIsWhole(text))
        return false;
    lines.clear();
    // Records, and type lines apart: a writer puts one before a record
    // whenever the type changes, so a vault of mixed types writes close to
    // two lines a record.
    const std::size_t cap = ImportRecordCap();
    std::size_t recordLines = 0;
    std::size_t typeLines = 0;
    // A line for each line break at most, within what the bound lets in.
    lines.reserve(std::min<std::size_t>(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1, 2 * cap + 1));
    for (std::size_t pos = 0; pos < text.size();) {
        ExportLine line;
        const std::size_t next = ParseExportText(kind, text, pos, key, line);
        if (line.unclosedQuote) {
            const std::size_t number = LineNumberAt(text, line.start);
            LogPrintf("Import: the quoted text of line %zu is never closed; nothing was imported", number);
            ShowMessage(kMsgImportUnclosedQuote, {std::to_wstring(number)});
            return false;
        }
        if (line.damaged) {
            const std::size_t number = LineNumberAt(text, line.start);
            LogPrintf("Import: line %zu holds an enciphered field that is damaged; nothing was imported", number);
            ShowMessage(kMsgImportDamagedLine, {std::to_wstring(number)});
            return false;
        }
        if (line.fields.empty())
            break;
        if (++(line.typeLine ? typeLines : recordLines) > cap) {
            ShowImportTooManyRecords();
            return false;
        }
        TrimLine(line);
        lines.push_back(std::move(line));
        if (next <= pos)
            break;
        pos = next;
        if (!ReportProgress(pos, text.size(), 0, 40))
            return false;
    }
    return true;
}

bool CTwxImporter::MergeImportedRecords(int kind, std::string_view text, const CBlowfish* key,
                                        const fs::path& sourcePath, CRecordList& records)
{
    // Everything of the text is read and deciphered before the vault is
    // locked; a text that cannot be read whole is refused, not cut short.
    std::vector<ExportLine> lines;
    return ReadImportLines(kind, text, key, lines) && MergeImportedLines(kind, lines, sourcePath, records);
}

bool CTwxImporter::MergeImportedLines(int kind, std::vector<ExportLine>& lines, const fs::path& sourcePath,
                                      CRecordList& records)
{
    CImportStaging staging(m_folders.staging);
    // Attachment files of a version 4.0 export lie in "Files" beside it.
    std::set<std::string> stagedIds;
    std::vector<std::wstring> withoutFile;
    const auto titleOf = [](const ExportLine& line) {
        UserBytes title;
        return !line.fields.empty() && title.SetRaw(line.fields[0]) ? title.GetText() : std::wstring();
    };
    if (kind == ExportFormat::kTwx4 && !sourcePath.empty()) {
        const fs::path filesFolder = sourcePath.parent_path() / "Files";
        for (const ExportLine& line : lines) {
            if (line.typeLine || line.attachment.size() != 3 || line.attachment[0].empty() ||
                line.attachment[1].empty() || line.attachment[2].empty())
                continue;
            const std::string& id = line.attachment[2];
            if (!IsSafeAttachmentId(id)) {
                LogPrintf("Import: a record names no attachment file the export may hold; imported without it");
                withoutFile.push_back(titleOf(line));
                continue;
            }
            if (stagedIds.count(id) != 0)
                continue;
            const fs::path source = filesFolder / (id + ".tfa");
            const int staged = staging.Stage(source, StagedAttachmentName(id), m_takesFiles);
            if (staged == 0) {
                stagedIds.insert(id);
            } else if (staged == ENOENT) {
                withoutFile.push_back(titleOf(line));
            } else {
                UserBytes name;
                (void)name.SetRaw(line.attachment[0]);
                return RefuseUnstagedImportFile(name.GetText(), source, m_folders.staging, staged);
            }
        }
    }
    if (!MergeTextLines(kind, lines, staging, stagedIds, records))
        return false;
    TellImportedWithoutFiles(withoutFile);
    return true;
}

bool CTwxImporter::MergeTextLines(int kind, std::vector<ExportLine>& lines, CImportStaging& staging,
                                  const std::set<std::string>& stagedIds, CRecordList& records)
{
    return MergeIntoVault([&] { return MergeTextLinesInto(kind, lines, staging, stagedIds, records); },
                          [&] { staging.DropPlans(); });
}

bool CTwxImporter::MergeTextLinesInto(int kind, std::vector<ExportLine>& lines, CImportStaging& staging,
                                      const std::set<std::string>& stagedIds, CRecordList& records)
{
    if (!m_database) {
        LogPrintf("Import: no vault is open");
        return false;
    }
    auto lock = m_database->Lock();
    TextMerge merge(*m_database);
    TypeChoice current;
    bool typed = false; // a type line was met
    std::vector<CRecord*> added;
    std::unordered_set<std::int32_t> duids = m_database->TakenRecordDUIDs();
    for (std::size_t done = 0; done < lines.size(); ++done) {
        if (!ReportProgress(done, lines.size(), 40, 90))
            return false;
        ExportLine& line = lines[done];
        if (line.typeLine) {
            if (!merge.ResolveTypeLine(line, current))
                return false;
            typed = true;
            continue;
        }
        std::vector<std::string> values;
        values.reserve(line.fields.size() + 1);
        std::string notes;
        std::wstring typeName;
        CTypeItem* type = nullptr;
        std::uint16_t icon = std::uint16_t(line.icon);
        std::uint16_t mask = std::uint16_t(line.mask);
        if (kind == ExportFormat::kCsv) {
            // Type name, ten values, notes.
            typeName = CutTypeName(Utf8ToWide(line.fields[0]));
            values.push_back(WideToUtf8(typeName));
            values.insert(values.end(), line.fields.begin() + 1, line.fields.end());
            type = merge.types.Find(typeName);
            // A new name is made here, where the index knows it is new.
            if (type == nullptr && CompareNamesNoCase(typeName, g_strUnfiledCategoryName) != 0) {
                type = m_database->MakeImportedType(values.front());
                merge.types.Add(type);
            }
            icon = type ? std::uint16_t(type->GetIconId()) : kUnfiledIcon;
            mask = type ? std::uint16_t(type->GetMask()) : 0;
        } else {
            // Ten values, then the notes; before any type line the record
            // has no type.
            typeName = typed ? current.name : std::wstring(L"Unfiled");
            type = typed ? current.type : nullptr;
            values.push_back(WideToUtf8(typeName));
            // Copied, not moved: a save that another writer's commit refused
            // merges the same lines again onto the new state.
            values.insert(values.end(), line.fields.begin(), line.fields.end());
        }
        if (values.size() < 2)
            continue;
        if (values.size() > 11) {
            notes = std::move(values[11]);
            values.resize(11);
        }
        CCategoryItem* category = merge.categories.Find(Utf8ToWide(line.category));
        if (category == nullptr && !line.category.empty() && CompareNoCaseAscii(line.category, kUnfiledName) != 0) {
            category = m_database->MakeImportedCategory(line.category);
            merge.categories.Add(category);
        }
        CRecord* record = m_database->AddImportedRecord({values, mask, line.labels, line.category, typeName, icon,
                                                         std::move(notes), false, type, category, &duids, true});
        if (record == nullptr)
            continue;
        if (type == nullptr && record->GetTypeItem() != nullptr)
            merge.types.Add(record->GetTypeItem());
        if (category == nullptr && record->GetCategoryItem() != nullptr)
            merge.categories.Add(record->GetCategoryItem());

        if (kind == ExportFormat::kTwx4 && line.attachment.size() == 3 && stagedIds.count(line.attachment[2]) != 0 &&
            !line.attachment[0].empty() && !line.attachment[1].empty()) {
            if (record->SetAttachmentNameRaw(line.attachment[0]) && record->SetAttachmentKey(line.attachment[1]))
                staging.PlanMove(StagedAttachmentName(line.attachment[2]),
                                 m_folders.files / record->GetAttachmentFileName());
            else
                (void)(record->SetAttachmentNameRaw({}) && record->SetAttachmentKey({}));
        }
        added.push_back(record);
    }
    if (!SortAndSave())
        return false;
    TellUnplacedImportFiles(staging.Commit());
    // A list with an owner gets copies: the merged vault may be a private
    // copy that goes once the merge is saved.
    CItemOwner* owner = records.GetOwner();
    for (CRecord* record : added)
        records.AddItem(owner != nullptr ? owner->Adopt(std::make_unique<CRecord>(*record)) : record);
    return true;
}
