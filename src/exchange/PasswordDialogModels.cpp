/*
 * Holds the rules behind the export and import password dialogs, without any window code. Validate
 * judges a new export password. An ImportPasswordModel is made for an archive or a text, and
 * Accept may then be called for each try; it returns 0 or the number of the message to show. After
 * a success on a text, TakeKey hands over the cipher.
 */
#include "exchange/PasswordDialogModels.h"

#include <algorithm>

#include "exchange/ProtectedArchive.h"
#include "exchange/TextExport.h"
#include "items/Blowfish.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"

int ExportPasswordModel::Validate(std::wstring_view password, std::wstring_view confirm)
{
    // The order decides the message: an empty password with a filled confirmation is reported as
    // differing, and only two empty fields as empty.
    if (password != confirm)
        return kMsgPasswordsDiffer;
    if (password.empty())
        return kMsgPasswordFieldEmpty;
    // Refuses one character repeated, such as "aaaa", and so also any password of a single
    // character.
    if (std::all_of(password.begin(), password.end(), [&](wchar_t c) { return c == password.front(); }))
        return kMsgWeakExportPassword;
    return 0;
}

ImportPasswordModel ImportPasswordModel::ForArchive(std::string encipheredKey, std::string checkValue,
                                                    std::string items, bool sameAccount)
{
    ImportPasswordModel model;
    model.m_archive = true;
    model.m_sameAccount = sameAccount;
    model.m_encipheredKey = std::move(encipheredKey);
    model.m_checkValue = std::move(checkValue);
    model.m_text = std::move(items);
    return model;
}

ImportPasswordModel ImportPasswordModel::ForText(std::string text)
{
    ImportPasswordModel model;
    model.m_text = std::move(text);
    return model;
}

ImportPasswordModel::~ImportPasswordModel()
{
    SecureClear(m_archiveKey);
}

// Declaring the destructor suppresses the implicit moves, so they are named here; the factories
// return the model by value and need them.
ImportPasswordModel::ImportPasswordModel(ImportPasswordModel&&) noexcept = default;
ImportPasswordModel& ImportPasswordModel::operator=(ImportPasswordModel&&) noexcept = default;

void ImportPasswordModel::SetPrompt(const std::wstring& prompt)
{
    if (!prompt.empty())
        m_prompt = prompt;
}

std::wstring ImportPasswordModel::Caption() const
{
    // The prompt's exact text picks the caption, so a caller must pass kPreviousVersionPrompt
    // unaltered to get the first one.
    return m_prompt == kPreviousVersionPrompt ? L"Import your Tarnwick data" : L"Get Password";
}

int ImportPasswordModel::Accept(std::wstring_view password, bool overwriteTicked)
{
    // Results of an earlier try are dropped before anything is checked, so a failed try leaves no
    // old key or overwrite choice behind.
    m_key.reset();
    SecureClear(m_archiveKey);
    m_overwrite = false;
    if (password.empty())
        return kMsgPasswordMissing;
    if (m_archive) {
        std::optional<std::string> key = CheckArchivePassword(m_encipheredKey, m_checkValue, password, m_text);
        if (!key)
            return kMsgWrongImportPassword;
        m_archiveKey = std::move(*key);
        // The tick counts only for an archive of the same account; otherwise it is silently
        // ignored.
        m_overwrite = overwriteTicked && m_sameAccount;
        return 0;
    }
    // One password can give several candidate keys. The loop goes on after a match so that every
    // candidate string is wiped, while the test of m_key keeps the first that fits.
    for (std::string& candidate : ImportPasswordCandidates(password)) {
        auto key = std::make_unique<CBlowfish>(candidate);
        SecureClear(candidate);
        if (!m_key && CheckLegacyExportPassword(m_text, key.get()) == 0)
            m_key = std::move(key);
    }
    return m_key ? 0 : kMsgWrongImportPassword;
}

std::unique_ptr<CBlowfish> ImportPasswordModel::TakeKey()
{
    // Ownership passes to the caller, so a second call returns null until Accept succeeds on a
    // text again.
    return std::move(m_key);
}
