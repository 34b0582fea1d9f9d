/*
 * Finds the repeated, weak and old passwords among the live web logins. An analysis runs in two
 * steps: CopyWebLogins deciphers password and date into plain copies, then AnalyzeCopies judges
 * those copies and answers with positions in them. The public functions turn the positions into
 * record pointers or ids. The recheck functions skip the copies: they decipher the records of an
 * earlier result again and drop those that no longer qualify.
 */
#include "storage/PasswordHealth.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "session/SessionState.h"
#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/DateParser.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "storage/PasswordStrength.h"

namespace {

// Deciphers item texts with the user cipher fetched once for a whole walk.
// Without a master password every text reads as empty.
class CTextReader {
public:
    CTextReader() : m_cipher(CCipherKeyStore::GetInstance().GetUserCipher()) {}

    void Read(const UserBytes& bytes, std::string& text) const
    {
        // Callers reuse one buffer for many records, so it is cleared first; otherwise an empty
        // field would show the previous record's text.
        text.clear();
        if (m_cipher && !bytes.IsEmpty())
            m_cipher->DecryptInto(bytes.Data(), std::size_t(bytes.Length()), text);
    }

private:
    // Shared ownership keeps this cipher alive for the whole walk, even if the key store lets go
    // of it meanwhile.
    std::shared_ptr<const CBlowfish> m_cipher;
};

// `date` is a buffer the check may change.
bool IsOldDate(std::string& date, std::int64_t cutoff)
{
    // Checked before the time is appended, since the buffer would no longer be empty afterwards.
    if (date.empty())
        return false;
    // Read as the start of that day, as a date and time.
    date += " 00:00:00";
    const auto parsed = ParseDateText(std::string_view(date));
    // A date equal to the cut-off is not old yet, and one that fails to parse never is.
    return parsed && ParsedDateCivilSeconds(*parsed) < cutoff;
}

// The buffer comes from the caller so that a loop reuses its memory; it is left holding the date
// with the time appended.
bool IsOld(const CTextReader& reader, const CRecord& record, std::int64_t cutoff, std::string& buffer)
{
    reader.Read(record.GetFieldValue(CRecord::kDateField), buffer);
    return IsOldDate(buffer, cutoff);
}

// Items (records or positions) grouped by password bytes, the groups in the
// order their first item came. One copy of each distinct password is kept for
// the lookup and wiped with the groups.
template <typename Item> class CPasswordGroups {
public:
    CPasswordGroups() = default;
    // The keys of m_index point into this object's own strings, so a copied index would refer to
    // the other object's passwords.
    CPasswordGroups(const CPasswordGroups&) = delete;
    CPasswordGroups& operator=(const CPasswordGroups&) = delete;
    ~CPasswordGroups()
    {
        for (auto& password : m_passwords)
            SecureClear(password);
    }

    // The index of the record's group.
    std::size_t Add(Item item, std::string_view password)
    {
        // The lookup takes the caller's view, so a password already known is not copied again.
        const auto found = m_index.find(password);
        if (found != m_index.end()) {
            m_groups[found->second].push_back(item);
            return found->second;
        }
        // A deque never moves its elements, so the views used as keys stay valid.
        m_passwords.emplace_back(password);
        // Groups are numbered without gaps in order of creation: passwords a, b, a give 0, 1, 0
        // and the groups {first, third} and {second}. AnalyzeCopies relies on this to recognise a
        // new group.
        const std::size_t index = m_groups.size();
        m_groups.push_back({item});
        // The key must view the stored copy, not the argument, because RecheckRepeatedPasswords
        // overwrites its buffer with the next password.
        m_index.emplace(std::string_view(m_passwords.back()), index);
        return index;
    }

    const std::vector<std::vector<Item>>& Groups() const { return m_groups; }

private:
    // Element i is the password of m_groups[i]. Declared before m_index so that it is destroyed
    // after the views into it.
    std::deque<std::string> m_passwords;
    std::unordered_map<std::string_view, std::size_t> m_index;
    std::vector<std::vector<Item>> m_groups;
};

// Judges passwords by one rule; the estimator is made when first needed.
class CWeaknessJudge {
public:
    explicit CWeaknessJudge(PasswordStrengthRule rule) : m_rule(rule) {}

    bool IsWeak(std::string_view password)
    {
        if (m_rule == PasswordStrengthRule::Quick)
            return IsWeakPasswordQuick(password);
        // The quick rule returns before this point and so never builds an estimator.
        if (!m_estimator)
            m_estimator.emplace();
        return m_estimator->IsWeak(password);
    }

private:
    PasswordStrengthRule m_rule;
    std::optional<CPasswordStrengthEstimator> m_estimator;
};

// Type names are stored enciphered and have to be read first. Without a cipher the name reads as
// empty and matches nothing, so no record counts as a web login.
bool HasWebLoginsName(const CTextReader& reader, const CTypeItem& type, std::string& buffer)
{
    reader.Read(type.GetName(), buffer);
    // Converted once, on the first call, and kept for later ones.
    static const std::string name = WideToUtf8(kWebLoginsTypeName);
    return buffer == name;
}

// The types named "Web Logins", each name deciphered once.
class CWebLoginTypes {
public:
    // Keeps a reference to the reader, which must outlive this object.
    CWebLoginTypes(const CTextReader& reader, const CTypesList& types) : m_reader(reader)
    {
        for (std::int32_t i = 0; i < types.GetCount(); ++i)
            if (const CTypeItem* type = types.GetTypeAt(i))
                m_known.emplace(type, HasWebLoginsName(reader, *type, m_buffer));
    }

    bool Contains(const CTypeItem* type)
    {
        if (type == nullptr)
            return false;
        // A type outside the list is deciphered on its first request and remembered like the
        // others. Answers are kept by pointer, so a type renamed during the walk keeps its first
        // answer.
        const auto found = m_known.find(type);
        if (found != m_known.end())
            return found->second;
        const bool matches = HasWebLoginsName(m_reader, *type, m_buffer);
        m_known.emplace(type, matches);
        return matches;
    }

private:
    const CTextReader& m_reader;
    std::unordered_map<const CTypeItem*, bool> m_known;
    std::string m_buffer;
};

// The live web logins, copied in list order; `sources` (when given) gets the
// record of each copy.
std::vector<WebLoginCopy> CopyWebLogins(std::span<CRecord* const> records, const CTypesList& types,
                                        std::vector<CRecord*>* sources)
{
    // Declared before webLogins, which refers to it until the function returns.
    const CTextReader reader;
    CWebLoginTypes webLogins(reader, types);
    // The null test comes first because the list may have empty slots; deleted records are left
    // out before their type is looked up.
    const auto isWebLogin = [&webLogins](const CRecord* record) {
        return record != nullptr && !record->IsDeleted() && webLogins.Contains(record->GetTypeItem());
    };
    // Counted first, so that the copies are made in place.
    std::vector<WebLoginCopy> copies;
    // The predicate runs twice for each record, which stays cheap because the type answers are
    // remembered.
    copies.reserve(static_cast<std::size_t>(std::count_if(records.begin(), records.end(), isWebLogin)));
    std::string password;
    std::string date;
    for (CRecord* record : records) {
        if (!isWebLogin(record))
            continue;
        reader.Read(record->GetFieldValue(kWebLoginPasswordField), password);
        reader.Read(record->GetFieldValue(CRecord::kDateField), date);
        copies.emplace_back(record->GetLocalId(), password, date);
        // Grows in step with the copies, so sources[i] is the record behind copies[i];
        // AnalyzePasswordHealth maps positions back through this.
        if (sources != nullptr)
            sources->push_back(record);
    }
    // The buffer still holds the last password read.
    SecureClear(password);
    return copies;
}

// Positions in the copies of the repeated, weak and old passwords.
struct HealthPositions {
    // Grouped by password, unlike the other two lists, which hold ascending positions.
    std::vector<std::size_t> repeated;
    std::vector<std::size_t> weak;
    std::vector<std::size_t> old;
};

// Passwords a, b, a, b form the groups {0, 2} and {1, 3}, and repeated becomes 1, 3, 0, 2: the
// groups run backwards, the positions inside each forwards.
HealthPositions AnalyzeCopies(const std::vector<WebLoginCopy>& copies, PasswordStrengthRule rule)
{
    HealthPositions result;
    const std::int64_t cutoff = GetOldPasswordCutoff();
    CPasswordGroups<std::size_t> groups;
    CWeaknessJudge judge(rule);
    // Whether each group's password is weak, judged once per password:
    // the estimator is the costly part and gives the same answer each time.
    std::vector<std::int8_t> groupWeak;
    std::string date;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // IsOldDate appends to its argument and the copies are const, so it gets a scratch copy.
        date = copies[i].date;
        if (IsOldDate(date, cutoff))
            result.old.push_back(i);
        const std::size_t group = groups.Add(i, copies[i].password);
        // Add returns an index equal to the size only when it has just made a group, so groupWeak
        // gains one entry for each new password.
        if (group == groupWeak.size())
            groupWeak.push_back(judge.IsWeak(copies[i].password) ? 1 : 0);
        if (groupWeak[group] != 0)
            result.weak.push_back(i);
    }
    // The groups made last come first.
    const auto& all = groups.Groups();
    for (auto group = all.rbegin(); group != all.rend(); ++group)
        if (group->size() > 1)
            result.repeated.insert(result.repeated.end(), group->begin(), group->end());
    return result;
}

} // namespace

PasswordStrengthRule GetPasswordStrengthRuleInForce()
{
    return CSessionState::GetInstance().checkWeakPasswords != 0 ? PasswordStrengthRule::Thorough
                                                                : PasswordStrengthRule::Quick;
}

// With the clock at 1,700,000,000 the cut-off is 1,700,000,000 - 31,536,000 = 1,668,464,000.
std::int64_t GetOldPasswordCutoff()
{
    return NowSeconds() - kOldPasswordAgeSeconds;
}

// Fetches the cipher on each call; RecheckOldPasswords shares one reader over its whole list
// instead.
bool IsPasswordOld(const CRecord& record, std::int64_t cutoff)
{
    const CTextReader reader;
    std::string buffer;
    return IsOld(reader, record, cutoff, buffer);
}

PasswordHealthResult AnalyzePasswordHealth(std::span<CRecord* const> records, const CTypesList& types,
                                           PasswordStrengthRule rule)
{
    std::vector<CRecord*> sources;
    const std::vector<WebLoginCopy> copies = CopyWebLogins(records, types, &sources);
    const HealthPositions positions = AnalyzeCopies(copies, rule);
    PasswordHealthResult result;
    result.webLoginCount = static_cast<std::int32_t>(copies.size());
    // Positions index the copies, and sources runs parallel to them.
    const auto toRecords = [&sources](const std::vector<std::size_t>& from, std::vector<CRecord*>& to) {
        to.reserve(from.size());
        for (const std::size_t position : from)
            to.push_back(sources[position]);
    };
    toRecords(positions.repeated, result.repeatedPasswords);
    toRecords(positions.weak, result.weakPasswords);
    toRecords(positions.old, result.oldPasswords);
    return result;
}

PasswordHealthResult AnalyzePasswordHealth(const CRecordList& records, const CTypesList& types,
                                           PasswordStrengthRule rule)
{
    std::vector<CRecord*> snapshot;
    snapshot.reserve(std::size_t(records.GetCount()));
    // The cast relies on the list holding nothing but records. Null slots stay null and are
    // skipped when the copies are made.
    for (CBaseItem* item : records.Items())
        snapshot.push_back(static_cast<CRecord*>(item));
    return AnalyzePasswordHealth(std::span<CRecord* const>(snapshot), types, rule);
}

// The vector's emplace_back requires a movable element even when the reserved space means no move
// takes place.
WebLoginCopy::WebLoginCopy(WebLoginCopy&& other) noexcept
    : duid(other.duid), password(std::move(other.password)), date(std::move(other.date))
{
    // A short password moves by copying its bytes; the source keeps them.
    SecureClear(other.password);
}

WebLoginCopy::~WebLoginCopy()
{
    SecureClear(password);
}

std::vector<WebLoginCopy> CopyWebLogins(std::span<CRecord* const> records, const CTypesList& types)
{
    return CopyWebLogins(records, types, nullptr);
}

// Reads only the copies, never a record or the cipher.
PasswordHealthIds AnalyzeWebLogins(const std::vector<WebLoginCopy>& copies, PasswordStrengthRule rule)
{
    const HealthPositions positions = AnalyzeCopies(copies, rule);
    PasswordHealthIds ids;
    ids.webLoginCount = static_cast<std::int32_t>(copies.size());
    const auto toIds = [&copies](const std::vector<std::size_t>& from, std::vector<std::int32_t>& to) {
        to.reserve(from.size());
        for (const std::size_t position : from)
            to.push_back(copies[position].duid);
    };
    toIds(positions.repeated, ids.repeatedPasswords);
    toIds(positions.weak, ids.weakPasswords);
    toIds(positions.old, ids.oldPasswords);
    return ids;
}

// A record whose partners were deleted or given other passwords ends up alone in its group and
// drops out. The record's type is not checked again.
void RecheckRepeatedPasswords(std::vector<CRecord*>& repeatedPasswords)
{
    if (repeatedPasswords.empty())
        return;
    const CTextReader reader;
    CPasswordGroups<CRecord*> groups;
    std::string password;
    for (CRecord* record : repeatedPasswords) {
        if (record == nullptr || record->IsDeleted())
            continue;
        reader.Read(record->GetFieldValue(kWebLoginPasswordField), password);
        groups.Add(record, password);
    }
    SecureClear(password);
    // The groups hold their own record pointers, so the list can be emptied and refilled from
    // them.
    repeatedPasswords.clear();
    for (const auto& group : groups.Groups())
        if (group.size() > 1)
            repeatedPasswords.insert(repeatedPasswords.end(), group.begin(), group.end());
}

void RecheckWeakPasswords(std::vector<CRecord*>& weakPasswords, PasswordStrengthRule rule)
{
    const CTextReader reader;
    CWeaknessJudge judge(rule);
    std::string password;
    // Returning true removes the record; those that stay keep their order. Equal passwords are
    // judged once for each record here, as there is no grouping.
    std::erase_if(weakPasswords, [&](CRecord* record) {
        if (record == nullptr || record->IsDeleted())
            return true;
        reader.Read(record->GetFieldValue(kWebLoginPasswordField), password);
        return !judge.IsWeak(password);
    });
    SecureClear(password);
}

void RecheckOldPasswords(std::vector<CRecord*>& oldPasswords)
{
    // Taken once, so that every record is measured against the same moment.
    const std::int64_t cutoff = GetOldPasswordCutoff();
    const CTextReader reader;
    std::string date;
    std::erase_if(oldPasswords, [&](CRecord* record) {
        // The order matters: the null test guards the two calls after it.
        return record == nullptr || record->IsDeleted() || !IsOld(reader, *record, cutoff, date);
    });
}
