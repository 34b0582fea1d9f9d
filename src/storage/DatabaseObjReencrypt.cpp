// Changing the master password: every text of the vault enciphered again,
// written in one transaction, and taken by the items only once the file has it.
// The file therefore always opens under exactly one of the two passwords.

#include <fstream>
#include <initializer_list>
#include <string>

#include "items/CipherKeyStore.h"
#include "items/Uid.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/ListenerSlot.h"
#include "platform/UIServices.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"
#include "storage/DatabaseWriter.h"
#include "storage/Reencryption.h"

namespace {

// The resend marker's line after a password change made here.
constexpr const char* kOwnChangeMarker = "re-enciphered here";
// The line before the items a taken password's resend sends as they are.
constexpr const char* kAsTheyAreLine = "as they are";

using KeyListenerSlot = CListenerSlot<void(const std::filesystem::path&, const std::shared_ptr<const CBlowfish>&,
                                           const std::shared_ptr<const CBlowfish>&)>;

KeyListenerSlot& KeyListener()
{
    static KeyListenerSlot slot;
    return slot;
}

} // namespace

std::string ResendListKey(char kind, const CBaseItem& item, std::int32_t duid)
{
    return std::string(1, kind) + " " + UidToHexString(item.GetUid()) + " " + std::to_string(duid) + " " +
           std::to_string(item.GetModTime());
}

bool CDatabaseObj::MayRewriteWholeFile() const
{
    // The same rule as the whole save: never write a vault over one that was
    // not read, or not read whole.
    if (m_state == State::LoadFailed)
        return false;
    return m_state == State::Loaded || !FileHoldsItems();
}

bool CDatabaseObj::PrepareReencryption(std::string_view newPassword)
{
    // From memory holding every commit: on the window thread what workers
    // handed over is applied first, so no text is prepared from behind the file.
    auto lock = LockCurrent();
    m_reencryption.reset();
    if (Refused("Changing the master password"))
        return false;
    if (newPassword.empty()) {
        LogPrintf("Changing the master password: the new password is empty");
        return false;
    }
    auto current = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!current) {
        LogPrintf("Changing the master password: no master password is set");
        return false;
    }
    if (!MayRewriteWholeFile()) {
        CFileLog::Write("Changing the master password refused: the vault was not read completely: " + m_path.string());
        return false;
    }
    CWaitCursorScope wait;
    auto shadow = std::make_unique<CReencryption>(newPassword, std::move(current));
    shadow->Update(m_categories, m_types, m_records);
    m_reencryption = std::move(shadow);
    return true;
}

bool CDatabaseObj::CommitReencryption(bool resendAll)
{
    // The change's own device sends every item newer than the service's
    // copy, so the service takes each one under the new password.
    return WriteReencryption(true, resendAll ? Resend::Newer : Resend::None);
}

std::filesystem::path CDatabaseObj::ResendMarkerPath() const
{
    return std::filesystem::path(m_path.native() + ".resend");
}

bool CDatabaseObj::IsResendPending() const
{
    std::error_code error;
    return std::filesystem::exists(ResendMarkerPath(), error);
}

bool CDatabaseObj::IsResendOfOwnChange() const
{
    std::ifstream in(ResendMarkerPath());
    std::string line;
    return std::getline(in, line) && line == kOwnChangeMarker;
}

std::optional<std::set<std::string>> CDatabaseObj::CopiesResentAsTheyAre() const
{
    std::ifstream in(ResendMarkerPath());
    std::string line;
    if (!std::getline(in, line) || line == kOwnChangeMarker || !std::getline(in, line) || line != kAsTheyAreLine)
        return std::nullopt;
    std::set<std::string> listed;
    while (std::getline(in, line))
        listed.insert(line);
    return listed;
}

void CDatabaseObj::ClearResendPending()
{
    std::error_code error;
    if (!std::filesystem::remove(ResendMarkerPath(), error) && error)
        LogPrintf("The resend marker could not be removed: %s", error.message().c_str());
}

bool CDatabaseObj::WriteReencryption(bool itemsMayHaveChanged, Resend resend)
{
    const bool resendAll = resend != Resend::None;
    const std::int32_t step = resend == Resend::Newer ? 1 : 0;
    // Every table is rewritten from memory: it must hold what was committed
    // since the texts were prepared (Update then does those items again).
    auto lock = LockCurrent();
    if (!m_reencryption || Refused("Changing the master password"))
        return false;
    // Texts enciphered under another key than the one the shadow read with
    // would come out as noise.
    if (CCipherKeyStore::GetInstance().GetUserCipher() != m_reencryption->SourceCipher()) {
        LogPrintf("Changing the master password: the key changed since the texts were prepared");
        m_reencryption.reset();
        return false;
    }
    CWaitCursorScope wait;
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Changing the master password: the database is locked by another program");
        return false;
    }
    if (!MayRewriteWholeFile()) {
        CFileLog::Write("Changing the master password refused: the vault was never read: " + m_path.string());
        return false;
    }
    // The row is written whole: never from one that could not be read.
    if (ReadPasswordPresence() == PasswordPresence::Unreadable) {
        LogPrintf("Changing the master password refused: the vault's information could not be read");
        return false;
    }
    // Items changed since the texts were prepared are done again now.
    if (itemsMayHaveChanged)
        m_reencryption->Update(m_categories, m_types, m_records);

    // The marker goes first: once the file holds the new texts, nothing may
    // merge the service's old copies over them until they were sent.
    // A resend of a password taken from elsewhere is never taken for one of
    // a change made here, whose marker it replaces.
    // A taken password's marker lists what the service holds as it is here
    // (synced items; after a change made here, whose resend it replaces,
    // every item): only those go before a receive, changes not yet sent
    // wait for the receive after it, as every send does.
    const bool markerWasThere = IsResendPending();
    const bool ownChange = resend == Resend::Newer && (!markerWasThere || IsResendOfOwnChange());
    std::string marker = std::string(ownChange ? kOwnChangeMarker : "re-enciphered") + "\n";
    if (resendAll && !ownChange) {
        const bool all = markerWasThere;
        marker += std::string(kAsTheyAreLine) + "\n";
        const auto list = [&](char kind, CBaseList& items) {
            for (const CBaseItem* item : items.Items())
                if (item != nullptr && (all || item->IsSynced()))
                    marker += ResendListKey(kind, *item,
                                            kind == 'r' ? static_cast<const CRecord*>(item)->GetLocalId() : 0) +
                              "\n";
        };
        list('t', m_types);
        list('c', m_categories);
        list('r', m_records);
    }
    if (resendAll && (!markerWasThere || (!ownChange && IsResendOfOwnChange())) &&
        WriteFileAtomically(ResendMarkerPath(), marker, 0600) != 0) {
        LogPrintf("Changing the master password: the resend marker could not be written");
        return false;
    }
    bool committed = false;
    {
        CDatabaseWriter writer(m_path);
        writer.SetRowTexts(m_reencryption.get());
        if (resendAll)
            writer.SetClearedFlags(kFlagSynced | kFlagPhoneSynced);
        writer.SetModTimeStep(step);
        if (writer.HasConnection() && writer.Begin()) {
            const bool ok =
                writer.DeleteAllRows() && writer.InsertAllCategories(m_categories) && writer.InsertAllTypes(m_types) &&
                writer.InsertAllRecords(m_records) &&
                writer.WriteDatabaseInfo(m_keyInfo.VERSION, m_keyInfo.KEY1, m_reencryption->NewCheckValue());
            if (!ok) {
                (void)writer.End(false);
            } else if (writer.End(true)) {
                committed = true;
            } else {
                (void)writer.Execute("ROLLBACK;");
            }
        }
    }
    if (!committed) {
        if (resendAll && !markerWasThere)
            ClearResendPending();
        CFileLog::Write("Changing the master password failed; the vault is unchanged: " + m_path.string());
        return false;
    }

    // The file holds the new texts and check value: memory follows.
    m_reencryption->SwapIntoItems();
    if (resendAll) {
        for (CBaseList* list : std::initializer_list<CBaseList*>{&m_categories, &m_types, &m_records})
            for (CBaseItem* item : list->Items())
                if (item != nullptr) {
                    item->SetSynced(false);
                    item->SetModTime(item->GetModTime() + step);
                }
    }
    m_keyInfo.SetKey2(m_reencryption->NewCheckValue());
    const auto from = m_reencryption->SourceCipher();
    SetMasterPassword(m_reencryption->NewPassword());
    m_state = State::Loaded;
    m_reencryption.reset();
    const auto to = CCipherKeyStore::GetInstance().GetUserCipher();
    if (from && to && to != from)
        KeyListener().Tell(m_path, from, to);
    return true;
}

void CDatabaseObj::SetKeyChangeListener(KeyChangeListener listener)
{
    KeyListener().Set(std::move(listener));
}

void CDatabaseObj::DiscardReencryption()
{
    auto lock = Lock();
    m_reencryption.reset();
}

bool CDatabaseObj::HasPreparedReencryption() const
{
    auto lock = Lock();
    return m_reencryption != nullptr;
}

bool CDatabaseObj::ReencryptAll(std::string_view newPassword, bool resendAll)
{
    // The lock is held throughout, so nothing changes between the two steps.
    auto lock = LockCurrent();
    if (!PrepareReencryption(newPassword))
        return false;
    if (WriteReencryption(false, resendAll ? Resend::AsTheyAre : Resend::None))
        return true;
    m_reencryption.reset();
    return false;
}
