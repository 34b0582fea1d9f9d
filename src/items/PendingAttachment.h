#pragma once

#include <filesystem>
#include <string>

class CRecord;

// A file being attached to a record in two steps, so that the record's row
// and its file never disagree: Prepare enciphers the file under a new key into
// a file beside the attachments and gives the record (a working copy) the new
// name and key; Commit, once the row naming them is written, renames that file
// over the record's attachment file. Until then the old file and the old key
// stay as they were; Discard (or destruction) removes the prepared file.
class CPendingAttachment {
public:
    CPendingAttachment() = default;
    ~CPendingAttachment();
    CPendingAttachment(const CPendingAttachment&) = delete;
    CPendingAttachment& operator=(const CPendingAttachment&) = delete;

    // The record needs its DUID: it names the file.
    [[nodiscard]] bool Prepare(CRecord& record, const std::filesystem::path& plainPath);
    [[nodiscard]] bool Commit();
    void Discard();
    bool IsPrepared() const { return !m_staged.empty(); }
    const std::string& LastError() const { return m_error; }

private:
    std::filesystem::path m_staged;
    std::filesystem::path m_target;
    std::filesystem::path m_plain;
    std::wstring m_name;
    std::string m_error;
};

// A copy the program made in its temporary folder for an attachment (the
// plain file of a duplicated record) goes once its content is stored.
void DeleteTemporaryAttachmentCopy(const std::filesystem::path& path, const std::wstring& name);
