#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "items/Blowfish.h"
#include "items/Bytes.h"
#include "platform/SecureMemory.h"
#include "storage/DatabaseWriter.h"

class CCategoryList;
class CRecordList;
class CTypesList;

// Every text of a vault enciphered again under a new password, held beside the
// items: the file is written from it first, and only once the file has the
// new texts do the items take them. Nothing here writes or changes an item
// until SwapIntoItems.
//
// Between building and writing, the items may change (the password change asks
// the cloud server in between): Update notices each item whose ciphertexts
// differ from what was enciphered and does that item again, so the shadow
// always matches the lists it was last updated against.
class CReencryption final : public IRowTexts {
public:
    // `current` is the cipher the items are enciphered with now; the new
    // cipher is keyed once here.
    CReencryption(std::string_view newPassword, std::shared_ptr<const CBlowfish> current);
    ~CReencryption() override;
    CReencryption(const CReencryption&) = delete;
    CReencryption& operator=(const CReencryption&) = delete;

    // Enciphers what is new or changed since the last update. Covers every item
    // of the lists and the record types that records link to outside the type
    // list. Must run under the database object's lock.
    void Update(const CCategoryList& categories, const CTypesList& types, const CRecordList& records);

    const Bytes* TextsOf(const CBaseItem& item) const override;

    // Gives each item of the last update its new texts (and keeps the old
    // ones here). Cannot fail part way.
    void SwapIntoItems() noexcept;

    const std::shared_ptr<const CBlowfish>& SourceCipher() const { return m_source; }
    std::string_view NewPassword() const { return m_newPassword.View(); }
    const Bytes& NewCheckValue() const { return m_checkValue; }

private:
    enum Kind : std::uint8_t { kCategory, kType, kRecord };
    struct Entry {
        CBaseItem* item;
        Kind kind;
        std::uint64_t digest; // of the ciphertexts the new texts were made from
        std::size_t first;    // first slot in m_texts
        std::uint64_t round;  // the last update that found the item
    };

    void Visit(CBaseItem* item, Kind kind);

    std::shared_ptr<const CBlowfish> m_source;
    CSecretText m_newPassword;
    CBlowfish m_target;
    Bytes m_checkValue;
    std::vector<Entry> m_entries;
    std::unordered_map<const CBaseItem*, std::size_t> m_index;
    std::vector<Bytes> m_texts;
    std::vector<std::size_t> m_active; // entries of the last update, each once
    std::uint64_t m_round = 0;
    std::string m_scratch;
};
