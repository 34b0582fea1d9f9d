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
// new texts do the items take them. Nothing here changes an item before
// SwapIntoItems.
//
// Between building and writing, the items may change (the password change asks
// the cloud server in between): Update notices each item whose ciphertexts
// differ from what was enciphered and does that item again, so the shadow
// always matches the lists it was last updated against.
//
// The new ciphertexts of each update live in one block of memory, each item's
// in slot order, each text after its length. An item buffer that is large
// enough takes its new text in place when swapped; one that is too small (one
// that held nothing, say) gets a buffer made here beforehand, so the swap
// allocates nothing and cannot fail part way.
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

    bool TextsOf(const CBaseItem& item, Text* texts) const override;

    // Gives each item of the last update its new texts; spends the shadow.
    void SwapIntoItems() noexcept;

    const std::shared_ptr<const CBlowfish>& SourceCipher() const { return m_source; }
    std::string_view NewPassword() const { return m_newPassword.View(); }
    const Bytes& NewCheckValue() const { return m_checkValue; }

private:
    enum Kind : std::uint8_t { kCategory, kType, kRecord };
    struct Entry {
        CBaseItem* item;
        std::uint64_t digest;      // of the ciphertexts the new texts were made from
        std::uint64_t round;       // the last update that found the item
        const std::uint8_t* texts; // its segment of a block
        std::uint32_t made;        // its first buffer in m_made
        Kind kind;
        std::uint32_t madeSlots = 0; // the slots whose new text is in m_made
    };

    void Visit(CBaseItem* item, Kind kind);
    // True when the new text did not fit the old buffer and went to m_made.
    bool Encipher(const Bytes& old);

    std::shared_ptr<const CBlowfish> m_source;
    CSecretText m_newPassword;
    CBlowfish m_target;
    Bytes m_checkValue;
    std::vector<Entry> m_entries;
    std::unordered_map<const CBaseItem*, std::size_t> m_index;
    // One block per update, reserved large enough beforehand that it never
    // moves while entries point into it.
    std::vector<std::vector<std::uint8_t>> m_blocks;
    std::vector<Bytes> m_made;
    std::vector<std::size_t> m_active; // entries of the last update, each once
    std::uint64_t m_round = 0;
};
