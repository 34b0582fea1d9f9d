#include "items/Record.h"

#include <cstdio>
#include <optional>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/PasswordGenerator.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"

namespace {

bool ValidIndex(int index)
{
    return index >= 0 && index < CRecord::kFieldCount;
}

// Shares the item with its owner when one holds it shared.
template <typename Item> std::shared_ptr<Item> LinkTo(Item* item)
{
    if (item == nullptr)
        return nullptr;
    if (auto held = item->weak_from_this().lock())
        return std::static_pointer_cast<Item>(std::move(held));
    return std::shared_ptr<Item>(std::shared_ptr<Item>(), item);
}

const UserBytes& EmptyBuffer()
{
    static const UserBytes empty;
    return empty;
}

// The texts of an array as UTF-8, one by index; none past its end.
auto TextsOf(const std::vector<std::wstring>& texts)
{
    return [&texts](std::size_t i) -> std::optional<std::string> {
        if (i < texts.size())
            return WideToUtf8(texts[i]);
        return std::nullopt;
    };
}

// Only A to Z are folded, as the search has always done.
void LowerAscii(std::string& text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

} // namespace

CRecord::CRecord()
{
    // Without a master password the buffers hold nothing, which reads as the
    // empty text all the same.
    (void)ClearFieldValues();
    (void)ResetCustomLabels();
}

CRecord::CRecord(const CRecord& other) : CRecord()
{
    CopyFrom(other);
}

CRecord& CRecord::operator=(const CRecord& other)
{
    CopyFrom(other);
    return *this;
}

void CRecord::CopyFrom(const CBaseItem& other)
{
    if (&other == this)
        return;
    CBaseItem::CopyFrom(other);
    if (const auto* record = dynamic_cast<const CRecord*>(&other))
        CopyRecord(*record);
}

void CRecord::CopyRecord(const CRecord& other)
{
    m_categoryUid = other.m_categoryUid;
    m_category = other.m_category;
    m_typeUid = other.m_typeUid;
    m_type = other.m_type;
    m_attachmentName.CopyFrom(other.m_attachmentName);
    m_attachmentKey.CopyFrom(other.m_attachmentKey);
    m_notes.CopyFrom(other.m_notes);
    // As texts under the current key; without one, the ciphertexts as they
    // are, which hold the same texts.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    auto copy = [&cipher](UserBytes& to, const UserBytes& from) {
        if (cipher && !from.IsEmpty())
            to.SetRaw(WideToUtf8(from.GetText()), *cipher);
        else
            to.CopyFrom(from);
    };
    for (std::size_t i = 0; i < m_values.size(); ++i)
        copy(m_values[i], other.m_values[i]);
    m_hasCustomFields = other.m_hasCustomFields;
    if (other.m_hasCustomFields) {
        m_ownIconId = other.m_ownIconId;
        m_ownMask = other.m_ownMask;
        for (std::size_t i = 0; i < m_labels.size(); ++i)
            copy(m_labels[i], other.m_labels[i]);
    }
    TextsChanged();
}

void CRecord::SetCategoryUid(const UID& uid)
{
    m_categoryUid = uid;
    TextsChanged();
}

void CRecord::SetTypeUid(const UID& uid)
{
    m_typeUid = uid;
    TextsChanged();
}

void CRecord::SetCategoryItem(CCategoryItem* category)
{
    m_category = LinkTo(category);
    m_categoryUid = category ? category->GetUid() : UID{};
    TextsChanged();
}

void CRecord::SetTypeItem(CTypeItem* type)
{
    m_type = LinkTo(type);
    m_typeUid = type ? type->GetUid() : UID{};
    TextsChanged();
}

bool CRecord::ChangeType(CTypeItem* type)
{
    if (!ResetCustomLabels())
        return false;
    m_typeUid = type ? type->GetUid() : UID{};
    m_type = LinkTo(type);
    return true;
}

const UserBytes& CRecord::GetFieldValue(int index) const
{
    return ValidIndex(index) ? m_values[std::size_t(index)] : EmptyBuffer();
}

bool CRecord::SetFieldValue(int index, std::wstring_view text)
{
    if (!ValidIndex(index) || !m_values[std::size_t(index)].SetText(text))
        return false;
    TextsChanged();
    return true;
}

bool CRecord::SetFieldValueRaw(int index, std::string_view text)
{
    if (!ValidIndex(index) || !m_values[std::size_t(index)].SetRaw(text))
        return false;
    TextsChanged();
    return true;
}

void CRecord::SetFieldValueBytes(int index, const Bytes& bytes)
{
    if (ValidIndex(index))
        m_values[std::size_t(index)].CopyFrom(bytes);
    TextsChanged();
}

void CRecord::GetFieldValues(std::vector<std::wstring>& values) const
{
    for (const auto& value : m_values)
        values.push_back(value.GetText());
}

bool CRecord::SetFieldValues(const std::vector<std::wstring>& values)
{
    return SetTexts(m_values, TextsOf(values));
}

bool CRecord::ClearFieldValues()
{
    return SetTexts(m_values, [](std::size_t) -> std::optional<std::string> { return std::string(); });
}

template <typename Text> bool CRecord::SetTexts(std::array<UserBytes, kFieldCount>& buffers, Text text)
{
    // One cipher for all of them: they change together or not at all.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher)
        return false;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (auto value = text(i)) {
            buffers[i].SetRaw(*value, *cipher);
            SecureClear(*value);
        }
    }
    TextsChanged();
    return true;
}

std::wstring CRecord::GetFieldDisplayText(int index, bool applyMask) const
{
    if (applyMask && IsFieldMasked(index))
        return L"****";
    return GetFieldValue(index).GetText();
}

void CRecord::SetHasCustomFields(bool on)
{
    m_hasCustomFields = on;
    TextsChanged();
}

bool CRecord::IsFieldMasked(int index) const
{
    if (!ValidIndex(index))
        return false;
    if (m_hasCustomFields)
        return IsOwnFieldMasked(index);
    return m_type != nullptr && m_type->IsFieldMasked(index);
}

bool CRecord::IsOwnFieldMasked(int index) const
{
    return ValidIndex(index) && ((m_ownMask >> index) & 1);
}

std::int32_t CRecord::GetMask(bool own) const
{
    if (m_hasCustomFields || own)
        return m_ownMask;
    return m_type ? m_type->GetMask() : 0;
}

std::int32_t CRecord::GetIconId(bool own) const
{
    if (m_hasCustomFields || own)
        return m_ownIconId;
    return m_type ? m_type->GetIconId() : 0;
}

void CRecord::SetMask(std::int32_t mask)
{
    m_ownMask = mask;
}

void CRecord::SetIconId(std::int32_t iconId)
{
    m_ownIconId = iconId;
}

const UserBytes& CRecord::GetFieldLabelBytes(int index, bool own) const
{
    if (!ValidIndex(index))
        return EmptyBuffer();
    if (m_hasCustomFields || own || m_type == nullptr)
        return m_labels[std::size_t(index)];
    return m_type->GetFieldName(index);
}

void CRecord::GetFieldLabels(std::vector<std::wstring>& labels) const
{
    for (int i = 0; i < kFieldCount; ++i)
        labels.push_back(GetFieldLabelBytes(i).GetText());
}

bool CRecord::SetCustomLabel(int index, std::wstring_view text)
{
    if (!ValidIndex(index) || !m_labels[std::size_t(index)].SetText(text))
        return false;
    TextsChanged();
    return true;
}

bool CRecord::SetCustomLabelRaw(int index, std::string_view text)
{
    if (!ValidIndex(index) || !m_labels[std::size_t(index)].SetRaw(text))
        return false;
    TextsChanged();
    return true;
}

void CRecord::SetCustomLabelBytes(int index, const Bytes& bytes)
{
    if (ValidIndex(index))
        m_labels[std::size_t(index)].CopyFrom(bytes);
    TextsChanged();
}

bool CRecord::SetCustomLabels(const std::vector<std::wstring>& labels)
{
    return SetTexts(m_labels, TextsOf(labels));
}

bool CRecord::ResetCustomLabels()
{
    return SetTexts(m_labels,
                    [](std::size_t i) -> std::optional<std::string> { return "Field " + std::to_string(i + 1); });
}

bool CRecord::SetNotes(std::string_view text)
{
    if (!m_notes.SetRaw(text))
        return false;
    TextsChanged();
    return true;
}

void CRecord::SetNotesBytes(const Bytes& bytes)
{
    m_notes.CopyFrom(bytes);
    TextsChanged();
}

bool CRecord::SetAttachmentName(std::wstring_view text)
{
    if (!m_attachmentName.SetText(text))
        return false;
    TextsChanged();
    return true;
}

bool CRecord::SetAttachmentNameRaw(std::string_view text)
{
    if (!m_attachmentName.SetRaw(text))
        return false;
    TextsChanged();
    return true;
}

void CRecord::SetAttachmentNameBytes(const Bytes& bytes)
{
    m_attachmentName.CopyFrom(bytes);
    TextsChanged();
}

bool CRecord::SetAttachmentKey(std::string_view text)
{
    return m_attachmentKey.SetRaw(text);
}

void CRecord::SetAttachmentKeyBytes(const Bytes& bytes)
{
    m_attachmentKey.CopyFrom(bytes);
}

bool CRecord::HasAttachment() const
{
    return !m_attachmentName.GetRaw().empty();
}

std::wstring CRecord::GetAttachmentFileName() const
{
    char name[16];
    std::snprintf(name, sizeof(name), "%x", static_cast<unsigned>(GetLocalId()));
    return AnsiToWide(name) + L".tfa";
}

bool CRecord::MatchesFilter(const UID& typeFilter, const UID& categoryFilter) const
{
    if (IsDeleted())
        return false;
    if (typeFilter != kNoFilterUid && typeFilter != m_typeUid)
        return false;
    if (categoryFilter == kNoFilterUid || categoryFilter == m_categoryUid)
        return true;
    if (categoryFilter == kFavoritesFilterUid)
        return IsFavorite();
    if (categoryFilter == kLocalOnlyFilterUid)
        return IsLocalOnly();
    return false;
}

std::string CRecord::BuildSearchText() const
{
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher)
        return {};
    std::string text;
    text.reserve(256);
    auto append = [&](const UserBytes& bytes) {
        bytes.AppendRawTo(text, *cipher);
        text += ' ';
    };
    if (m_category)
        append(m_category->GetName());
    else
        text += "Unfiled ";
    if (m_type)
        append(m_type->GetName());
    else
        text += "Unfiled ";
    if (m_hasCustomFields || m_type != nullptr) {
        for (int i = 0; i < kFieldCount; ++i)
            append(GetFieldLabelBytes(i));
    }
    for (const auto& value : m_values)
        append(value);
    append(m_notes);
    m_attachmentName.AppendRawTo(text, *cipher);
    LowerAscii(text);
    return text;
}

bool CRecord::MatchesSearch(std::wstring_view words) const
{
    // Words and texts are compared as UTF-8: a substring of the one is a
    // substring of the other.
    const std::string utf8Words = WideToUtf8(words);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= utf8Words.size()) {
        const std::size_t end = std::min(utf8Words.find(' ', start), utf8Words.size());
        if (end > start)
            pieces.emplace_back(utf8Words.data() + start, end - start);
        start = end + 1;
    }
    if (pieces.empty())
        return false;

    const auto epoch = CCipherKeyStore::GetInstance().KeyEpoch();
    std::string text;
    if (m_searchText.IsEmpty() || m_searchTextEpoch != epoch) {
        text = BuildSearchText();
        if (!m_searchText.SetRaw(text))
            return false;
        m_searchTextEpoch = epoch;
    } else {
        m_searchText.GetRawInto(text);
    }
    bool all = true;
    for (const auto piece : pieces) {
        if (text.find(piece) == std::string::npos) {
            all = false;
            break;
        }
    }
    SecureClear(text);
    return all;
}

void CRecord::DeriveAddedTime()
{
    std::int64_t seconds = 0;
    if (ParseRecordDate(m_values[kDateField].GetText(), seconds))
        m_addedTime = static_cast<std::int32_t>(seconds);
    else
        m_addedTime = static_cast<std::int32_t>(NowSeconds());
}

bool CRecord::AttachFile(const std::filesystem::path& path)
{
    const std::wstring name = GetFileNamePart(PathToWide(path));

    // Letters of both cases, digits and symbols.
    std::string key = GeneratePassword(kAttachmentKeyLength, 1 | 2 | 4 | 8);
    // The new name and key are enciphered before the file is replaced, so
    // nothing can fail once it is: the record then never names a file its
    // key does not open.
    UserBytes newName;
    UserBytes newKey;
    const bool prepared = newName.SetText(name) && newKey.SetRaw(key);
    CAttachmentCipher cipher(key, WideToAnsi(GetAttachmentFileName()));
    SecureClear(key);
    if (!prepared) {
        LogPrintf("Attaching a file failed: no master password is set");
        return false;
    }
    if (!cipher.EncryptFromFile(path)) {
        CFileLog::Write("Attaching a file failed: " + cipher.LastError());
        return false;
    }
    SetAttachmentNameBytes(newName);
    SetAttachmentKeyBytes(newKey);
    // A copy made in the temporary folder for this attachment goes once it is stored.
    DeleteTemporaryCopy(path, name);
    return true;
}

bool CRecord::RemoveAttachment()
{
    const auto file = GetAttachmentFolder() / WideToPath(GetAttachmentFileName());
    std::error_code error;
    const bool removed = std::filesystem::remove(file, error);
    const bool gone = removed || !std::filesystem::exists(std::filesystem::symlink_status(file, error));
    const bool emptied = SetAttachmentName(L"") && SetAttachmentKey("");
    return gone && !error && emptied;
}

void CRecord::DeleteTemporaryCopy(const std::filesystem::path& path, const std::wstring& name)
{
    const auto temp = GetTempFolder();
    if (temp.empty() || name.empty())
        return;
    if (PathToWide(path) == CombinePath(PathToWide(temp), name) && FileExists(path)) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

void CRecord::MarkViewed()
{
    m_viewedTime = static_cast<std::int32_t>(NowSeconds());
    ++m_viewCount;
}
