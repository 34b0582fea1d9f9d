#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Files above this size are not attached; a file of exactly this size is.
inline constexpr std::uint64_t kAttachmentSizeLimit = 1048576;

// Tells that a file was not attached because no backup could carry it, and
// what to do instead.
void TellAttachmentBeyondBackups();

// What the attachment row of the details form holds: the stored name (empty:
// the row offers Attach File), a file chosen and not saved yet, and whether
// the person attached or deleted since the row was last given a value. The
// form's save turns that into the record's enciphered file.
class CAttachmentRowModel {
public:
    struct Hooks {
        // Before any question or chooser: the form enters edit mode.
        std::function<void()> clicked;
        // The file-open dialog; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseFile;
    };

    explicit CAttachmentRowModel(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // Shows the stored name; forgets a pending file and the changed mark.
    void SetValue(const std::wstring& name);
    const std::wstring& GetValue() const { return m_name; }
    bool HasAttachment() const { return !m_name.empty(); }

    const std::filesystem::path& GetPendingFile() const { return m_pending; }
    void SetPendingFile(const std::filesystem::path& path) { m_pending = path; }
    bool IsChanged() const { return m_changed; }

    // Attach File: true when a file was taken. A file above the limit gives
    // message 24, one beyond what a backup carries is told so; one whose size
    // cannot be read is refused as well.
    bool AttachFile();
    // Delete: true when the person confirmed (message 3).
    bool DeleteAttachment();

private:
    Hooks m_hooks;
    std::wstring m_name;
    std::filesystem::path m_pending;
    bool m_changed = false;
};

// Shown when the chosen file's size cannot be read.
inline constexpr const wchar_t* kAttachmentUnreadableText = L"The size of the chosen file could not be read.";
