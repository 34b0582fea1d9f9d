#pragma once

// The fixture of the Windows Phone 7 syncs with the test phone
// (peers/phone.py wp7-sync): a vault with one desktop record and its file,
// the documents the phone sends, and one sync run over loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phonesync/SyncEvents.h"
#include "phonesync/WP7SyncController.h"
#include "support/ScratchFolder.h"

class CDatabaseObj;
class CRecord;

inline constexpr char kSyncPassword[] = "phone and desktop";

// A command's output and its exit status, "rc=N" on the last line.
std::string Shell(const std::string& command);
// Whether cmp finds the two files equal.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);
// `size` bytes drawn from `seed`.
void WriteBytes(const std::filesystem::path& path, std::uint32_t seed, std::size_t size);
// The text enciphered with the sync password, in hexadecimal.
std::string Enc(std::string_view text);
std::string CheckValueHex(std::string_view password);
// A phone record: DUID, UID letter, description; with an attachment or not.
std::string PhoneRecord(int duid, char uid, std::string_view description, bool attachment = true);
std::string PhoneDocumentOf(const std::string& records, int version = 9, std::string_view password = kSyncPassword);
std::string PhoneDocument(int version = 9, std::string_view password = kSyncPassword);
// The document with the record of the DUID edited on the phone: its first
// value and its time.
std::string EditedOnThePhone(std::string document, int duid, std::string_view text, const char* time);
// The document with the record of the DUID marked deleted, as the phone sends
// a record it deleted.
std::string DeletedOnThePhone(std::string document, int duid);
// The same document with a document type declaration after its XML declaration.
std::string WithDocumentType(std::string document);

struct SyncRun {
    std::string transcript;
    std::vector<SyncEvent> events;

    std::int32_t LastState() const
    {
        std::int32_t state = -1;
        for (const auto& event : events)
            state = event.kind == SyncEvent::Kind::State ? event.state : state;
        return state;
    }
    bool Heard(SyncEvent::Kind kind) const
    {
        for (const auto& event : events)
            if (event.kind == kind)
                return true;
        return false;
    }
    // Ended heard, and with success.
    std::pair<bool, bool> Ended() const
    {
        for (const auto& event : events)
            if (event.kind == SyncEvent::Kind::Ended)
                return {true, event.success};
        return {false, false};
    }
};

// A vault with one desktop record (DUID 100, UID d, attachment "64.tfa") and a
// test phone that syncs with it over loopback.
class WP7SyncTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Written through the shared object, row by row, as the main window does.
    CRecord* AddDesktopRecord(int duid, char uid, std::wstring_view description, bool attachment);
    SyncRun Sync(const std::string& document, const std::string& options = {});
    // The live records of the vault file, as "UID letter:DUID" sorted.
    std::set<std::string> VaultRecords() const;
    static std::set<std::string> LiveRecords(CDatabaseObj& vault);
    // The first value of the vault file's record, "*" after it for a star.
    std::string Description(std::int32_t duid) const;
    // The value xmllint finds in the document that came back.
    std::string XPath(const std::string& expression) const;
    void ExpectHolderUntouched() const;
    // The desktop's Files folder holds exactly its one file, unchanged.
    void ExpectFilesUnchanged() const;

    std::filesystem::path Files() const { return m_scratch / "Files"; }
    std::filesystem::path Out() const { return m_scratch / "phone-out"; }
    std::filesystem::path PhoneFile(const char* name) const { return m_scratch / "phone-files" / name; }

    CScratchFolder m_scratch;
    std::filesystem::path m_vaultPath;
    // What the phone takes back from a whole sync: the document, with its own
    // database information put in again, and the files the desktop sent.
    std::string PhoneTakesBack() const;
    // Every row of every table of the vault, and its Files folder byte for byte.
    std::string DesktopState() const;

    void WriteDuringTheSync(bool beforeTheMerge);

    std::atomic<bool> m_locked{false};
    std::function<void(const SyncEvent&)> m_onEvent;
    std::unique_ptr<WP7Sync::CWP7SyncController> m_controller;
};
