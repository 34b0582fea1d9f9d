#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CRecord;
class CRecordList;
class CTypesList;

// The password review: which live web logins have weak, repeated or old
// passwords. Only records of a type named exactly "Web Logins" count; their
// third value is the password and their tenth the date.
//
// The functions work on what the caller hands them and change no record, so
// the analysis can run on a worker over a snapshot of the record pointers
// taken under the database lock (the records themselves must stay alive).

enum class PasswordStrengthRule {
    Quick,    // length, a letter and a digit
    Thorough, // zxcvbn's score 0 or 1
};

// The rule the dashboard chose for its last analysis (the session's flag).
PasswordStrengthRule GetPasswordStrengthRuleInForce();

struct PasswordHealthResult {
    // Records sharing their password with another one; the records of one
    // password stand together, the password met last in list order first.
    std::vector<CRecord*> repeatedPasswords;
    // In list order.
    std::vector<CRecord*> weakPasswords;
    std::vector<CRecord*> oldPasswords;
    // How many live web logins the analysis examined.
    std::int32_t webLoginCount = 0;
};

inline constexpr wchar_t kWebLoginsTypeName[] = L"Web Logins";
inline constexpr int kWebLoginPasswordField = 2;
// A password whose date is more than this many seconds in the past is old.
inline constexpr std::int64_t kOldPasswordAgeSeconds = 31536000;

// `types` is the database's type list: each type's name is deciphered once
// through it. A record linked to a type outside the list is judged by that
// type's own name.
PasswordHealthResult AnalyzePasswordHealth(std::span<CRecord* const> records, const CTypesList& types,
                                           PasswordStrengthRule rule);
PasswordHealthResult AnalyzePasswordHealth(const CRecordList& records, const CTypesList& types,
                                           PasswordStrengthRule rule);

// A live web login as an analysis without the database lock sees it: copied
// under the lock, so no record is read while the window thread changes or
// frees it. The password is wiped when the copy goes; copies are never moved
// once made (the vector is reserved whole), so no stray bytes stay behind.
struct WebLoginCopy {
    // Built from views, so no temporary holds the password.
    WebLoginCopy(std::int32_t id, std::string_view passwordText, std::string_view dateText)
        : duid(id), password(passwordText), date(dateText)
    {
    }
    WebLoginCopy(WebLoginCopy&& other) noexcept;
    WebLoginCopy(const WebLoginCopy&) = delete;
    WebLoginCopy& operator=(const WebLoginCopy&) = delete;
    WebLoginCopy& operator=(WebLoginCopy&&) = delete;
    ~WebLoginCopy();

    std::int32_t duid;
    std::string password;
    std::string date;
};

// The review as DUIDs, for the window thread to find the records again.
struct PasswordHealthIds {
    std::vector<std::int32_t> repeatedPasswords;
    std::vector<std::int32_t> weakPasswords;
    std::vector<std::int32_t> oldPasswords;
    std::int32_t webLoginCount = 0;
};

// The caller holds the database lock while the copies are made.
std::vector<WebLoginCopy> CopyWebLogins(std::span<CRecord* const> records, const CTypesList& types);
// Judges the copies as AnalyzePasswordHealth judges records; the lists keep
// the same orders.
PasswordHealthIds AnalyzeWebLogins(const std::vector<WebLoginCopy>& copies, PasswordStrengthRule rule);

// The rechecks only thin a list: records that became weak, repeated or old
// since the analysis appear after the next one.

// Keeps the records that still share their password with another live
// record of the list, grouped by password in the order first met.
void RecheckRepeatedPasswords(std::vector<CRecord*>& repeatedPasswords);
// Keeps the live records that are still weak by the rule.
void RecheckWeakPasswords(std::vector<CRecord*>& weakPasswords, PasswordStrengthRule rule);
// Keeps the live records whose date is still old.
void RecheckOldPasswords(std::vector<CRecord*>& oldPasswords);

// The seconds before which a date is old: now minus kOldPasswordAgeSeconds.
std::int64_t GetOldPasswordCutoff();
// The record's date, read as that day at 00:00:00 on the calendar (no zone),
// is before the cut-off. A date that does not parse is not old.
bool IsPasswordOld(const CRecord& record, std::int64_t cutoff);
