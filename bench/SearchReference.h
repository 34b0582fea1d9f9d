#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/TypeItem.h"

// A lean search for the search figures' references, the same search as the
// program's on one thread: the blank-separated words must each occur in one
// of a record's texts, read deciphered into one buffer and folded A to Z:
// its category's name ("unfiled" without one), its type's name ("unfiled"
// without one) with the type's field names unless the record has labels of
// its own, those labels, the ten values, the notes and the attachment name.
// Each category's and type's texts are deciphered once per walk.
class CLeanSearch {
public:
    explicit CLeanSearch(std::string_view words) : m_cipher(CCipherKeyStore::GetInstance().GetUserCipher())
    {
        std::size_t start = 0;
        while (start <= words.size()) {
            const std::size_t end = std::min(words.find(' ', start), words.size());
            if (end > start)
                m_words.emplace_back(words.substr(start, end - start));
            start = end + 1;
        }
        m_found.resize(m_words.size());
    }

    bool Matches(const CRecord& record)
    {
        if (m_words.empty() || !m_cipher)
            return false;
        std::fill(m_found.begin(), m_found.end(), false);
        m_left = m_words.size();
        if (Mark(Link(record.GetCategoryItem(), false)))
            return true;
        const bool labels = !record.HasCustomFields() && record.GetTypeItem() != nullptr;
        if (Mark(Link(record.GetTypeItem(), labels)))
            return true;
        if (record.HasCustomFields())
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                if (Mark(Text(record.GetFieldLabelBytes(i))))
                    return true;
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            if (Mark(Text(record.GetFieldValue(i))))
                return true;
        return Mark(Text(record.GetNotes())) || Mark(Text(record.GetAttachmentName()));
    }

private:
    std::string_view Text(const UserBytes& bytes)
    {
        const auto length = std::uint32_t(bytes.Length()) & ~7u;
        if (length == 0 || bytes.Data() == nullptr)
            return {};
        if (m_buffer.size() < length)
            m_buffer.resize(length);
        BlowfishDecryptBuffer(m_cipher->State(), bytes.Data(), m_buffer.data(), length);
        std::uint32_t used = 0;
        for (; used < length && m_buffer[used] != 0; ++used)
            m_buffer[used] = std::uint8_t(m_buffer[used] >= 'A' && m_buffer[used] <= 'Z' ? m_buffer[used] + 32
                                                                                        : m_buffer[used]);
        return {reinterpret_cast<const char*>(m_buffer.data()), used};
    }

    // A category's name, or a type's name and maybe its field names, one
    // blank after each.
    const std::string& Link(const CExBaseItem* item, bool labels)
    {
        const void* key = item ? reinterpret_cast<const char*>(item) + (labels ? 1 : 0) : nullptr;
        auto [at, made] = m_links.try_emplace(key);
        if (!made)
            return at->second;
        if (item == nullptr) {
            at->second = "unfiled ";
            return at->second;
        }
        at->second.append(Text(item->GetName())).push_back(' ');
        if (labels)
            for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                at->second.append(Text(static_cast<const CTypeItem*>(item)->GetFieldName(i))).push_back(' ');
        return at->second;
    }

    bool Mark(std::string_view text)
    {
        for (std::size_t i = 0; i < m_words.size(); ++i)
            if (!m_found[i] && text.find(m_words[i]) != std::string_view::npos) {
                m_found[i] = true;
                if (--m_left == 0)
                    return true;
            }
        return false;
    }

    std::shared_ptr<const CBlowfish> m_cipher;
    std::vector<std::string> m_words;
    std::vector<bool> m_found;
    std::size_t m_left = 0;
    std::vector<std::uint8_t> m_buffer;
    std::unordered_map<const void*, std::string> m_links;
};

// The records of `records` that the lower-cased `words` match, in order.
inline std::vector<CRecord*> LeanSearch(const std::vector<CRecord*>& records, std::string_view words)
{
    CLeanSearch search(words);
    std::vector<CRecord*> found;
    for (CRecord* record : records)
        if (search.Matches(*record))
            found.push_back(record);
    return found;
}

inline int LeanSearchCount(const std::vector<CRecord*>& records, std::string_view word)
{
    return int(LeanSearch(records, word).size());
}
