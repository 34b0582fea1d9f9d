/*
 * Attaches a file by enciphering it to a staged path and later renaming that over the record's
 * attachment file. Prepare stages the file and then updates the record, Commit renames, and
 * Discard deletes the staged file. A non-empty m_staged is what marks a preparation as pending
 * between these calls.
 */
#include "items/PendingAttachment.h"

#include <system_error>

#include "items/AttachmentCipher.h"
#include "items/PasswordGenerator.h"
#include "items/Record.h"
#include "items/UserBytes.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"

namespace fs = std::filesystem;

CPendingAttachment::~CPendingAttachment()
{
    Discard();
}

bool CPendingAttachment::Prepare(CRecord& record, const fs::path& plainPath)
{
    Discard();
    m_error.clear();
    const std::wstring fileName = record.GetAttachmentFileName();
    const fs::path folder = GetAttachmentFolder();
    if (folder.empty() || record.GetLocalId() == 0) {
        m_error = "no attachment folder or record identifier";
        return false;
    }
    const std::wstring name = GetFileNamePart(PathToWide(plainPath));
    // Letters of both cases, digits and symbols.
    std::string key = GeneratePassword(CRecord::kAttachmentKeyLength, 1 | 2 | 4 | 8);
    UserBytes newName;
    UserBytes newKey;
    const bool enciphered = newName.SetText(name) && newKey.SetRaw(key);
    const std::string staged = WideToAnsi(fileName) + ".new";
    CAttachmentCipher cipher(key, staged);
    // The plain key is wiped once the cipher and newKey have been given it, before any of the
    // returns below.
    SecureClear(key);
    if (!enciphered) {
        m_error = "no master password is set";
        return false;
    }
    if (!cipher.EncryptFromFile(plainPath)) {
        m_error = cipher.LastError();
        std::error_code ignored;
        fs::remove(cipher.GetFilePath(), ignored);
        return false;
    }
    m_staged = cipher.GetFilePath();
    m_target = folder / WideToPath(fileName);
    m_plain = plainPath;
    m_name = name;
    // The record's name and key change only from here on, so a failed Prepare leaves them as they
    // were.
    record.SetAttachmentNameBytes(newName);
    record.SetAttachmentKeyBytes(newKey);
    // The person's file replaces whatever the record awaited.
    record.SetAttachmentAwaited(false);
    return true;
}

bool CPendingAttachment::Commit()
{
    if (m_staged.empty()) {
        m_error = "nothing prepared";
        return false;
    }
    std::error_code error;
    // Replaces an existing target. On failure m_staged is kept, so Commit can be tried again or
    // Discard can clean up.
    fs::rename(m_staged, m_target, error);
    if (error) {
        m_error = "cannot put the attachment in place: " + error.message();
        return false;
    }
    m_staged.clear();
    DeleteTemporaryAttachmentCopy(m_plain, m_name);
    return true;
}

void CPendingAttachment::Discard()
{
    if (m_staged.empty())
        return;
    std::error_code ignored;
    fs::remove(m_staged, ignored);
    m_staged.clear();
}

void DeleteTemporaryAttachmentCopy(const fs::path& path, const std::wstring& name)
{
    const auto temp = GetTempFolder();
    if (temp.empty() || name.empty())
        return;
    // Only a file lying directly in the temporary folder under this very name is deleted; a file
    // attached from elsewhere stays.
    if (PathToWide(path) == CombinePath(PathToWide(temp), name) && FileExists(path)) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}
