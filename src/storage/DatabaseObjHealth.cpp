/*
 * Keeps the findings of a password review as three lists of pointers to the vault's own records,
 * plus a count of web logins. The findings are either worked out in place from all records, or set
 * from identifiers that are matched to the records now in memory. The rechecks hand on just the
 * list already held, so they work from an earlier review. Getters return copies of the lists, but
 * the pointers in them still lead to the vault's records.
 */
#include "storage/DatabaseObj.h"
#include "storage/PasswordHealth.h"

#include <algorithm>
#include <unordered_map>

#include "items/Record.h"

// The lists are read and replaced under the object's lock, like every other
// list of the vault; a reload empties them, so they never outlive the records.

void CDatabaseObj::AnalyzePasswordHealth()
{
    auto lock = Lock();
    if (Refused("Reviewing the passwords"))
        return;
    auto result = ::AnalyzePasswordHealth(m_records, m_types, GetPasswordStrengthRuleInForce());
    m_repeatedPasswords = std::move(result.repeatedPasswords);
    m_weakPasswords = std::move(result.weakPasswords);
    m_oldPasswords = std::move(result.oldPasswords);
    m_webLoginCount = result.webLoginCount;
}

std::vector<WebLoginCopy> CDatabaseObj::CopyWebLogins() const
{
    auto lock = Lock();
    if (Refused("Copying the web logins"))
        return {};
    const auto& items = m_records.Items();
    std::vector<CRecord*> records;
    records.reserve(items.size());
    for (CBaseItem* item : items)
        records.push_back(static_cast<CRecord*>(item));
    return ::CopyWebLogins(records, m_types);
}

void CDatabaseObj::SetPasswordHealth(const PasswordHealthIds& ids)
{
    auto lock = Lock();
    // Records may have been deleted since the identifiers were gathered, so only live ones are
    // entered here.
    std::unordered_map<std::int32_t, CRecord*> live;
    for (CBaseItem* item : m_records.Items()) {
        auto* record = static_cast<CRecord*>(item);
        if (record != nullptr && !record->IsDeleted())
            live.emplace(record->GetLocalId(), record);
    }
    // Keeps the order of the identifiers and drops those with no live record: 4, 9, 7 with 9
    // deleted gives the records 4 and 7.
    const auto find = [&live](const std::vector<std::int32_t>& from) {
        std::vector<CRecord*> records;
        records.reserve(from.size());
        for (const std::int32_t duid : from)
            if (const auto found = live.find(duid); found != live.end())
                records.push_back(found->second);
        return records;
    };
    m_repeatedPasswords = find(ids.repeatedPasswords);
    m_weakPasswords = find(ids.weakPasswords);
    m_oldPasswords = find(ids.oldPasswords);
    m_webLoginCount = ids.webLoginCount;
}

void CDatabaseObj::RecheckRepeatedPasswords()
{
    auto lock = Lock();
    ::RecheckRepeatedPasswords(m_repeatedPasswords);
}

void CDatabaseObj::RecheckWeakPasswords()
{
    auto lock = Lock();
    ::RecheckWeakPasswords(m_weakPasswords, GetPasswordStrengthRuleInForce());
}

void CDatabaseObj::RecheckOldPasswords()
{
    auto lock = Lock();
    ::RecheckOldPasswords(m_oldPasswords);
}

std::vector<CRecord*> CDatabaseObj::GetRepeatedPasswordList() const
{
    auto lock = Lock();
    return m_repeatedPasswords;
}

std::vector<CRecord*> CDatabaseObj::GetWeakPasswordList() const
{
    auto lock = Lock();
    return m_weakPasswords;
}

std::vector<CRecord*> CDatabaseObj::GetOldPasswordList() const
{
    auto lock = Lock();
    return m_oldPasswords;
}

std::int32_t CDatabaseObj::GetWebLoginCount() const
{
    auto lock = Lock();
    return m_webLoginCount;
}

void CDatabaseObj::ClearPasswordHealth()
{
    auto lock = Lock();
    m_repeatedPasswords.clear();
    m_weakPasswords.clear();
    m_oldPasswords.clear();
}

// Takes no lock itself, unlike the other methods here, so the caller has to hold it. It compares
// pointers only and must run before the record leaves the vault, or the lists would keep pointing
// to it.
void CDatabaseObj::ForgetInPasswordHealth(const CRecord* record)
{
    if (record == nullptr)
        return;
    for (auto* list : {&m_repeatedPasswords, &m_weakPasswords, &m_oldPasswords})
        list->erase(std::remove(list->begin(), list->end(), record), list->end());
}
