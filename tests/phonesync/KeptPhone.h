#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "phonesync/PhoneDbFixture.h"

class CPhoneSessionController;

// A test phone that keeps its data from one sync to the next, as the apps do:
// its database and attachment files lie in a home folder, every file goes
// back to the desktop whenever it asks for the app's files, and what the
// desktop sends replaces them. An Android phone with identifiers of its own
// gives each record it receives new one of its own making (peers/phone.py).
class CKeptPhone {
public:
    enum Kind { iPhone, AndroidOwnUids, AndroidDesktopUids };

    // An empty database made under the password whose check value is given.
    CKeptPhone(const std::filesystem::path& home, Kind kind, const std::vector<std::uint8_t>& checkValue);

    bool IsAndroid() const { return m_kind != iPhone; }
    const std::filesystem::path& Home() const { return m_home; }
    std::filesystem::path Db() const { return m_home / "TarnwickDataBase.db"; }

    // One whole session with the controller; true when it ended without a
    // failure code. The transcript goes to `transcript` when given.
    bool Sync(CPhoneSessionController& controller, std::string* transcript = nullptr);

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
    std::filesystem::path m_home;
    Kind m_kind;
    int m_runs = 0;
};
