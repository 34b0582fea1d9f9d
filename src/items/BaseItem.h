#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "items/Uid.h"
#include "items/UserBytes.h"

// Flag bits of every item.
enum ItemFlags : std::uint32_t {
    kFlagDeleted = 1,    // kept for sync, hidden everywhere
    kFlagSynced = 2,     // taken by the cloud since the last local change, or the phone's data
    kFlagTransient = 4,  // never stored
    kFlagLocalOnly = 16, // never leaves this computer
    kFlagFavorite = 32,
    // A record the service says has an attachment whose file has not come
    // here yet: its rows keep the claim, so no receiver takes it for a removal.
    // An older file it may still hold is never sent in the newer one's place.
    kFlagAttachmentAwaited = 64,
    // A phone sync took it since the last local change, which still waits for
    // the cloud: synced as far as the phones go. SetSynced clears it.
    kFlagPhoneSynced = 128,
};

// Merge state that the phone sync's setter never overwrites once it is there.
constexpr std::int32_t kStickyMergeState = 5;

class CBaseItem {
public:
    CBaseItem() = default;
    virtual ~CBaseItem() = default;

    // Copies identity, flags and modification time; the merge state stays.
    virtual void CopyFrom(const CBaseItem& other);

    UID GetUid() const { return m_uid; }
    void SetUid(const UID& uid) { m_uid = uid; }
    std::int32_t GetLocalId() const { return m_localId; }
    void SetLocalId(std::int32_t id) { m_localId = id; }
    std::int32_t GetModTime() const { return m_modTime; }
    void SetModTime(std::int32_t time) { m_modTime = time; }
    // Stamps the modification time with the current time and returns it.
    std::int32_t Touch();

    std::uint32_t GetFlags() const { return m_flags; }
    void SetAllFlags(std::uint32_t flags) { m_flags = flags; }
    void SetFlags(std::uint32_t bits) { m_flags |= bits; }
    void ClearFlags(std::uint32_t bits) { m_flags &= ~bits; }
    bool HasFlags(std::uint32_t bits) const { return (m_flags & bits) == bits; }

    bool IsDeleted() const { return HasFlags(kFlagDeleted); }
    void SetDeleted(bool on) { SetBit(kFlagDeleted, on); }
    bool IsSynced() const { return HasFlags(kFlagSynced); }
    void SetSynced(bool on)
    {
        SetBit(kFlagSynced, on);
        ClearFlags(kFlagPhoneSynced);
    }
    // Taken by the cloud or by a phone sync since the last local change.
    bool IsSyncedAnywhere() const { return (m_flags & (kFlagSynced | kFlagPhoneSynced)) != 0; }
    bool IsLocalOnly() const { return HasFlags(kFlagLocalOnly); }
    void SetLocalOnly(bool on) { SetBit(kFlagLocalOnly, on); }
    bool IsFavorite() const { return HasFlags(kFlagFavorite); }
    void SetFavorite(bool on) { SetBit(kFlagFavorite, on); }
    void SetFlag4(bool on) { SetBit(kFlagTransient, on); }
    bool IsAttachmentAwaited() const { return HasFlags(kFlagAttachmentAwaited); }
    void SetAttachmentAwaited(bool on) { SetBit(kFlagAttachmentAwaited, on); }

    std::int32_t GetMergeState() const { return m_mergeState; }
    void SetMergeState(std::int32_t state);

protected:
    CBaseItem(const CBaseItem&) = default;
    CBaseItem& operator=(const CBaseItem&) = default;

private:
    void SetBit(std::uint32_t bit, bool on) { on ? SetFlags(bit) : ClearFlags(bit); }

    std::int32_t m_mergeState = 0;
    UID m_uid{};
    std::int32_t m_localId = 0;
    std::uint32_t m_flags = 0;
    std::int32_t m_modTime = 0;
};

// An item with an enciphered name: base of categories and record types.
// Records link these; a link shares the item with its owner when an owner
// holds it shared (CItemOwner), so the item outlives a reload of its list.
class CExBaseItem : public CBaseItem, public std::enable_shared_from_this<CExBaseItem> {
public:
    const UserBytes& GetName() const { return m_name; }
    // False when no master password is set: the name is then unchanged.
    [[nodiscard]] bool SetName(std::wstring_view name) { return m_name.SetText(name); }
    [[nodiscard]] bool SetNameRaw(std::string_view name) { return m_name.SetRaw(name); }
    void SetNameBytes(const Bytes& name) { m_name.CopyFrom(name); }

    // 2 for a category, 1 for a record type (0 is a record).
    virtual int GetKind() const = 0;

protected:
    CExBaseItem() = default;
    CExBaseItem(const CExBaseItem&) = default;
    CExBaseItem& operator=(const CExBaseItem&) = default;

    UserBytes m_name;
};

// Folds ASCII letters only, as names are compared everywhere in the program.
int CompareNoCaseAscii(std::string_view a, std::string_view b);
