#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "phonesync/PhoneDbFixture.h"

class CSyncController;

// A test phone that keeps its data from one sync to the next, as the apps do:
// its database (a Windows Phone its document) and attachment files lie in a
// home folder, every file goes back to the desktop whenever it asks for the
// app's files, and what the desktop sends replaces them. An Android phone
// with identifiers of its own gives each record it receives one of its own
// making (peers/phone.py).
class CKeptPhone {
public:
    enum Kind { iPhone, AndroidOwnUids, AndroidDesktopUids, WindowsPhone };

    // An empty database made under the password whose check value is given;
    // a Windows Phone enciphers its document's texts with the password itself.
    CKeptPhone(const std::filesystem::path& home, Kind kind, const std::vector<std::uint8_t>& checkValue,
               const std::string& password = "master password");

    Kind GetKind() const { return m_kind; }
    bool IsAndroid() const { return m_kind == AndroidOwnUids || m_kind == AndroidDesktopUids; }
    const std::filesystem::path& Home() const { return m_home; }
    std::filesystem::path Db() const { return m_home / "TarnwickDataBase.db"; }

    // One whole session with the controller; true when it ended without a
    // failure code. The transcript goes to `transcript` when given.
    bool Sync(CSyncController& controller, std::string* transcript = nullptr);

    // What the person does on the phone: a new record under a DUID the app
    // drew, an edited value (field 0 is the title).
    // A key names an attachment (its file the test puts in the home folder).
    void MakeRecord(std::int32_t duid, const std::string& uidHex, const std::string& title, std::int32_t time,
                    const std::string& attachmentKey = {});
    void Edit(std::int32_t duid, int field, const std::string& text, std::int32_t time);

    // "duid:title" per record row, ordered by DUID then title.
    std::vector<std::string> Titles() const;
    // The value of a field of the row of the DUID ("-" without one).
    std::string Value(std::int32_t duid, int field) const;
    std::string UidOf(std::int32_t duid) const;

private:
    std::filesystem::path Document() const { return m_home / "document.xml"; }
    bool SyncDocument(CSyncController& controller, std::string& said);
    // The document's record element of the DUID: its start and end.
    std::pair<std::size_t, std::size_t> RecordElement(const std::string& document, std::int32_t duid) const;
    std::string Attribute(const std::string& element, const std::string& name) const;
    std::string Enc(const std::string& text) const;
    std::string Dec(const std::string& hex) const;

    std::filesystem::path m_home;
    Kind m_kind;
    std::string m_password;
    std::string m_checkHex;
    int m_runs = 0;
};
